#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary folder that is removed with its contents when the test ends.
class TempDir {
public:
    TempDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // The absolute path of `name` inside the folder; the file need not exist.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Writes `text` to `fileName` (made absolute against the current directory),
// replacing what was there, and returns the absolute path. Fails the current
// test when it cannot.
QString writeTextFile(const QString& fileName, const QString& text);

// Writes an alias file holding `text` (sections such as "[name]\nDRIVER=SQLITE\n").
inline QString writeAliasFile(const QString& fileName, const QString& text) {
    return writeTextFile(fileName, text);
}
