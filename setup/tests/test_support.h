// Small helpers shared by the setup tests: a private folder per test and files in it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>

namespace mirla::setup::test {

inline void touch(const QString& path, const QByteArray& content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Puts empty language libraries mirlang_<code>.so into folder.
inline void installLibraries(const QString& folder, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        touch(QDir(folder).filePath(QStringLiteral("mirlang_%1.so").arg(QLatin1String(code))));
}

} // namespace mirla::setup::test
