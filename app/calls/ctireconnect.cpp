#include "ctireconnect.h"

#include "clscti.h"
#include "modcti.h"

#include "common/formatservice.h"
#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/uithread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

namespace modCti {
namespace {

using mirla::calls::clsCti;

constexpr qint64 kFirstPauseMs = 1000;
constexpr qint64 kLongestPauseMs = 30000;
// The clearing reason the call in progress ends with: the line is gone.
constexpr std::int32_t kLineLost = 0x3301;

const QString kDebug = QStringLiteral("debug.txt");
// The user is told once that the exchange cannot be reached at start.
constexpr int kNotReachable = 1321;

std::atomic<bool> g_reported{false};
std::atomic<std::int32_t> g_code{0};

// Read by the status bar.
std::atomic<bool> g_lost{false};
qint64 g_pauseMs = kFirstPauseMs;
qint64 g_nextMs = 0;
// The registration that was lost, released by the next attempt (-1: none).
std::int32_t g_oldId = -1;

// One release-and-register on its own thread.
struct Attempt {
    std::thread thread;
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    // A program ended without StopReconnecting (exit() under it) waits for
    // the attempt, which cti bounds, rather than end with std::terminate.
    ~Attempt()
    {
        if (thread.joinable())
            thread.join();
    }
};
std::unique_ptr<Attempt> g_attempt;

qint64 nowMs() { return mirla::monotonicClock().millis(); }

// The status bar shows the exchange lost or back (user-interface thread).
void showStatus()
{
    mirla::ui::PostView([] {
        if (auto* mw = mirla::Services().mainWindow)
            mw->setStatus();
    });
}

void startAttempt(clsCti& ch)
{
    // The records as the channel would register them now (listening, no call).
    ch.Set_m_nexo_Config();
    ch.Set_m_DuoWave_Config();
    const IcaConfig ica = ch.icaConfig();
    const SndConfig snd = ch.sndConfig();
    const std::int32_t old = std::exchange(g_oldId, -1);
    auto a = std::make_unique<Attempt>();
    Attempt* attempt = a.get();
    attempt->thread = std::thread([attempt, &ch, ica, snd, old] {
        try {
            if (old >= 0)
                mirla::calls::cti().cti_Release(old);
            attempt->result = ch.RegisterWith(ica, snd);
        } catch (...) {
            attempt->result = -1;
        }
        attempt->done = true;
    });
    g_attempt = std::move(a);
}

// An attempt to register failed: the next follows after a pause that grows.
void failedAttempt(const QString& what, std::int32_t result)
{
    Log_Modul::WriteLog(kDebug,
                        what + QString::number(result) + QStringLiteral(", next attempt in ") +
                            QString::number(g_pauseMs / 1000) + QStringLiteral(" s"));
    g_nextMs = nowMs() + g_pauseMs;
    g_pauseMs = std::min(2 * g_pauseMs, kLongestPauseMs);
}

// The loss, once the records queued before it have been handled.
void lose(clsCti& ch)
{
    Log_Modul::WriteLog(kDebug,
                        QStringLiteral("CTI: connection to the exchange lost, error 0x") +
                            QString::number(g_code.load(), 16).toUpper());
    ch.EndCallInProgress(kLineLost);
    g_oldId = ch.m_CtiId.exchange(-1);
    g_pauseMs = kFirstPauseMs;
    g_nextMs = nowMs();
    if (!g_lost) {
        g_lost = true;
        showStatus();
    }
}

} // namespace

void NoteExchangeLost(std::int32_t capiCode)
{
    g_code = capiCode;
    g_reported = true;
}

void RegisterLater(std::int32_t result)
{
    g_oldId = -1;
    g_pauseMs = kFirstPauseMs;
    failedAttempt(QStringLiteral("CTI: registering at start failed: "), result);
    g_lost = true;
    showStatus();
    const QString text = modLanguage::GetLangString(kNotReachable);
    std::fprintf(stderr, "Mirla: %s\n", text.toLocal8Bit().constData());
    mirla::prompt().showMessageWindow(text);
}

bool ExchangeLost() { return g_lost.load(); }

void ExchangeStep()
{
    clsCti* ch = mirla::calls::Channel0();
    if (!ch)
        return;
    bool registered = false;
    if (g_attempt) {
        if (!g_attempt->done.load())
            return;
        g_attempt->thread.join();
        const std::int32_t result = g_attempt->result;
        g_attempt.reset();
        registered = result >= 0;
        if (!registered)
            failedAttempt(QStringLiteral("CTI: registering again failed: "), result);
    }
    // A loss reported meanwhile (also by the new registration) comes first,
    // once the records the worker queued before its report are handled: it
    // may have queued one after the queue step found the queue empty.
    if (g_reported.load()) {
        if (QueuePending() > 0)
            return;
        g_reported = false;
        lose(*ch);
        return;
    }
    if (registered) {
        g_lost = false;
        Log_Modul::WriteLog(kDebug, QStringLiteral("CTI: registered again, id ") + QString::number(ch->m_CtiId));
        showStatus();
        return;
    }
    if (g_lost && nowMs() >= g_nextMs)
        startAttempt(*ch);
}

void StopReconnecting()
{
    if (g_attempt) {
        g_attempt->thread.join();
        g_attempt.reset();
    }
    g_reported = false;
    g_lost = false;
    g_oldId = -1;
}

} // namespace modCti
