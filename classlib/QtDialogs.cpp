/*
 * Shows the class library's message boxes and login prompt as modal Qt dialogs behind the
 * DialogSeam interface. Dialogs() falls back to the single instance made here when no other seam
 * is installed. Both calls block in exec() until the user answers, and each builds its dialog on
 * the stack, so nothing is kept between calls.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

class QtDialogs : public DialogSeam {
public:
    int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                   int flags) override {
        QMessageBox box(owner);
        box.setWindowTitle(caption);
        // Messages come from databases and users: never taken as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setWindowModality(Qt::ApplicationModal);
        // The icon is a value in the second hex digit, not a set of separate bits: MB_ICONWARNING
        // (0x30) contains the bits of both other icons, so the digit is masked out and compared
        // whole.
        switch (flags & 0xf0) {
            case MB_ICONERROR:
                box.setIcon(QMessageBox::Critical);
                break;
            case MB_ICONQUESTION:
                box.setIcon(QMessageBox::Question);
                break;
            case MB_ICONWARNING:
                box.setIcon(QMessageBox::Warning);
                break;
            default:
                box.setIcon(QMessageBox::NoIcon);
                break;
        }
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        QPushButton* cancel = nullptr;
        // The low digit picks the buttons: for flags 0x121 it is 1, so Cancel is added, and
        // MB_DEFBUTTON2 then makes it the default. With OK alone that flag has no effect.
        if ((flags & 0xf) == MB_OKCANCEL)
            cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton((flags & MB_DEFBUTTON2) && cancel ? cancel : ok);
        if (cancel)
            box.setEscapeButton(cancel);
        box.exec();
        // Escape counts as Cancel when there is a Cancel button, so it gives IDCANCEL.
        return box.clickedButton() == ok ? IDOK : IDCANCEL;
    }

    bool Login(const QString& databaseName, QString& user, QString& password) override {
        QDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(QStringLiteral("Database Login"));
        auto* form = new QFormLayout(&dialog);
        auto* userEdit = new QLineEdit(user, &dialog);
        auto* passwordEdit = new QLineEdit(&dialog);
        passwordEdit->setEchoMode(QLineEdit::Password);
        // The name is an alias or a path as typed: never taken as markup.
        auto* name = new QLabel(databaseName, &dialog);
        name->setTextFormat(Qt::PlainText);
        form->addRow(QStringLiteral("Database:"), name);
        form->addRow(QStringLiteral("&User Name:"), userEdit);
        form->addRow(QStringLiteral("&Password:"), passwordEdit);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        (user.isEmpty() ? userEdit : passwordEdit)->setFocus();
        // The caller's strings are written only after OK; on Cancel both keep what they held.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        user = userEdit->text();
        password = passwordEdit->text();
        return true;
    }
};

}  // namespace

DialogSeam& DefaultDialogs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static QtDialogs dialogs;
    return dialogs;
}
