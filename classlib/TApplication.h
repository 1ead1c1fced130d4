#pragma once

#include "TComponent.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QApplication;
class QEventLoop;
class TForm;

// While it lives, every visible and enabled top-level window of the program
// but one is disabled; then they are enabled again and the window that was
// active gets the activation and its focus back. The focus is taken out of
// the window by deactivating it first, so an edit keeps its selection.
class WindowDisabler {
public:
    explicit WindowDisabler(QWidget* except = nullptr);
    ~WindowDisabler();
    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;

    void setRestoreActive(bool restore) { m_restoreActive = restore; }

private:
    std::vector<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_active;
    QPointer<QWidget> m_focus;
    bool m_restoreActive = true;
};

// The application object: owns the forms, shows the main form and runs the
// message loop, shows the errors that handlers let out, and ends the program.
class TApplication : public TComponent {
public:
    // `moduleFileName` is the program's file; empty means the running one.
    // Uses the QApplication there is, or makes one that reads no argument.
    explicit TApplication(const QString& moduleFileName = QString());
    ~TApplication() override;

    const char* ClassName() const override { return "TApplication"; }

    // The program's file name without its folder, cut before its first ".",
    // its first character as stored and the rest in lower case.
    const QString& Title() const { return m_title; }
    const QString& ExeName() const { return m_exeName; }
    // The window that owns the message boxes; it has no visible area.
    QWidget* Handle() const { return m_window.get(); }

    // The start-up hook; none is installed, so nothing happens.
    void Initialize() {}
    // Starts the database engine before any form, as the small edition does.
    // Throws EDBEngineError with the class library's initialisation message
    // and the engine's code, followed by the engine's own errors.
    void StartEngine();

    // Makes a form of class T owned by the application, storing it into `ref`
    // before it is built. The first form made becomes the main form. When the
    // build fails, `ref` is reset, the half-built form is destroyed and the
    // error passes on. `ref` is reset again when the form is destroyed.
    template <class T>
    void CreateForm(T*& ref);

    TForm* MainForm() const { return m_mainForm; }

    // Shows the main form and runs the message loop until Terminate().
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // A message box owned by the application window, the program's other
    // windows disabled while it is up. Returns the answer unchanged.
    int MessageBox(const QString& text, const QString& caption, int flags);

    // The default error display, where Dispatch sends what a handler let out.
    void ShowException(const std::exception_ptr& error);
    // The last-resort box for an error that ends the program.
    void ShowFatalException(const std::exception_ptr& error);

    // The end steps: the owned forms are destroyed, the last created first,
    // then the database engine stops.
    void Finish();

private:
    friend class TForm;
    void formCreated(TForm* form, std::function<void()> resetRef);
    void forgetForm(TForm* form);
    void modalLoopStarted(QEventLoop* loop) { m_modalLoops.push_back(loop); }
    void modalLoopEnded(QEventLoop* loop);

    // Kept for QApplication, which holds on to them.
    int m_argc = 1;
    QByteArray m_arg0;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_ownApp;
    bool m_quitOnLastWindowClosed = true;

    QString m_exeName;
    QString m_title;
    std::unique_ptr<QWidget> m_window;
    TForm* m_mainForm = nullptr;
    std::map<TForm*, std::function<void()>> m_refs;
    std::vector<QEventLoop*> m_modalLoops;
    bool m_terminated = false;
    bool m_running = false;
};

extern TApplication* Application;

// The title rule, on a file name with or without its folder.
QString ApplicationTitle(const QString& fileName);

template <class T>
void TApplication::CreateForm(T*& ref) {
    // The reference holds the instance before the form is built, as the
    // platform's form creation does.
    void* memory = ::operator new(sizeof(T));
    ref = static_cast<T*>(memory);
    T* form = nullptr;
    try {
        form = new (memory) T(this);
    } catch (...) {
        ref = nullptr;
        ::operator delete(memory);
        throw;
    }
    try {
        formCreated(form, [&ref] { ref = nullptr; });
    } catch (...) {
        ref = nullptr;
        delete form;
        throw;
    }
}
