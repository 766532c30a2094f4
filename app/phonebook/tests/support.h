// Shared helpers of the phonebook tests: a fresh program folder (also the
// current directory) with its Data folder, settings and scripted prompt, the
// table store bound from the build's library folder, books made on real
// tables, and an independent reader of the tables (python3-dbfread).
#pragma once

#include "entrylist.h"
#include "environment.h"
#include "common/pdb.h"
#include "phonebooks.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/testing/scriptedprompt.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pbtest {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Records of a table as python3-dbfread reads them (cp1252): "records" are
// the live rows, "deleted" the rows marked deleted, in file order.
struct DbfRows {
    QJsonArray records;
    QJsonArray deleted;
    QString error;
    QString field(int row, const char* name) const
    {
        return records.at(row).toObject().value(QLatin1String(name)).toVariant().toString();
    }
};

inline DbfRows readDbf(const QString& path)
{
    static const char* script =
        "import sys, json\n"
        "from dbfread import DBF\n"
        "t = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict', load=True)\n"
        "print(json.dumps({'records': [dict(r) for r in t.records],"
        " 'deleted': [dict(r) for r in t.deleted]}, default=str))\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    DbfRows rows;
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        rows.error = QString::fromUtf8(p.readAllStandardError());
        return rows;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    rows.records = o.value(QLatin1String("records")).toArray();
    rows.deleted = o.value(QLatin1String("deleted")).toArray();
    return rows;
}

class PhonebookFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        Settings() = ProgramSettings{};
        Settings().ProgramFolder = folder;
        Settings().SettingsFile = folder + QStringLiteral("Mirla.ini");
        Settings().PhoneType = 3;
        Settings().IgnoreNumbers = 1;
        Settings().IgnoreDigits = 1;
        Settings().Prefix = QStringLiteral("0");
        Log_Modul::SetEnabled(true);
        Phonebook::ResetEnvironment();
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        ASSERT_TRUE(mirla::pdb::Available()) << "tabstore.so missing in " MIRLA_BIN_DIR;
        mirla::pdb::Init();
        QDir(folder).mkdir(QStringLiteral("Data"));
        Phonebook::DataPath = folder + QStringLiteral("Data/");
        Phonebook::Phonebooks = std::make_shared<colPhonebook>();
        mirla::setPrompt(&prompt);
    }
    void TearDown() override
    {
        mirla::setPrompt(nullptr);
        Phonebook::Phonebooks.reset();
        Phonebook::PhoneMirror.reset();
        mirla::pdb::Exit();
        Phonebook::ResetEnvironment();
        Log_Modul::SetEnabled(false);
        QDir::setCurrent(oldCwd);
    }

    // A book on a new table in the Data folder, opened; in the list when
    // inList (so that it keeps announcements, as a normal user book does).
    std::shared_ptr<clsPhonebook> openBook(const QString& file, int type = PDB_TYPE_PHB, int zadad = 0,
                                           const QString& key = {}, bool inList = true)
    {
        std::shared_ptr<clsPhonebook> book;
        if (inList) {
            book = Phonebook::Phonebooks->Add(file, file, key);
        } else {
            book = std::make_shared<clsPhonebook>();
            book->FileName(file);
            book->Key = key;
        }
        book->dwPHBType = type;
        book->IsZadadPhb = static_cast<std::int16_t>(zadad);
        EXPECT_EQ(book->DBOpen(-1), 0);
        return book;
    }

    QString data(const QString& name) const { return folder + QStringLiteral("Data/") + name; }
    QString debugLog() const { return QString::fromLatin1(readAll(folder + QStringLiteral("debug.txt"))); }

    QTemporaryDir dir;
    QString folder;
    QString oldCwd;
    mirla::testing::ScriptedPrompt prompt;
};

} // namespace pbtest
