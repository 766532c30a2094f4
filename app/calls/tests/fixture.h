// The call handling's world for a test: a temporary program folder, scripted
// cti and wavduo (or none, for the real libraries), configuration 1 with its
// MSN rows, a recording status window and prompt, a counting call log.
// Thread: the test's thread.
#pragma once

#include "calls/currentcall.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "calls/testing/recordingwindow.h"

#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/testing/programfolder.h"
#include "common/testing/scriptedprompt.h"
#include "config/clsconfig.h"
#include "config/colconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

namespace mirla::calls::testing {

// What a fake call log saved, as the call journal asks for it: a call is held
// once a record of its number, state and message was saved.
class HeldCalls {
public:
    void note() { held_ << key(); }
    bool holds() const { return held_.contains(key()); }

private:
    static QString key()
    {
        const CallRecordData c = CallForRecord();
        return QString::number(c.state) + QLatin1Char('\x1f') + c.number + QLatin1Char('\x1f') + c.recordingFile;
    }
    QStringList held_;
};

class CountingCallLog final : public mirla::CallLogServices {
public:
    int saved = 0;
    QList<std::int16_t> states;
    int saveEntry() override
    {
        ++saved;
        states << CallForRecord().state;
        held.note();
        return 0;
    }
    bool holdsEntryEndedAt(double) override { return held.holds(); }
    std::int32_t recordCount() override { return saved; }
    HeldCalls held;
    void newRecordings(QVector<std::int32_t>&, double, double) override { }
    QString recordingFile(std::int32_t) override { return {}; }
    void numberOf(std::int32_t, QString&, QString&) override { }
    void setSeen(std::int32_t) override { }
    void numberSeen(const QString&, QObject*) override { }
};

inline void ResetCall()
{
    Zadad30::ResetCallInfo();
    CurrentCall().LastReasonText.clear();
    CurrentCall().RecordingFile.clear();
    CurrentNumber().clear();
}

class CallWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        saved = Services();
        Services() = {};
        mirla::setPrompt(&prompt);
        Zadad30::SetStatusWindow(&window);
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        try {
            modLanguage::SetLanguage(9);
        } catch (...) { }
        Settings().ErrorLog = 1;
        Log_Modul::SetEnabled(true);
        Settings().LogEnable = 1;
        Settings().DialMSN = 1;
        Settings().NBST = 0;
        // What a load of the settings publishes for the calls.
        PublishCallSettings();
        auto& s = modDuoSound::Sound();
        s.DefaultSoundPath = folder.folder() + QStringLiteral("sound/");
        s.AnsagePath = folder.folder() + QStringLiteral("Ansage/");
        s.FreizeichenPath = QStringLiteral("frei.wav");
        s.BesetztPath = QStringLiteral("besetzt.wav");
        s.FormatRecording = 3;
        s.InDevice = -1;
        s.OutDevice = -1;
        Configs = std::make_unique<mirla::config::colConfig>();
        first = Configs->Add(QStringLiteral("t"), QStringLiteral("KonfMirla"));
        Services().callLog = &callLog;
        ResetCall();
        Num_module::LastUsedClear();
    }
    void TearDown() override
    {
        Zadad30::SetStatusWindow(nullptr);
        mirla::setPrompt(nullptr);
        Configs.reset();
        Services() = saved;
        ResetCall();
        Log_Modul::SetEnabled(false);
        folder.leave();
    }

    QString debugLog() const
    {
        return QString::fromLatin1(mirla::testing::readFileBytes(folder.folder() + QStringLiteral("debug.txt")));
    }
    QString errorLog() const
    {
        return QString::fromLatin1(mirla::testing::readFileBytes(folder.folder() + QStringLiteral("error.log")));
    }
    QStringList messages() const { return prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message); }
    // Runs queue steps until the queue is empty.
    void drain()
    {
        for (int i = 0; i < modCti::kQueueSlots + 1 && modCti::QueuePending() > 0; ++i)
            modCti::CtiProcessCallbackQueue();
    }

    mirla::testing::TempProgramFolder folder;
    mirla::testing::ScriptedPrompt prompt;
    RecordingWindow window;
    CountingCallLog callLog;
    mirla::config::clsConfig* first = nullptr;
    ServiceSet saved;
};

} // namespace mirla::calls::testing
