/*
 * Takes the place of the real dialogs through SetDialogs() and answers requests at once from two
 * first-in, first-out queues, one for boxes and one for logins. A request is recorded before its
 * answer is looked up, so an unscripted one is listed too; it fails the test and counts as
 * cancelled.
 */
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs() {
    SetDialogs(this);
}
ScriptedDialogs::~ScriptedDialogs() {
    SetDialogs(nullptr);
}

void ScriptedDialogs::answerBox(int answer, std::function<void(const Box&)> whileShown) {
    m_boxAnswers.push_back({answer, std::move(whileShown)});
}

void ScriptedDialogs::answerLogin(const QString& user, const QString& password) {
    m_loginAnswers.push_back({true, user, password});
}

void ScriptedDialogs::cancelLogin() {
    m_loginAnswers.push_back({false, {}, {}});
}

int ScriptedDialogs::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                int flags) {
    // The owner goes in twice: the QPointer becomes null when the widget is destroyed, the raw
    // pointer keeps its value for comparison.
    m_boxes.push_back({owner, owner, text, caption, flags});
    if (m_boxAnswers.empty()) {
        ADD_FAILURE() << "unscripted message box: caption \"" << caption.toStdString()
                      << "\", text \"" << text.toStdString() << "\"";
        return IDCANCEL;
    }
    BoxAnswer next = std::move(m_boxAnswers.front());
    m_boxAnswers.pop_front();
    if (next.whileShown)
        next.whileShown(m_boxes.back());
    return next.answer;
}

bool ScriptedDialogs::Login(const QString& databaseName, QString& user, QString& password) {
    m_logins.push_back({databaseName, user});
    if (m_loginAnswers.empty()) {
        ADD_FAILURE() << "unscripted login for database \"" << databaseName.toStdString() << "\"";
        return false;
    }
    LoginAnswer next = std::move(m_loginAnswers.front());
    m_loginAnswers.pop_front();
    // On Cancel the caller's user and password stay as they were.
    if (!next.ok)
        return false;
    user = next.user;
    password = next.password;
    return true;
}
