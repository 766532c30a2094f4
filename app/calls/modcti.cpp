#include "modcti.h"

#include "calljournal.h"
#include "callengine.h"
#include "ctireconnect.h"
#include "currentcall.h"
#include "fatalstart.h"
#include "modduosound.h"

#include "common/appendfile.h"
#include "common/codec.h"
#include "common/formatservice.h"
#include "common/inifile.h"
#include "common/log.h"
#include "common/settings.h"
#include "config/clsconfig.h"
#include "config/configview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace mirla::calls {

std::vector<std::unique_ptr<clsCti>>& Channels()
{
    static std::vector<std::unique_ptr<clsCti>> channels;
    return channels;
}

namespace detail {
// The worker thread looks channel 0 up while the user-interface thread may
// create or release it: it reads this pointer, which CtiExit clears only
// after cti_Exit has stopped the worker.
std::atomic<clsCti*> g_channel0{nullptr};
} // namespace detail

clsCti* Channel0() { return detail::g_channel0.load(); }

} // namespace mirla::calls

namespace modCti {
namespace {

using mirla::calls::clsCti;

const QString kDebug = QStringLiteral("debug.txt");

// A queued record and, for an offered call, the alerting decision taken for
// it on the worker thread (-1: none). The decision travels with its record,
// so an offer refused later never changes what the user-interface thread
// sees for a call whose records are still waiting.
// The record's arrival (monotonic ms and date serial) is its time: a step
// that runs late never moves a call's times. An offer carries configuration 1
// as its decision read it, which then rules the call.
struct Queued {
    CtiStatus record;
    std::int32_t alert;
    qint64 arrivalMillis;
    double arrivalDay;
    std::shared_ptr<const mirla::config::ConfigView> config;
};

std::mutex g_queueLock;
std::array<Queued, kQueueSlots> g_queue;
int g_write = 0;
int g_read = 0;
int g_pending = 0;
std::atomic<bool> g_busy{false};

std::atomic<std::int32_t> g_followed{0};
std::atomic<bool> g_linkCallUp{false};

std::mutex g_errorLogLock;

enum class Enqueued { Yes, Full, Refused };

Enqueued enqueue(const CtiStatus& r, int limit, std::int32_t alert,
                 std::shared_ptr<const mirla::config::ConfigView> config)
{
    std::lock_guard<std::mutex> l(g_queueLock);
    if (g_pending >= limit)
        return g_pending >= kQueueSlots ? Enqueued::Full : Enqueued::Refused;
    g_queue[static_cast<std::size_t>(g_write)] = Queued{
        r, alert, mirla::monotonicClock().millis(), mirla::DaysFromDateTime(mirla::clock().now()), std::move(config)};
    g_write = (g_write + 1) % kQueueSlots;
    ++g_pending;
    return Enqueued::Yes;
}

bool dequeue(Queued& q)
{
    std::lock_guard<std::mutex> l(g_queueLock);
    if (g_pending == 0)
        return false;
    q = std::move(g_queue[static_cast<std::size_t>(g_read)]);
    g_read = (g_read + 1) % kQueueSlots;
    --g_pending;
    return true;
}

void queueOrNote(const CtiStatus& r, int limit, std::int32_t alert = -1,
                 std::shared_ptr<const mirla::config::ConfigView> config = nullptr)
{
    const Enqueued e = enqueue(r, limit, alert, std::move(config));
    if (e == Enqueued::Full)
        WriteErrorLog(QStringLiteral("CtiStatusCallback: queue full, record dropped"));
    else if (e == Enqueued::Yes)
        mirla::calls::engine::Wake();
}

QString boundedText(const char* bytes, std::size_t size)
{
    return mirla::codec::fromAnsi(QByteArray(bytes, static_cast<qsizetype>(strnlen(bytes, size))));
}

bool stateIs(const CtiStatus& r, const char* name)
{
    return strncmp(r.ConnectionState, name, sizeof r.ConnectionState) == 0;
}

// The alerting decision for an offered call (worker thread), taken from
// what this thread knows: no call of its own is followed (the caller), and
// the telephone link reports none. A call may ring only while the queue has
// room for the records it brings, so that every call that rang is logged.
// `config` is configuration 1 as the decision read it.
std::int32_t mayRing(const CtiStatus& r, const mirla::config::ConfigView* config)
{
    if (g_linkCallUp.load() || QueuePending() >= kDtmfLimit)
        return 0;
    return config && config->match(NetworkNumber(r.CalledPartyNumber), true) > 0 ? 1 : 0;
}

void connectionRecord(clsCti& ch, const CtiStatus& r)
{
    const std::int32_t followed = g_followed.load();
    if (stateIs(r, "D_ConnectPending") && r.Orgination == 1) {
        if (followed != 0) {
            // A second call while one rings or is placed: refused and kept
            // away from the call in progress.
            Log_Modul::WriteLog(
                kDebug, QStringLiteral("CtiStatusCallback: second call ignored, PLCI ") + QString::number(r.Plci));
            ch.CtiIcaSetAlert(0);
            return;
        }
        // The channel's AlertOnline is set from the decision when the queue
        // step takes this record.
        auto config = mirla::config::Config1();
        const std::int32_t alert = mayRing(r, config.get());
        queueOrNote(r, kQueueSlots, alert, std::move(config));
        if (alert == 1) {
            std::int32_t none = 0;
            g_followed.compare_exchange_strong(none, r.Plci);
        }
        ch.CtiIcaSetAlert(alert);
        return;
    }
    if (followed == kPlacing && r.Orgination != 1) {
        // The dialled call's first record names its PLCI.
        if (r.Plci != 0) {
            std::int32_t placing = kPlacing;
            g_followed.compare_exchange_strong(placing, r.Plci);
        }
    } else if (followed != 0 && r.Plci != followed) {
        Log_Modul::WriteLog(kDebug,
                            QStringLiteral("CtiStatusCallback: record of another call dropped, PLCI ") +
                                QString::number(r.Plci) + QLatin1Char(' ') +
                                boundedText(r.ConnectionState, sizeof r.ConnectionState));
        return;
    }
    queueOrNote(r, kQueueSlots);
    if (stateIs(r, "Disconnected")) {
        std::int32_t current = g_followed.load();
        if (current == r.Plci || current == kPlacing)
            g_followed.compare_exchange_strong(current, 0);
    }
}

// Progress and error records: applied at once on the worker thread, or by
// the queue step should one be queued.
void applyDirect(clsCti& ch, const CtiStatus& r)
{
    switch (r.Type) {
    case CTI_STATUS_RECORDING:
        ch.StNumWritten = r.NumWritten;
        ch.StVolume = r.Volume;
        ch.StRecording = r.Recording;
        ch.FileInCallback();
        break;
    case CTI_STATUS_PLAYBACK:
        ch.StNumRead = r.NumRead;
        ch.StNumToReadLeft = r.NumToReadLeft;
        ch.StPlaying = r.Playing;
        ch.FileOutCallback();
        break;
    case CTI_STATUS_ERROR:
        ch.StErrNum = r.ErrNum;
        ch.StErrMsg(boundedText(r.ErrMsg, sizeof r.ErrMsg));
        ch.fktErrCallback();
        break;
    default:
        break;
    }
}

} // namespace

std::int32_t FollowedPlci() { return g_followed.load(); }

void BeginPlacing()
{
    std::int32_t none = 0;
    g_followed.compare_exchange_strong(none, kPlacing);
}

void EndPlacing()
{
    std::int32_t placing = kPlacing;
    g_followed.compare_exchange_strong(placing, 0);
}

void SetLinkCallUp(bool up) { g_linkCallUp = up; }

bool LinkCallUp() { return g_linkCallUp.load(); }

int QueuePending()
{
    std::lock_guard<std::mutex> l(g_queueLock);
    return g_pending;
}

QString NetworkNumber(const char* bytes)
{
    QString out;
    for (int i = 0; i < 20 && bytes[i] != 0; ++i) {
        const char c = bytes[i];
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            out += QLatin1Char(c);
    }
    return out;
}

void StrToByteArray(char* bytes, const QString& text, int lastIndex)
{
    if (lastIndex < 0)
        return;
    const QByteArray ansi = mirla::codec::toAnsi(text);
    const int n = std::min<int>(static_cast<int>(ansi.size()), lastIndex);
    std::memcpy(bytes, ansi.constData(), static_cast<std::size_t>(n));
    bytes[n] = 0;
}

QString ByteArrayToStr(const char* bytes, int lastIndex)
{
    if (lastIndex < 0)
        return {};
    return boundedText(bytes, static_cast<std::size_t>(lastIndex) + 1);
}

void WriteErrorLog(const QString& text)
{
    // The worker thread writes here too: a locale of its own, not the shared
    // format service.
    const QDateTime now = mirla::clock().now();
    const QLocale locale = QLocale::system();
    const QString line = QLatin1Char('"') + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
        now.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text + QStringLiteral("\"\r\n");
    std::lock_guard<std::mutex> l(g_errorLogLock);
    QFile f;
    if (mirla::OpenForAppend(f, QStringLiteral("error.log")))
        f.write(mirla::codec::toAnsi(line));
}

int GetCtiIdbyXcId(std::int32_t connectionId)
{
    clsCti* c = mirla::calls::Channel0();
    return c && c->m_CtiId.load() == connectionId ? 0 : -1;
}

namespace {

// The channel a record belongs to. The library listens before cti_Register
// returns, so a call can be offered before the channel knows its id: while it
// registers, the record's id is taken as its own (the program registers one
// channel only).
clsCti* channelOf(std::int32_t connectionId)
{
    clsCti* c = mirla::calls::Channel0();
    if (!c)
        return nullptr;
    if (c->Registering.load() && connectionId >= 0) {
        std::int32_t none = -1;
        c->m_CtiId.compare_exchange_strong(none, connectionId);
    }
    return c->m_CtiId.load() == connectionId ? c : nullptr;
}

} // namespace

std::int32_t CtiStatusCallback(CtiStatus* r, std::int32_t)
{
    g_busy = true;
    clsCti* ch = r ? channelOf(r->ConnectionId) : nullptr;
    if (ch) {
        switch (r->Type) {
        case CTI_STATUS_CONNECTION:
            connectionRecord(*ch, *r);
            break;
        case CTI_STATUS_DTMF:
            queueOrNote(*r, kDtmfLimit);
            break;
        default:
            applyDirect(*ch, *r);
            if (r->Type == CTI_STATUS_ERROR && strncmp(r->ErrMsg, CTI_ERRMSG_EXCHANGE_LOST, sizeof r->ErrMsg) == 0) {
                // No record of the lost registration follows; the calls it
                // followed are gone.
                g_followed = 0;
                NoteExchangeLost(r->ErrNum);
            }
            break;
        }
    }
    g_busy = false;
    return 0;
}

namespace {

// Takes and handles one queued record; false when none was waiting.
bool handleOne()
{
    Queued q{};
    if (!dequeue(q))
        return false;
    const CtiStatus& r = q.record;
    const std::int32_t alert = q.alert;
    const Zadad30::RecordTime at(q.arrivalDay, q.arrivalMillis);
    if (GetCtiIdbyXcId(r.ConnectionId) != 0) {
        WriteErrorLog(QStringLiteral("GetCtiIdbyXcId failed"));
        return true;
    }
    clsCti& ch = *mirla::calls::Channel0();
    ch.StType = r.Type;
    ch.StConnectionId = r.ConnectionId;
    switch (r.Type) {
    case CTI_STATUS_CONNECTION: {
        ch.StB1Protocol = r.B1Protocol;
        ch.StB2Protocol = r.B2Protocol;
        ch.StB3Protocol = r.B3Protocol;
        ch.StController = r.Controller;
        ch.StNcci = r.Ncci;
        ch.StPlci = r.Plci;
        ch.StRedial = r.Redial;
        ch.StOrgination = static_cast<std::int16_t>(r.Orgination);
        ch.StCalledNumPlanId = r.CalledNumPlanId;
        ch.StCallingNumPlanId = r.CallingNumPlanId;
        ch.StNumScreening = r.NumScreening;
        const QString calling = NetworkNumber(r.CallingPartyNumber);
        if (calling.isEmpty())
            ch.StCallingPartyNumber = QStringLiteral("unbekannt");
        else
            ch.StCallingPartyNumber = (r.NumScreening & 1) ? QLatin1Char('0') + calling : calling;
        ch.StCalledPartyNumber = NetworkNumber(r.CalledPartyNumber);
        ch.StConnectionState = boundedText(r.ConnectionState, 30);
        ch.StReason = r.Reason;
        if (alert >= 0) {
            ch.AlertOnline = alert;
            ch.CallConfig = q.config;
        }
        ch.fktCallback();
        break;
    }
    case CTI_STATUS_DTMF:
        ch.StDtmfChar = r.DtmfChar;
        ch.DtmfCallback();
        break;
    default:
        applyDirect(ch, r);
        break;
    }
    return true;
}

// The records still queued at the end are handled, so that every call that
// rang reaches the call log (bounded: the worker may still be adding).
void handleQueued()
{
    QElapsedTimer t;
    t.start();
    while (QueuePending() > 0 && t.elapsed() < 3000) {
        if (g_busy.load())
            QThread::msleep(5);
        else
            handleOne();
    }
}

} // namespace

bool CtiHandleWaiting()
{
    mirla::calls::engine::AssertEngine();
    for (;;) {
        if (g_busy.load())
            return false;
        if (!handleOne())
            return true;
    }
}

void CtiProcessCallbackQueue()
{
    if (g_busy.load())
        return;
    if (!handleOne())
        ExchangeStep();
}

std::int32_t CtiInit()
{
    using mirla::calls::clsCti;
    auto& channels = mirla::calls::Channels();
    channels.clear();
    channels.push_back(std::make_unique<clsCti>());
    clsCti& c = *channels.front();
    const std::shared_ptr<const ProgramSettings> published = CallSettings();
    const ProgramSettings& s = *published;
    const std::int32_t block =
        mirla::ini::readInt(s.SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), 256);
    c.MaxNumBChan = 1;
    c.MaxNumB3DataBlocks = 7;
    c.MaxB3DataBlockSize = block;
    c.MsgBufSize = 2048;
    c.Listen = 1;
    c.CipMask = 65552;
    c.Alert = 0;
    c.ProtocolFile = s.ProgramFolder + QStringLiteral("Ctilog.txt");
    c.CalledPartyNumber.clear();
    c.B1Protocol = 1;
    c.B2Protocol = 1;
    c.B3Protocol = 0;
    c.CallingPartyNumber.clear();
    c.Service = 65552;
    c.InFile.clear();
    c.OutFile.clear();
    c.DtmfRecognition = 0;
    c.RejectValue = 0;
    c.CalledNumPlanId = 0x80;
    c.CallingNumPlanId = 0;
    c.NumScreening = 0x80;
    c.DebugLevel = s.ErrorLog;
    c.MAXNUMOFBUFFER_PLAY = 100;
    c.BUFFER_SIZE_PLAY = 2 * block;
    c.MAXNUMOFBUFFER_REC = 10;
    c.BUFFER_SIZE_REC = 2 * block;
    c.DevId_Play = modDuoSound::CallSound()->OutDevice;
    c.DevId_Rec = modDuoSound::CallSound()->InDevice;
    c.Set_m_nexo_Config();
    c.Set_m_DuoWave_Config();
    mirla::calls::detail::g_channel0 = &c;
    g_followed = 0;
    {
        std::lock_guard<std::mutex> l(g_queueLock);
        g_read = g_write = g_pending = 0;
    }

    // The line's sound must not stutter behind the desktop's work.
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        Log_Modul::WriteLog(
            kDebug, QStringLiteral("CtiInit: priority not raised: ") + QString::fromLocal8Bit(std::strerror(errno)));

    const std::int32_t r = mirla::calls::cti().cti_Init();
    if (r > 0)
        return r;
    const QString line = QStringLiteral("CtiInit:Failed Reason: ") + QString::number(r);
    Log_Modul::WriteLog(kDebug, line);
    throw mirla::calls::FatalStart{line};
}

std::int32_t CtiRegister()
{
    clsCti* c = mirla::calls::Channel0();
    const std::int32_t r = c ? c->CtiRegister() : -1;
    if (r >= 0 || !c)
        return r;
    // Started before the exchange is up (at login, before the network or
    // the CAPI server): the program runs and registers once it answers.
    Log_Modul::WriteLog(kDebug, QStringLiteral("CtiRegister: Failed Channel 0 Err: ") + QString::number(r));
    RegisterLater(r);
    return r;
}

std::int32_t CtiExit()
{
    StopReconnecting();
    if (clsCti* ch = mirla::calls::Channel0()) {
        // The call in progress is written as a hang-up writes it, before the
        // library ends it.
        handleQueued();
        ch->EndCallInProgress(0);
        mirla::calls::journal::Note();
    }
    const std::int32_t r = mirla::calls::cti().cti_Exit();
    if (r < 0)
        Log_Modul::WriteLog(kDebug, QStringLiteral("cti_Exit: Failed, Reason: ") + QString::number(r));
    mirla::calls::detail::g_channel0 = nullptr;
    mirla::calls::Channels().clear();
    g_followed = 0;
    // A registration that stopped receiving while the library ended is no loss.
    StopReconnecting();
    std::lock_guard<std::mutex> l(g_queueLock);
    g_read = g_write = g_pending = 0;
    return r;
}

} // namespace modCti
