/*
 * Gives tests scratch folders and text files on disk, reporting setup trouble as non-fatal gtest
 * failures, so the calling test carries on.
 */
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/vorlane-test-XXXXXX")) {
    EXPECT_TRUE(m_dir.isValid()) << m_dir.errorString().toStdString();
}

QString writeTextFile(const QString& fileName, const QString& text) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Sizes are compared in UTF-8 bytes: "é" is one QChar but two bytes.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(text.toUtf8()) == text.toUtf8().size();
    EXPECT_TRUE(ok) << "cannot write " << path.toStdString();
    return path;
}
