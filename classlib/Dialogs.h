#pragma once

#include <QString>

class QWidget;

// Windows message-box flags and answers, as the program passes and reads them.
enum : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

// Every box the class library shows goes through this seam, so tests can
// answer them. The default shows real Qt dialogs.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    // Shows a modal box owned by `owner`; returns IDOK, IDCANCEL, ...
    virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                           int flags) = 0;
    // The login dialog: `user` comes prefilled; returns false on Cancel.
    virtual bool Login(const QString& databaseName, QString& user, QString& password) = 0;
};

DialogSeam& Dialogs();
// Installs a seam (tests); nullptr restores the default.
void SetDialogs(DialogSeam* seam);
