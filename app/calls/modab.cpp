#include "modab.h"

#include "callengine.h"
#include "clscti.h"
#include "currentcall.h"
#include "modcti.h"
#include "modduosound.h"
#include "modstts.h"

#include "common/bookviews.h"
#include "common/formatservice.h"
#include "common/log.h"
#include "common/services.h"
#include "common/uithread.h"
#include "common/writenotice.h"
#include "config/clsconfig.h"
#include "config/configview.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace modAB {
namespace {

using mirla::calls::clsCti;

// One ring counts 1.728 s; one unit of the maximum recording time 0.864 s.
constexpr qint64 kRingMs = 1728;
constexpr qint64 kRecordUnitMs = 864;

struct Machine {
    QStringList PlayQueue;
    bool RemoteOpen = false;
    std::int32_t PendingConfirm = 0;
    std::int32_t MessageIndex = 0;
    QVector<std::int32_t> MessageList;
    QString PinEntry;
    int wrongPins = 0;
    bool pinLocked = false;
    qint64 recordStartMillis = 0;
    // When the machine answered (monotonic ms): its maximum time also bounds
    // the announcement, counted from the answer or from the last sound it
    // played into the line, so no caller is held in silence by one that
    // stalls, and one that plays is never cut.
    qint64 answerMillis = 0;
    // The file of the machine's current playback.
    QString playingFile;
};

Machine& M()
{
    static Machine m;
    return m;
}

// The caller's own announcement. The phonebooks publish their announcements
// for the engine (common/bookviews.h); only while no complete map is
// published (a book imported in this run matches numbers as text) is it
// asked on the windows' thread when the call rings, never waited for; that
// answer, when it came before the machine answers, names the number it is
// for.
struct Announcement {
    QString number;
    QString file;
    bool answered = false;
};
Announcement& announcement()
{
    static Announcement a;
    return a;
}

QString announcementOf(const QString& number)
{
    if (mirla::ui::OnUiThread()) {
        auto* books = mirla::Services().phonebooks;
        return books ? books->getAnsage(number, false) : QString();
    }
    // The answer found when the call rang holds for the call, whatever the
    // books publish meanwhile.
    const Announcement& a = announcement();
    if (a.answered && a.number == number)
        return a.file;
    if (const auto published = mirla::bookviews::AnnouncementFor(number))
        return *published;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        QStringLiteral("Answering machine: the phonebooks did not name the caller's announcement in "
                                       "time; the row's announcement plays"));
    return {};
}

// Each playback the machine starts gets a new number; the worker notes the
// number of the playback it saw end, and the timer step takes it only while
// it is still the current one.
std::atomic<std::uint64_t> g_playback{0};
std::atomic<std::uint64_t> g_ended{0};
// The worker saw a block of the message refused by the disk.
std::atomic<bool> g_writeRefused{false};
// The number of the playback the data path could not go on with, and why.
std::atomic<std::uint64_t> g_failed{0};
std::atomic<std::int32_t> g_failedCode{0};
// When the worker last played a block of a file into the line (monotonic ms).
std::atomic<qint64> g_playedMillis{0};

// cti's answer to a start of play or record while the line holds no
// connected call: the caller hung up before the step ran. That is no fault of
// the file or of the sound folder, so nothing is told; "Disconnected"
// follows and logs the call as it ended.
constexpr std::int32_t kNoConnectedCall = -3;

// Notes that a playback ended. The newest playback's note wins, so that a
// worker still reporting an older playback's end cannot overwrite it.
void noteEnded(std::uint64_t playback)
{
    std::uint64_t seen = g_ended.load();
    while (seen < playback && !g_ended.compare_exchange_weak(seen, playback)) { }
}

// Configuration 1 as it was when the call was offered: a switch, a save or
// another program's change published since never moves a call the machine
// rings, answers or records (its row, announcement, limits and PIN).
const std::shared_ptr<const mirla::config::ConfigView>& callConfig(const clsCti& ch) { return ch.CallConfig; }

qint64 nowMs() { return mirla::monotonicClock().millis(); }

QString promptFile() { return modDuoSound::CallSound()->DefaultSoundPath + QStringLiteral("tmptts.wav"); }
QString countFile() { return modDuoSound::CallSound()->DefaultSoundPath + QStringLiteral("tmpttscount.wav"); }

// A file that cannot be played (a prompt without its snippets, a damaged
// file, a call already gone) counts as ended at once: the next timer step
// goes on as after its end, so a message queued behind a prompt still plays,
// and at most one such file is passed per step.
std::int32_t playIntoLine(clsCti& ch, const QString& file)
{
    const std::uint64_t playback = g_playback.fetch_add(1) + 1;
    M().playingFile = file;
    const std::int32_t r = ch.CtiSndOutFileStart(file);
    if (r != 0)
        noteEnded(playback);
    return r;
}

void tellPlayFailed(const QString& announcement, const QString& why)
{
    const QString file = modDuoSound::GetSoundPath(announcement);
    mirla::writenotice::PlayFailed(file,
                                   QStringLiteral("Answering machine: the announcement ") + file +
                                       QStringLiteral(" could not be played (") + why + QLatin1Char(')'));
}

void stopPlayback(clsCti& ch)
{
    // A playback that ends by being stopped is not followed by the next file.
    g_playback.fetch_add(1);
    ch.CtiSndOutFileStop();
}

void playPrompt(clsCti& ch, const QString& file)
{
    ch.ABPlaying = true;
    playIntoLine(ch, file);
}

std::int32_t count() { return static_cast<std::int32_t>(M().MessageList.size()); }
std::int32_t recordOf(std::int32_t index) { return M().MessageList.value(index - 1); }

// The machine clears the call. ABRecording is left as it is, so that the
// call's record links a message when "Disconnected" arrives.
void endCall(clsCti& ch)
{
    ch.CtiDisconnect();
    ch.ABState = 0;
}

// The step after a finished playback, on the user-interface thread.
void playDoneStep(clsCti& ch)
{
    Machine& m = M();
    ch.CtiSndOutFileStop();
    if (!m.PlayQueue.isEmpty()) {
        playIntoLine(ch, m.PlayQueue.takeFirst());
        return;
    }
    ch.ABPlaying = false;
    const auto& c = callConfig(ch);
    if (m.RemoteOpen)
        return;
    if (!c || ch.intMSNFound <= 0 || c->row(ch.intMSNFound).abTime <= 0) {
        // A row that records nothing: after its announcement (played or
        // not) the caller would only hear silence.
        endCall(ch);
        return;
    }
    const QString file = modDuoSound::MakeUniqueSoundFileName(QStringLiteral("Msg"), true);
    ch.ABRecordStartTime = Zadad30::Now();
    m.recordStartMillis = nowMs();
    g_writeRefused = false;
    const std::int32_t r = ch.CtiSndInFileStart(file);
    if (r == kNoConnectedCall) {
        ch.ABLastFilePath.clear();
        return;
    }
    if (r != 0) {
        // No message can be recorded: the caller is not left speaking into
        // nothing, and the call's record links no message.
        ch.ABLastFilePath.clear();
        const QString folder = modDuoSound::CallSound()->DefaultSoundPath;
        mirla::writenotice::WriteFailed(folder,
                                        QStringLiteral("Answering machine: the message could not be recorded "
                                                       "into ") +
                                            modDuoSound::GetSoundPath(file) + QStringLiteral(" (") +
                                            QString::number(r) + QStringLiteral("); the call is ended"));
        endCall(ch);
        return;
    }
    ch.ABLastFilePath = file;
    ch.ABRecording = true;
}

// A refused write cut the message: it is closed where it stands, so its
// header tells what it holds, and stays linked to the call, which ends.
void messageCut(clsCti& ch)
{
    ch.StopMessage();
    const QString file = modDuoSound::GetSoundPath(ch.ABLastFilePath);
    mirla::writenotice::WriteFailed(
        file, QStringLiteral("Answering machine: a write into the message ") + file + QStringLiteral(" was refused"));
    mirla::writenotice::MessageCut(file,
                                   QStringLiteral("Answering machine: the message ") + file +
                                       QStringLiteral(" was cut short; the call is ended"));
    endCall(ch);
}

void openRemoteQuery(clsCti& ch)
{
    Machine& m = M();
    m.RemoteOpen = true;
    ch.CtiSndInFileStop();
    stopPlayback(ch);
    if (ch.ABRecording.load()) {
        if (!ch.ABLastFilePath.isEmpty())
            QFile::remove(modDuoSound::GetSoundPath(ch.ABLastFilePath));
        ch.ABLastFilePath.clear();
    }
    ABAnnounceCount(ch, true, true);
}

void pinKey(clsCti& ch, QChar key)
{
    Machine& m = M();
    if (m.pinLocked)
        return;
    if (key == QLatin1Char('*')) {
        m.PinEntry.clear();
        return;
    }
    if (key != QLatin1Char('#')) {
        m.PinEntry += key;
        return;
    }
    const auto& c = callConfig(ch);
    const QString pin = c ? c->pin : QString();
    const bool wasEmpty = m.PinEntry.isEmpty();
    const bool match = !pin.isEmpty() && m.PinEntry == pin;
    m.PinEntry.clear();
    if (match) {
        m.wrongPins = 0;
        openRemoteQuery(ch);
        return;
    }
    if (wasEmpty)
        return;
    // Guessing is limited per call; the line names no key.
    if (++m.wrongPins >= kPinAttempts) {
        m.pinLocked = true;
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Answering machine: remote query locked for this call after wrong PINs"));
    }
}

} // namespace

void ABInit()
{
    // A start begins with a machine of its own: nothing a remote query of an
    // earlier run of the calls left (the message it was at, an open
    // question) carries into it.
    M() = Machine{};
}

void ABRinging(const QString& number)
{
    announcement() = Announcement{number, {}, false};
    if (mirla::ui::OnUiThread())
        return;
    if (auto published = mirla::bookviews::AnnouncementFor(number)) {
        announcement() = Announcement{number, std::move(*published), true};
        return;
    }
    // A lookup opens nothing: it runs also while a box stands, and so is
    // answered within the rings.
    mirla::ui::PostView([number] {
        QString file;
        try {
            if (auto* books = mirla::Services().phonebooks)
                file = books->getAnsage(number, false);
        } catch (...) { }
        mirla::calls::engine::Post([number, file] {
            if (announcement().number == number)
                announcement() = Announcement{number, file, true};
        });
    });
}

void ABExit() { M().PlayQueue.clear(); }

void ABTimer()
{
    clsCti* ch = mirla::calls::Channel0();
    if (!ch)
        return;
    Machine& m = M();
    const std::uint64_t ended = g_ended.exchange(0);
    if (ended != 0 && ended == g_playback.load() && ch->ABState.load() != 0 && ch->ABPlaying.load()) {
        // The worker notes a failure before the end it causes.
        if (g_failed.exchange(0) == ended) {
            // The sound stopped part-way: the rest is not played, and the
            // machine goes on as after an announcement it could not play.
            tellPlayFailed(m.playingFile, QStringLiteral("stopped part-way, ") + QString::number(g_failedCode.load()));
        }
        playDoneStep(*ch);
    }

    const auto c = callConfig(*ch);
    const int r = ch->intMSNFound;
    if (!c || r <= 0)
        return;
    if (ch->ABState.load() == 0) {
        if (ch->AnsweredAtPC || c->row(r).abOn != 1)
            return;
        if (ch->StConnectionState != QLatin1String("D_ConnectPending") || ch->StOrgination != 1 ||
            ch->AlertOnline.load() != 1)
            return;
        if (nowMs() - ch->AlertBeginMillis < static_cast<qint64>(c->row(r).abRings) * kRingMs)
            return;
        ch->ABState = 1;
        ch->DtmfRecognition = 1;
        m.RemoteOpen = false;
        // A new caller starts with a clean PIN entry and no open question.
        m.PinEntry.clear();
        m.PendingConfirm = 0;
        m.wrongPins = 0;
        m.pinLocked = false;
        ch->CtiIcaSetConfig();
        ch->CtiAnswerCall(ch->StPlci);
        return;
    }
    // The machine's limits hold only while it has the call: a call the user
    // took over (state 144) is no longer its own.
    if (m.RemoteOpen || ch->ABState.load() != 2 || mirla::calls::CurrentCall().CallState.load() != 135)
        return;
    const qint64 limit = static_cast<qint64>(c->row(r).abTime) * kRecordUnitMs;
    if (ch->ABRecording.load()) {
        if (g_writeRefused.exchange(false)) {
            messageCut(*ch);
        } else if (nowMs() - m.recordStartMillis >= limit) {
            ch->StopMessage();
            endCall(*ch);
        }
    } else if (ch->ABPlaying.load() && limit > 0 &&
               nowMs() - std::max(m.answerMillis, g_playedMillis.load()) >= limit) {
        // An announcement that plays nothing into the line for the machine's
        // whole time.
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Answering machine: the announcement played nothing within the maximum "
                                           "time; the call is ended"));
        stopPlayback(*ch);
        ch->ABPlaying = false;
        endCall(*ch);
    }
}

void ABConnected(clsCti& ch)
{
    if (ch.ABState.load() != 1)
        return;
    ch.ABState = 2;
    // The row the machine answered by, never one looked up again: a call it
    // answered gets its announcement, its message and its end.
    const auto& c = callConfig(ch);
    const int row = ch.intMSNFound;
    if (!c || row <= 0) {
        endCall(ch);
        return;
    }
    QString announcement = announcementOf(ch.StCallingPartyNumber);
    if (announcement.isEmpty() || !modDuoSound::SndFileExists(announcement))
        announcement = c->row(row).abFile;
    Machine& m = M();
    m.answerMillis = nowMs();
    ch.ABPlaying = true;
    const std::int32_t played = playIntoLine(ch, announcement);
    m.RemoteOpen = false;
    if (played != 0 && played != kNoConnectedCall)
        tellPlayFailed(announcement, QString::number(played));
    ch.ABMithören(c->row(row).abListen != 0);
}

void ABPlayDone(clsCti& ch)
{
    g_playedMillis = nowMs();
    if (ch.StPlaying.load() != 0)
        return;
    noteEnded(g_playback.load());
}

void ABPlayFailed(clsCti& ch)
{
    // The data path stopped the playback: it has ended, as a failed one.
    if (ch.ABPlaying.load()) {
        g_failedCode = ch.StErrNum.load();
        const std::uint64_t playback = g_playback.load();
        g_failed = playback;
        noteEnded(playback);
    }
}

void ABWriteRefused(clsCti& ch)
{
    if (ch.ABRecording.load())
        g_writeRefused = true;
}

void ABTakenOver(clsCti& ch)
{
    // ABPlaying is cleared before the playback number moves on: a worker
    // that notes the new number's end saw ABPlaying already cleared, and the
    // timer step takes a note only while ABPlaying is set.
    ch.ABPlaying = false;
    g_playback.fetch_add(1);
    g_ended = 0;
    g_writeRefused = false;
    M().PlayQueue.clear();
}

void ABDtmf(clsCti& ch)
{
    const QString key(QChar::fromLatin1(static_cast<char>(ch.StDtmfChar)));
    Machine& m = M();
    if (m.RemoteOpen) {
        if (m.PendingConfirm != 0)
            ABRemoteConfirm(ch, key);
        else
            ABRemoteCommand(ch, key);
        return;
    }
    pinKey(ch, key.at(0));
}

void ABRemoteCommand(clsCti& ch, const QString& key)
{
    Machine& m = M();
    QString prompt = promptFile();
    if (key == QLatin1String("1")) {
        --m.MessageIndex;
        ABPlayMessage(ch);
    } else if (key == QLatin1String("2")) {
        stopPlayback(ch);
        m.PlayQueue.clear();
        if (m.MessageIndex >= 1 && m.MessageIndex <= count()) {
            modSTTS::SttsDeleteOnePrompt(prompt, m.MessageIndex);
            playPrompt(ch, prompt);
            m.PendingConfirm = 1;
        } else {
            modSTTS::SttsNoCallsPrompt(prompt);
            playPrompt(ch, prompt);
            ABAnnounceCount(ch, false, false);
        }
    } else if (key == QLatin1String("3")) {
        ++m.MessageIndex;
        ABPlayMessage(ch);
    } else if (key == QLatin1String("4")) {
        m.MessageIndex = 1;
        ABPlayMessage(ch);
    } else if (key == QLatin1String("5")) {
        stopPlayback(ch);
        m.PlayQueue.clear();
        if (count() > 0) {
            modSTTS::SttsDeleteAllPrompt(prompt, 0);
            playPrompt(ch, prompt);
            m.PendingConfirm = 2;
        } else {
            modSTTS::SttsNoCallsPrompt(prompt);
            playPrompt(ch, prompt);
            ABAnnounceCount(ch, false, false);
        }
    } else if (key == QLatin1String("6")) {
        m.MessageIndex = count();
        ABPlayMessage(ch);
    } else if (key == QLatin1String("0")) {
        stopPlayback(ch);
        modSTTS::SttsHelpPrompt(prompt, count());
        m.PlayQueue.clear();
        playPrompt(ch, prompt);
        ABAnnounceCount(ch, false, false);
    }
}

void ABRemoteConfirm(clsCti& ch, const QString& key)
{
    Machine& m = M();
    const std::int32_t pending = m.PendingConfirm;
    m.PendingConfirm = 0;
    QString prompt = promptFile();
    auto* log = mirla::Services().callLog;
    if (key == QLatin1String("#") && (pending == 1 || pending == 2)) {
        stopPlayback(ch);
        m.PlayQueue.clear();
        if (pending == 1 && m.MessageIndex >= 1 && m.MessageIndex <= count()) {
            if (log)
                log->setSeen(recordOf(m.MessageIndex));
            modSTTS::SttsDeletedOnePrompt(prompt, m.MessageIndex);
        } else if (pending == 2 && count() > 0) {
            for (std::int32_t i = 1; i <= count(); ++i) {
                if (log)
                    log->setSeen(recordOf(i));
            }
            modSTTS::SttsDeletedAllPrompt(prompt, m.MessageIndex, count());
        } else {
            modSTTS::SttsNoCallsPrompt(prompt);
        }
        playPrompt(ch, prompt);
        ABAnnounceCount(ch, false, false);
    } else if (key == QLatin1String("0")) {
        ABRemoteCommand(ch, key);
    } else {
        ABPlayMessage(ch);
    }
    m.PendingConfirm = 0;
}

void ABPlayMessage(clsCti& ch)
{
    Machine& m = M();
    m.PlayQueue.clear();
    stopPlayback(ch);
    ch.ABPlaying = false;
    if (m.MessageIndex < 1)
        m.MessageIndex = 1;
    if (m.MessageIndex > count())
        m.MessageIndex = count();
    if (m.MessageIndex == 0) {
        ABAnnounceCount(ch, true, false);
        return;
    }
    QString file, msn, number;
    if (auto* log = mirla::Services().callLog) {
        file = log->recordingFile(recordOf(m.MessageIndex));
        log->numberOf(recordOf(m.MessageIndex), msn, number);
    }
    QString prompt = promptFile();
    modSTTS::SttsMessageHeaderPrompt(prompt, m.MessageIndex, msn, number);
    m.PlayQueue = QStringList{file};
    playPrompt(ch, prompt);
}

void ABAnnounceCount(clsCti& ch, bool stopFirst, bool welcome)
{
    Machine& m = M();
    if (stopFirst) {
        m.PlayQueue.clear();
        stopPlayback(ch);
        ch.ABPlaying = false;
    }
    m.MessageList.clear();
    if (auto* log = mirla::Services().callLog) {
        const double now = Zadad30::Now();
        log->newRecordings(m.MessageList, std::floor(now) - 7, now + 1);
    }
    QString file = countFile();
    if (welcome)
        modSTTS::SttsWelcomePrompt(file, count());
    else
        modSTTS::SttsCountPrompt(file, count());
    if (ch.ABPlaying.load())
        m.PlayQueue << file;
    else
        playIntoLine(ch, file);
    ch.ABPlaying = true;
}

void ABReset(clsCti& ch)
{
    Machine& m = M();
    m.PlayQueue.clear();
    ch.ABMithören(false);
    ch.ABPlaying = false;
    ch.ABRecording = false;
    m.RemoteOpen = false;
    ch.ABState = 0;
    ch.AnsweredAtPC = false;
    g_ended = 0;
    g_failed = 0;
    g_writeRefused = false;
}

State Snapshot()
{
    const Machine& m = M();
    State s;
    s.PlayQueue = m.PlayQueue;
    s.RemoteOpen = m.RemoteOpen;
    s.PendingConfirm = m.PendingConfirm;
    s.MessageIndex = m.MessageIndex;
    s.MessageList = m.MessageList;
    s.wrongPins = m.wrongPins;
    s.pinLocked = m.pinLocked;
    s.pinEntryEmpty = m.PinEntry.isEmpty();
    return s;
}

} // namespace modAB
