/*
 * Implements the call-handling service the other subsystems reach, mostly by forwarding to the
 * Zadad30 call code and the sound module. Call-event lines are split by kind: phonebook and
 * acknowledgement lines run at once on the calling thread, and every other line is posted to the
 * call engine. The file also keeps the play and record window hook, and gives the call log the
 * call in progress as a CurrentCallInfo.
 */
#include "callhandling.h"

#include "callengine.h"
#include "callevents.h"
#include "calljournal.h"
#include "currentcall.h"
#include "modduosound.h"

#include "calllog/ezgdb.h"

namespace mirla::calls {

QString CallHandlingService::defaultSoundPath() const { return modDuoSound::CallSound()->DefaultSoundPath; }
QString CallHandlingService::getSoundPath(const QString& name) { return modDuoSound::GetSoundPath(name); }
namespace {
PlayRecordWindow g_playRecord = nullptr;
} // namespace

// A null window clears the hook, after which showPlayRecord does nothing.
void SetPlayRecordWindow(PlayRecordWindow window) { g_playRecord = window; }

void CallHandlingService::showPlayRecord(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay)
{
    if (g_playRecord)
        g_playRecord(owner, pathControl, filePath, autoPlay);
}
void CallHandlingService::dial(const QString& number) { Zadad30::Dial(number); }
void CallHandlingService::hangUp() { Zadad30::HangUp(); }
std::int16_t CallHandlingService::callState() const { return CurrentCall().CallState.load(); }

CallHandlingService& ServiceImpl()
{
    // A function-local static: it is built on first use and is the one instance for the whole run.
    static CallHandlingService service;
    return service;
}

void InstallCallLogEnvironment()
{
    mirla::calllog::Environment env;
    // Copies CallForRecord field by field each time the call log asks, so the call log works on
    // values, not on the live call.
    env.currentCall = [] {
        const CallRecordData c = CallForRecord();
        mirla::calllog::CurrentCallInfo info;
        info.number = c.number;
        info.msn = c.msn;
        info.callState = c.state;
        info.direction = c.direction;
        info.charge = c.charge;
        info.duration = c.duration;
        info.recordingFile = c.recordingFile;
        return info;
    };
    env.appendUnderWay = [](std::int32_t count) { return journal::AppendUnderWay(count); };
    mirla::calllog::SetEnvironment(env);
}

namespace {
// The telephone's call lines change the call, which is the engine's; its
// phonebook lines and acknowledgements are the link's, on the windows'
// thread.
void translated(const QString& line, void (*translate)(const QString&))
{
    // The phonebook tags are searched only in the first five characters, as the translators
    // themselves test them.
    const QString head = line.left(5);
    if (head.contains(QLatin1String("ATNS")) || head.contains(QLatin1String("ATSN")) ||
        line.startsWith(QLatin1String("OK"))) {
        translate(line);
        return;
    }
    // The line is captured by value because the work may run later on the engine's thread. With no
    // engine running, Post runs it at once.
    engine::Post([line, translate] { translate(line); });
}
} // namespace

void CallHandlingService::translate30old(const QString& line) { translated(line, &Zadad30::Translate30old); }
void CallHandlingService::translate2030new(const QString& line)
{
    translated(line, &Zadad30::Zadad_Translate_i_2030new);
}
void CallHandlingService::translate40(const QString& line) { translated(line, &Zadad30::Translate40); }
void CallHandlingService::translate22(const QString& line) { translated(line, &Zadad30::Translate22); }
bool CallHandlingService::isOldCallLine(const QString& line) const { return Zadad30::IsOldCallLine(line); }
bool CallHandlingService::isNewCallLine(const QString& line) const { return Zadad30::IsNewCallLine(line); }

} // namespace mirla::calls
