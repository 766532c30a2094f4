// A private program folder per test (also the current directory), the real
// tabstore.so of this build, German texts, a fixed clock and German formats,
// and a reader of the call log table through Debian's python3-dbfread.
#pragma once

#include "ezgdb.h"
#include "ezgtable.h"
#include "common/formatservice.h"

#include "common/language.h"
#include "common/keptcopy.h"
#include "common/log.h"
#include "platform/regularfile/regularfile.h"
#include "common/settings.h"
#include "common/writenotice.h"
#include "testing/dbftable.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>

namespace mirla::calllog::test {

class FixedClock final : public mirla::Clock {
public:
    QDateTime when{QDate(2026, 12, 14), QTime(15, 30, 0)};
    QDateTime now() const override { return when; }
};

// A row of the table as an independent dBASE reader sees it.
struct DbfRow {
    bool deleted = false;
    QJsonObject f;
    double num(const char* k) const { return f.value(QLatin1String(k)).toDouble(); }
    QString text(const char* k) const { return f.value(QLatin1String(k)).toString(); }
};

class CallLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program_.enter());
        folder = program_.folder();
        mirla::writenotice::Reset();
        Settings().LogEnable = 1;
        Settings().Vorwahl = QStringLiteral("089");
        Log_Modul::SetEnabled(true);
        table::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modLanguage::SetLanguage(7);
        formats_ = std::make_unique<mirla::FormatService>(QLocale(QLocale::German, QLocale::Germany));
        mirla::setFormats(formats_.get());
        mirla::setClock(&clock);
        mirla::setPrompt(&prompt);
        Environment env;
        env.currentCall = [this] { return call; };
        env.msnName = [](const QString& msn) { return msn.isEmpty() ? QStringLiteral("Unbekannt") : "M" + msn; };
        env.nameForNumber = [this](const QString& number) {
            const QString n = number.trimmed();
            return names.value(n, n);
        };
        env.stripProvider = [](const QString& number, QString& provider) {
            if (number.startsWith(QLatin1String("01019"))) {
                provider = QStringLiteral("01019  Sparfon");
                return number.mid(5);
            }
            provider.clear();
            return number;
        };
        env.soundPath = [this](const QString& name) {
            return QDir::isAbsolutePath(name) ? name : folder + QStringLiteral("sound/") + name;
        };
        SetEnvironment(env);
    }

    // Every change a test makes to a table file counts as one that stood
    // still: what follows is judged at once (a copy kept, a new file made)
    // instead of waiting for another program's write to end.
    static void changesStandStill() { mirla::SetStillMsForTesting(0); }
    // Waits (with a generous bound) until `table` stood still as long as the
    // program waits before it writes a file another program changed.
    static void untilStoodStill(const QString& table)
    {
        (void)mirla::files::WaitUntilStill(QFile::encodeName(table).constData(), mirla::kTableStillMs + 100, 30000);
    }
    void TearDown() override
    {
        mirla::SetStillMsForTesting(-1);
        modEZGDB::SEZGDB_Exit();
        SetEnvironment({});
        mirla::setPrompt(nullptr);
        mirla::setClock(nullptr);
        mirla::setFormats(nullptr);
        Log_Modul::SetEnabled(false);
        program_.leave();
    }

    QString tablePath() const { return folder + QStringLiteral("Log/MirlaLog.dbf"); }

    // What the user reads when the table cannot be used: in German, with the
    // file and what it means for the calls of this run.
    QString unusableTableText() const
    {
        return QStringLiteral("Das Verbindungsprotokoll konnte nicht ge\u00f6ffnet werden!\r\n") + tablePath() +
            QStringLiteral("\r\nMirla bewahrt die Anrufe, die inzwischen kommen, auf und tr\u00e4gt sie mit ihren "
                           "Nachrichten ein, sobald das Verbindungsprotokoll wieder ge\u00f6ffnet werden kann.");
    }

    // Live rows first, then the deleted ones, each in file order.
    std::vector<DbfRow> readTable() const
    {
        const mirla::testing::DbfTable table = mirla::testing::readDbfTable(tablePath());
        EXPECT_TRUE(table.error.isEmpty()) << table.error.toStdString();
        std::vector<DbfRow> rows;
        for (const QJsonValue& v : table.records)
            rows.push_back({false, v.toObject()});
        for (const QJsonValue& v : table.deleted)
            rows.push_back({true, v.toObject()});
        return rows;
    }

    QString debugLog() const
    {
        QFile f(folder + QStringLiteral("debug.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Appends a call with a given start.
    static std::int32_t addCall(double start, int direction, const char* number, const char* msn = "111",
                                int state = 16, double dur = 60, double tax = 0, const char* file = "",
                                double isNew = 1)
    {
        EZG_RECORD r;
        std::memset(&r, 0, sizeof r);
        r.ORGINAT = direction;
        std::strncpy(r.RUFNUMMER, number, sizeof r.RUFNUMMER - 1);
        std::strncpy(r.MSN, msn, sizeof r.MSN - 1);
        std::strncpy(r.FILE, file, sizeof r.FILE - 1);
        r.STATE = state;
        r.DUR = dur;
        r.TAX = tax;
        r.NEW = isNew;
        return modEZGDB::SEZGDBSave_EZG_Eintrag(start, r);
    }

    static double day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
    {
        return mirla::DaysFromDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
    }

    // The call log opened anew, with three calls (301000, 301001, 301002):
    // the file's bytes after the first.
    QByteArray openWithThreeCalls()
    {
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        modEZGDB::SEZGDB_Open();
        EXPECT_TRUE(modEZGDB::IsOpen());
        QByteArray one;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
            if (i == 0)
                one = mirla::testing::readFileBytes(tablePath());
        }
        return one;
    }

    // Once another program's write stood still, a call that waited for it
    // (0309999) goes in, once, after the calls `before`.
    void waitingCallGoesInOnce(const QStringList& before)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
        QStringList numbers;
        for (const DbfRow& row : readTable())
            numbers << row.text("RUFNUMMER");
        EXPECT_EQ(numbers, before + QStringList{QStringLiteral("0309999")});
    }

    QString folder;
    FixedClock clock;
    mirla::testing::ScriptedPrompt prompt;
    CurrentCallInfo call;
    QHash<QString, QString> names;

private:
    mirla::testing::TempProgramFolder program_;
    std::unique_ptr<mirla::FormatService> formats_;
};

} // namespace mirla::calllog::test
