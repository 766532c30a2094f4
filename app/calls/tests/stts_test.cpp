// The spoken prompts joined by the real wavduo.so from tiny snippets.
#include "snippets.h"

#include "calls/modduosound.h"
#include "calls/modstts.h"
#include "calls/wavduoapi.h"

#include "common/testing/fifowatch.h"
#include "common/testing/programfolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

namespace mirla::calls::testing {
namespace {

// Numbers follow German order. Units come before tens: 45 gives 5, 40. Numbers from 13 up are unit
// then ten: 13 gives 3, 10. Hundreds are a digit plus "hundert". With the article, a final 1
// becomes 1e, but the 1 before "hundert" never does. Only the last three digits are spoken, so
// 1345 sounds like 345.
TEST(SttsNumbers, SpokenWithTheGermanScheme)
{
    struct Case {
        int n;
        bool article;
        QStringList snippets;
    };
    const QList<Case> cases = {
        {0, true, {"0.wav"}},
        {1, true, {"1e.wav"}},
        {1, false, {"1.wav"}},
        {7, true, {"7.wav"}},
        {12, true, {"12.wav"}},
        {13, true, {"3.wav", "10.wav"}},
        {20, true, {"20.wav"}},
        {30, false, {"30.wav"}},
        {45, true, {"5.wav", "40.wav"}},
        {90, true, {"90.wav"}},
        {100, true, {"1.wav", "hundert.wav"}},
        {101, true, {"1.wav", "hundert.wav", "1e.wav"}},
        {112, true, {"1.wav", "hundert.wav", "12.wav"}},
        {120, true, {"1.wav", "hundert.wav", "20.wav"}},
        {345, true, {"3.wav", "hundert.wav", "5.wav", "40.wav"}},
        {1345, true, {"3.wav", "hundert.wav", "5.wav", "40.wav"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modSTTS::NumberSnippets(c.n, c.article), c.snippets) << c.n;
}

// Builds prompts with the real library. Snippets are written into the announcement folder, and the
// target sits in the sound folder.
class SttsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        // Points the bound library at the build folder before any wavduo call binds a function.
        setWavduoLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modDuoSound::Sound().DefaultSoundPath = folder.folder() + QStringLiteral("sound/");
        modDuoSound::Sound().AnsagePath = folder.folder() + QStringLiteral("Ansage/");
        WriteSnippets(folder.folder() + QStringLiteral("Ansage"));
        target = modDuoSound::Sound().DefaultSoundPath + QStringLiteral("tmptts.wav");
        // WriteSnippets creates only the announcement folder, so the sound folder is made here.
        QDir().mkpath(modDuoSound::Sound().DefaultSoundPath);
    }
    void TearDown() override { folder.leave(); }

    mirla::testing::TempProgramFolder folder;
    QString target;
};

// Each builder leaves a full target path unchanged and leaves no ".part" file behind. The target's
// data chunk must equal its snippets in order. Counts use 1, not 1e, and plural neueNn unless the
// count is one. The header speaks MSN and caller digit by digit, skipping spaces. An empty MSN or
// a non-digit caller adds no digits. Deleting all of one message uses the single-message form.
TEST_F(SttsFiles, EachBuilderJoinsItsSnippets)
{
    struct Case {
        const char* name;
        std::function<void(QString&)> build;
        QStringList snippets;
    };
    const QList<Case> cases = {
        {"help",
         [](QString& t) { modSTTS::SttsHelpPrompt(t, 2); },
         {"help.wav", "Siehaben.wav", "2.wav", "neueNn.wav"}},
        {"welcome",
         [](QString& t) { modSTTS::SttsWelcomePrompt(t, 1); },
         {"willkommen.wav", "Siehaben.wav", "1e.wav", "neueNt.wav", "04help.wav"}},
        {"delete all", [](QString& t) { modSTTS::SttsDeleteAllPrompt(t, 5); }, {"allelöschen.wav"}},
        {"delete one",
         [](QString& t) { modSTTS::SttsDeleteOnePrompt(t, 1); },
         {"oklöschen1.wav", "1.wav", "oklöschen2.wav"}},
        {"count 0", [](QString& t) { modSTTS::SttsCountPrompt(t, 0); }, {"noanrufe.wav"}},
        {"count 21",
         [](QString& t) { modSTTS::SttsCountPrompt(t, 21); },
         {"Siehaben.wav", "1.wav", "20.wav", "neueNn.wav"}},
        {"header",
         [](QString& t) { modSTTS::SttsMessageHeaderPrompt(t, 3, QStringLiteral("51"), QStringLiteral(" 0307 ")); },
         {"nachrichtnr.wav", "3.wav", "fMSN.wav", "5.wav", "1.wav", "von.wav", "0.wav", "3.wav", "0.wav", "7.wav"}},
        {"header without numbers",
         [](QString& t) { modSTTS::SttsMessageHeaderPrompt(t, 2, QString(), QStringLiteral("../x")); },
         {"nachrichtnr.wav", "2.wav", "fMSN.wav", "von.wav"}},
        {"no calls", [](QString& t) { modSTTS::SttsNoCallsPrompt(t); }, {"noanrufe.wav"}},
        {"deleted one",
         [](QString& t) { modSTTS::SttsDeletedOnePrompt(t, 4); },
         {"AnrufNummer.wav", "4.wav", "deleted.wav"}},
        {"deleted all of one",
         [](QString& t) { modSTTS::SttsDeletedAllPrompt(t, 1, 1); },
         {"AnrufNummer.wav", "1.wav", "deleted.wav"}},
        {"deleted all",
         [](QString& t) { modSTTS::SttsDeletedAllPrompt(t, 2, 3); },
         {"empty.wav", "2.wav", "anrgelöscht.wav"}},
    };
    for (const Case& c : cases) {
        // A copy, since builders may rewrite the path they get.
        QString t = target;
        c.build(t);
        EXPECT_EQ(t, target) << c.name;
        EXPECT_EQ(DataChunk(target), JoinedData(c.snippets)) << c.name;
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part"))) << c.name;
    }
}

TEST_F(SttsFiles, BareTargetLandsInTheAnnouncementFolder)
{
    // A bare name is placed in the announcement folder, and the caller's string is updated to the
    // full path.
    QString t = QStringLiteral("bare.wav");
    modSTTS::SttsNoCallsPrompt(t);
    EXPECT_EQ(t, modDuoSound::Sound().AnsagePath + QStringLiteral("bare.wav"));
    EXPECT_EQ(DataChunk(t), JoinedData({"noanrufe.wav"}));
}

TEST_F(SttsFiles, MissingSnippets)
{
    // A missing first snippet leaves no prompt at all, also when an older one
    // was there; a missing later one only shortens the prompt.
    modSTTS::SttsCountPrompt(target, 2);
    // A first successful build, so the later absence shows that the old prompt was removed.
    ASSERT_TRUE(QFile::exists(target));
    QFile::remove(modDuoSound::Sound().AnsagePath + QStringLiteral("Siehaben.wav"));
    modSTTS::SttsCountPrompt(target, 2);
    EXPECT_FALSE(QFile::exists(target));

    // 04help is the welcome prompt's last snippet, so only the end is cut.
    QFile::remove(modDuoSound::Sound().AnsagePath + QStringLiteral("04help.wav"));
    modSTTS::SttsWelcomePrompt(target, 2);
    EXPECT_EQ(DataChunk(target), JoinedData({"willkommen.wav", "2.wav", "neueNn.wav"}));
}

// A snippet whose name stands for a named pipe nobody writes counts as
// missing, first or later in a prompt, and is never opened: the prompt is
// built on the thread that answers calls.
TEST_F(SttsFiles, SnippetsThatArePipesCountAsMissing)
{
    mirla::testing::FifoWatch pipe;
    ASSERT_TRUE(pipe.ok());
    const QString pipePath = QString::fromStdString(pipe.path());
    // Swaps a snippet for a symlink to the pipe. A pipe nobody writes would block any open of it.
    auto plant = [&](const char* snippet) {
        const QString name = modDuoSound::Sound().AnsagePath + QLatin1String(snippet);
        QFile::remove(name);
        ASSERT_TRUE(QFile::link(pipePath, name));
    };
    plant("Siehaben.wav");
    modSTTS::SttsCountPrompt(target, 2);
    EXPECT_FALSE(QFile::exists(target));
    plant("04help.wav");
    modSTTS::SttsWelcomePrompt(target, 2);
    EXPECT_EQ(DataChunk(target), JoinedData({"willkommen.wav", "2.wav", "neueNn.wav"}));
    // The pipe was never opened for reading, so building a prompt never waited on it.
    EXPECT_FALSE(pipe.wasRead());
}

} // namespace
} // namespace mirla::calls::testing
