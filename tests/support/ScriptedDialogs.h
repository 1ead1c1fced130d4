#pragma once

#include "classlib/Dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

// A dialog seam for tests: every box and login is answered from a script and
// recorded. Installed for its lifetime; a box nobody scripted fails the test.
class ScriptedDialogs : public DialogSeam {
public:
    struct Box {
        QPointer<QWidget> owner;
        QWidget* ownerAtShow = nullptr;  // the pointer as passed, even after the owner is gone
        QString text;
        QString caption;
        int flags = 0;
    };
    struct LoginAsked {
        QString databaseName;
        QString user;  // as prefilled
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queues the answer to the next box; `whileShown` runs while the box is
    // "up" (before it returns), e.g. to check which windows are disabled.
    void answerBox(int answer, std::function<void(const Box&)> whileShown = {});
    // Queues the answer to the next login: OK with these values, or Cancel.
    void answerLogin(const QString& user, const QString& password);
    void cancelLogin();

    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::vector<LoginAsked>& logins() const { return m_logins; }
    // Answers still queued (a test may check that all were used).
    int pendingBoxes() const { return int(m_boxAnswers.size()); }
    int pendingLogins() const { return int(m_loginAnswers.size()); }

    int MessageBox(QWidget* owner, const QString& text, const QString& caption, int flags) override;
    bool Login(const QString& databaseName, QString& user, QString& password) override;

private:
    struct BoxAnswer {
        int answer;
        std::function<void(const Box&)> whileShown;
    };
    struct LoginAnswer {
        bool ok;
        QString user;
        QString password;
    };
    std::deque<BoxAnswer> m_boxAnswers;
    std::deque<LoginAnswer> m_loginAnswers;
    std::vector<Box> m_boxes;
    std::vector<LoginAsked> m_logins;
};
