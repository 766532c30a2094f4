// The call log where the disk or the file fails it: appends refused as on a
// full disk, a table the user may not write, a table cut short.
#include "support.h"

#include "common/testing/asuser.h"
#include "common/testing/filesizelimit.h"

#include <QFileInfo>

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;
using Kind = mirla::testing::ScriptedPrompt::Kind;
using mirla::testing::readFileBytes;

QString T(int id) { return modLanguage::GetLangString(id); }

int le16(const QByteArray& b, int at)
{
    return static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8);
}

TEST_F(CallLogTest, AppendsRefusedAsOnAFullDiskAreLoggedAndToldOnce)
{
    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(addCall(day(2026, 12, 1, 10, i), 1, "0301234"), 0);
    QFile::remove(folder + QStringLiteral("debug.txt"));
    const qint64 size = QFileInfo(tablePath()).size();
    call.number = QStringLiteral("0309999");
    call.direction = 1;
    call.callState = 134;

    // The table may not grow: each of the five calls is refused.
    const auto toldOnce = mirla::testing::runWithFileSizeLimit(static_cast<rlim_t>(size), [&] {
        for (int i = 0; i < 5; ++i)
            SEZGED_SaveEZGEintrag();
        return prompt.texts(Kind::MessageWindow) == QStringList{T(1303) + QStringLiteral("\r\n") + tablePath()} &&
            prompt.texts(Kind::Message).isEmpty();
    });
    EXPECT_EQ(toldOnce, std::optional<bool>(true));
    EXPECT_EQ(debugLog().count(QStringLiteral("SEZGED_SaveEZGEintrag: append failed: ")), 5);
    SEZGDB_Exit();
    EXPECT_EQ(readTable().size(), 20u);
}

TEST_F(CallLogTest, ATableTheUserMayNotWriteIsReportedAsOneThatCannotBeUsed)
{
    SEZGDB_Open();
    ASSERT_EQ(addCall(day(2026, 12, 1, 10), 1, "0301234"), 0);
    SEZGDB_Exit();
    ASSERT_TRUE(QFile::setPermissions(tablePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (const char* name : {"", "Log", "Log/MirlaLog.dbf", "Log/MirlaLogi0.ndx"})
        ASSERT_TRUE(mirla::testing::giveToUser((folder + QLatin1String(name)).toStdString())) << name;
    const QByteArray before = readFileBytes(tablePath());

    const auto unusable = mirla::testing::runAsUser([&] {
        SEZGDB_Open();
        const bool closed = !IsOpen();
        SEZGED_SaveEZGEintrag();
        return closed && prompt.texts(Kind::Message) == QStringList{unusableTableText()};
    });
    EXPECT_EQ(unusable, std::optional<bool>(true));
    EXPECT_EQ(readFileBytes(tablePath()), before);
}

class CutCallLog : public CallLogTest {
protected:
    // A table of five calls, cut inside the third record; its bytes.
    QByteArray cutTable()
    {
        SEZGDB_Open();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(addCall(day(2026, 12, 1, 10, i), 1, QByteArray::number(301000 + i).constData()), 0);
        SEZGDB_Exit();
        QByteArray bytes = readFileBytes(tablePath());
        bytes.truncate(le16(bytes, 8) + 2 * le16(bytes, 10) + le16(bytes, 10) / 2);
        EXPECT_TRUE(mirla::testing::writeFileBytes(tablePath(), bytes));
        return bytes;
    }
    QString copyPath(const char* suffix = ".damaged") const { return tablePath() + QLatin1String(suffix); }
};

TEST_F(CutCallLog, IsToldOnceAndKeptAsItWasBeforeTheNextCallIsWritten)
{
    const QByteArray cut = cutTable();

    SEZGDB_Open();
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(prompt.texts(Kind::Message), QStringList{T(1304) + QStringLiteral("\r\n") + copyPath()});
    EXPECT_EQ(readFileBytes(copyPath()), cut);
    SEZGDB_Exit();

    // A run without a call changes nothing: not told again, no second copy.
    prompt.calls.clear();
    SEZGDB_Open();
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copyPath(".damaged.2")));

    ASSERT_EQ(addCall(day(2026, 12, 2, 9), 1, "0309999"), 0);
    SEZGDB_Exit();
    EXPECT_EQ(readFileBytes(copyPath()), cut);
    std::vector<DbfRow> rows = readTable();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].text("RUFNUMMER"), QStringLiteral("0309999"));

    prompt.calls.clear();
    SEZGDB_Open();
    EXPECT_TRUE(prompt.texts(Kind::Message).isEmpty());
}

TEST_F(CutCallLog, WhereNoCopyCanBeKeptIsNotWritten)
{
    const QByteArray cut = cutTable();
    // The table may be written, but nothing can be made beside it.
    for (const char* name : {"", "Log/MirlaLog.dbf", "Log/MirlaLogi0.ndx"})
        ASSERT_TRUE(mirla::testing::giveToUser((folder + QLatin1String(name)).toStdString())) << name;
    ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("Log"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const auto unusable = mirla::testing::runAsUser([&] {
        SEZGDB_Open();
        const bool closed = !IsOpen();
        SEZGED_SaveEZGEintrag();
        return closed && prompt.texts(Kind::Message) == QStringList{unusableTableText()};
    });
    QFile::setPermissions(folder + QStringLiteral("Log"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(unusable, std::optional<bool>(true));
    EXPECT_EQ(readFileBytes(tablePath()), cut);
}

} // namespace
} // namespace mirla::calllog::test
