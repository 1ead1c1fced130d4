/*
 * Runs the program's life from start to end: it creates the QApplication if there is none, tracks
 * the forms, runs the message loop and shows errors. The constructor installs ShowException as the
 * exception handler, so errors caught by Dispatch end in a message box here. The first form
 * registered becomes the main form, and Run does nothing without one. Boxes go through the dialog
 * seam while a WindowDisabler blocks the other windows. Finish destroys the components before it
 * stops the engine.
 */
#include "TApplication.h"

#include "Dialogs.h"
#include "Dispatch.h"
#include "Edition.h"
#include "Exceptions.h"
#include "Session.h"
#include "TForm.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <typeinfo>

TApplication* Application = nullptr;

QString ApplicationTitle(const QString& fileName) {
    QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

// Both pointers must be read before the window is deactivated, since afterwards Qt no longer
// reports them.
WindowDisabler::WindowDisabler(QWidget* except) {
    m_active = QApplication::activeWindow();
    m_focus = QApplication::focusWidget();
    // Deactivating first takes the focus out the way a box that comes up
    // does; disabling a window that has the focus would clear it instead.
    if (m_active)
        QApplication::setActiveWindow(nullptr);
    const QWidget* appWindow = Application ? Application->Handle() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows that are already disabled are skipped and not recorded. With nested disablers,
        // the inner one therefore does not enable windows that the outer one still blocks.
        if (w == except || w == appWindow || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_disabled.emplace_back(w);
    }
}

// Windows are enabled first, because a disabled one can take neither focus nor activation. Those
// deleted in the meantime have become null and are skipped.
WindowDisabler::~WindowDisabler() {
    for (const QPointer<QWidget>& w : m_disabled)
        if (w)
            w->setEnabled(true);
    if (!m_restoreActive || !m_active || !m_active->isVisible() || !m_active->isEnabled())
        return;
    // Set before the activation, so that the window comes back with the focus on the widget that
    // had it.
    if (m_focus && m_focus->window() == m_active && m_focus->isEnabled())
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::setActiveWindow(m_active);
    m_active->activateWindow();
}

TApplication::TApplication(const QString& moduleFileName) {
    if (!QCoreApplication::instance()) {
        // The program reads no argument: Qt gets the program's name only.
        QString program = moduleFileName;
        if (program.isEmpty())
            program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        // Kept in a member because QApplication goes on using the argument strings for as long as
        // it exists.
        m_arg0 = program.isEmpty() ? QByteArrayLiteral("vorlane") : QFile::encodeName(program);
        m_argv[0] = m_arg0.data();
        m_ownApp = std::make_unique<QApplication>(m_argc, m_argv);
    }
    // Qt can tell the file path only once an application object exists, so this follows its
    // creation.
    m_exeName = moduleFileName.isEmpty() ? QCoreApplication::applicationFilePath() : moduleFileName;
    m_title = ApplicationTitle(m_exeName);
    m_quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    // Only the main form's close ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(m_title);
    Application = this;
    SetExceptionHandler([this](std::exception_ptr error) { ShowException(error); });
}

// The handler captures this and must be removed before the object is gone. The window is deleted
// explicitly so that it goes before the QApplication, which as a member is destroyed after this
// body.
TApplication::~TApplication() {
    DestroyComponents();
    SetExceptionHandler({});
    if (Application == this)
        Application = nullptr;
    m_window.reset();
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
}

// The reference and the main form are recorded before Loaded runs, so code called from there
// already finds them.
void TApplication::formCreated(TForm* form, std::function<void()> resetRef) {
    m_refs[form] = std::move(resetRef);
    if (!m_mainForm)
        m_mainForm = form;
    form->Loaded();
}

void TApplication::forgetForm(TForm* form) {
    auto it = m_refs.find(form);
    if (it != m_refs.end()) {
        if (it->second)
            it->second();
        m_refs.erase(it);
    }
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

void TApplication::modalLoopEnded(QEventLoop* loop) {
    m_modalLoops.erase(std::remove(m_modalLoops.begin(), m_modalLoops.end(), loop),
                       m_modalLoops.end());
}

void TApplication::Run() {
    if (!m_mainForm)
        return;
    m_mainForm->Show();
    // Showing the main form can run handlers that call Terminate; the loop must then not start at
    // all.
    if (m_terminated)
        return;
    m_running = true;
    QApplication::exec();
    m_running = false;
}

void TApplication::Terminate() {
    m_terminated = true;
    // Telling Qt to exit while no loop of ours runs would make the next
    // event loop anyone starts return at once.
    if (m_running)
        QCoreApplication::exit(0);
    else
        for (QEventLoop* loop : m_modalLoops)
            loop->quit();
}

int TApplication::MessageBox(const QString& text, const QString& caption, int flags) {
    // Lives until the box has been answered, then enables the windows again. The owner window is
    // exempt from disabling.
    WindowDisabler others;
    return Dialogs().MessageBox(m_window.get(), text, caption, flags);
}

namespace {

// Throwing the error again is the way to learn its type. Exception must be caught before
// std::exception, its base, or its QString message would not be used.
QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString classNameOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return QString::fromLatin1(e.ClassName());
    } catch (const std::exception& e) {
        int status = 0;
        // The demangled name is allocated with malloc and has to be released with free, which
        // accepts null when demangling fails. St13runtime_error becomes std::runtime_error.
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        const QString result = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
        std::free(name);
        return result;
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

}  // namespace

void TApplication::ShowException(const std::exception_ptr& error) {
    const Edition& edition = Edition::current();
    QString caption = m_title;
    if (edition.errorCaptionLimit > 0)
        caption = caption.left(edition.errorCaptionLimit);
    QString message = messageOf(error);
    if (edition.errorTextLimit > 0)
        message = message.left(edition.errorTextLimit);
    // The full stop is added after the cut, so a limit of 255 gives up to 256 characters.
    MessageBox(message + QLatin1Char('.'), caption, MB_OK | MB_ICONERROR);
}

void TApplication::ShowFatalException(const std::exception_ptr& error) {
    // The code address: where the error was caught, as an offset into the
    // module that caught it, so that it means the same in every run.
    void* const here = __builtin_return_address(0);
    quintptr address = reinterpret_cast<quintptr>(here);
    // If the lookup fails, the absolute address is shown. Otherwise 0x401234 in a module loaded at
    // 0x400000 becomes 00001234.
    Dl_info info{};
    if (dladdr(here, &info) && info.dli_fbase)
        address -= reinterpret_cast<quintptr>(info.dli_fbase);
    // All four texts go into one arg call, which replaces the markers in a single pass; a %1
    // inside the error message is therefore left as it is.
    const QString text =
        QStringLiteral("Exception %1 in module %2 at %3.\n%4")
            .arg(classNameOf(error), QFileInfo(m_exeName).fileName(),
                 QStringLiteral("%1").arg(address & 0xffffffffu, 8, 16, QLatin1Char('0')).toUpper(),
                 messageOf(error));
    MessageBox(text, QStringLiteral("Application Error"), MB_OK | MB_ICONERROR);
}

void TApplication::StartEngine() {
    try {
        Session::StartEngine();
    } catch (const EDBEngineError& e) {
        std::vector<engine::ErrorEntry> entries;
        // The general message goes in front and the engine's own entries follow. It repeats the
        // original code, so ErrorCode(), which reads the first entry, gives the same number as
        // before.
        entries.push_back({e.ErrorCode(), QString(),
                           Format(QStringLiteral("An error occurred while attempting to "
                                                 "initialize the database engine (error $%.4x)"),
                                  {e.ErrorCode()})});
        entries.insert(entries.end(), e.Errors().begin(), e.Errors().end());
        throw EDBEngineError(engine::EngineError(std::move(entries)));
    }
}

// In this order the components are destroyed while the engine is still running.
void TApplication::Finish() {
    DestroyComponents();
    Session::StopEngine();
}
