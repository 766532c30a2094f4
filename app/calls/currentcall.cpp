#include "currentcall.h"

#include "callengine.h"
#include "calljournal.h"
#include "clscti.h"
#include "modcti.h"
#include "modduosound.h"
#include "runactions.h"

#include "common/codec.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/uithread.h"
#include "config/clsconfig.h"
#include "config/colconfig.h"
#include "config/configview.h"

#include <QTime>

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace mirla::calls {

CurrentCallRecord& CurrentCall()
{
    static CurrentCallRecord call;
    return call;
}

void NewCallId()
{
    auto& call = CurrentCall();
    ++call.CallId;
    call.Over = false;
}

QString& CurrentNumber()
{
    static QString number;
    return number;
}

namespace {
const CallRecordData* g_recordOf = nullptr;
} // namespace

CallRecordData CallForRecord() { return g_recordOf ? *g_recordOf : RecordFieldsOf(CurrentCall()); }

CallRecordData RecordFieldsOf(const CurrentCallRecord& c)
{
    CallRecordData call;
    call.number = c.Number;
    call.msn = c.MSN;
    call.state = c.CallState.load();
    call.direction = c.Direction;
    call.charge = c.Charge;
    call.duration = c.Duration;
    call.recordingFile = c.RecordingFile;
    return call;
}

RecordOf::RecordOf(const CallRecordData& call) : before_(g_recordOf) { g_recordOf = &call; }

RecordOf::~RecordOf() { g_recordOf = before_; }

} // namespace mirla::calls

namespace Zadad30 {
namespace {
mirla::calls::CallView& shownView();
} // namespace
} // namespace Zadad30

namespace mirla::calls {
const CallView& LastView() { return Zadad30::shownView(); }
} // namespace mirla::calls

namespace Zadad30 {
namespace {

using mirla::calls::CurrentCall;

mirla::calls::CallStatusWindow* g_window = nullptr;

// Display steps ignore their own failures and go on with the next.
template <typename F> void step(F&& f)
{
    try {
        f();
    } catch (const std::exception&) { }
}

QString lang(int id) { return modLanguage::GetLangString(id); }

QString durationSince(qint64 startMillis) { return DurationText((NowMillis() - startMillis) / 1000); }

// A request's failure: a box for the user who asked; from the engine it is
// shown by the user-interface thread, so the engine never waits for it, and
// as a notice for a command of another program (DDE), which nobody clicks.
void message(const QString& what, int code)
{
    const QString text = what + QLatin1Char(' ') + QString::number(code);
    if (!mirla::ui::OnUiThread() && mirla::NoticesOnlyActive()) {
        mirla::prompt().message(text, mirla::PromptButtons::Ok);
        return;
    }
    // A box: a step of the windows' thread, never run inside another's box.
    mirla::ui::Post([text] { mirla::prompt().message(text, mirla::PromptButtons::Ok); });
}

static_assert(kDialLengthMax == int(sizeof(IcaConfig::CalledPartyNumber)) - 1,
              "the number to dial fills the record's field");

// A number the line cannot take whole is told, with what would have gone to
// the line, and not dialled.
bool fitsTheLine(const QString& line)
{
    if (mirla::codec::toAnsi(line).size() <= kDialLengthMax)
        return true;
    // Off the windows' thread (the engine) the prompt opens no box: the
    // text is logged at once and shown in the message window.
    mirla::prompt().message(lang(1450) + QLatin1Char('\n') + line, mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Exclamation);
    return false;
}

thread_local bool t_recordTime = false;
thread_local double t_recordDay = 0;
thread_local qint64 t_recordMillis = 0;

// The call as the windows last got it.
mirla::calls::CallView& shownView()
{
    static mirla::calls::CallView view;
    return view;
}

// The request of a window names the call the window showed in progress; the
// engine refuses it when that call is over. A window that showed no call in
// progress (none since the start, or the last one shown as ended) names none.
void request(const QString& what, std::function<void()> work)
{
    const mirla::calls::CallView& shown = shownView();
    mirla::calls::engine::Request(shown.state != 0 ? shown.callId : 0, what, std::move(work));
}

void showView(const mirla::calls::CallView& call, std::int16_t flags);

bool tapiInUse()
{
    auto* link = mirla::Services().phoneLink;
    return link && link->tapiAvailable() && CallSettings()->USETAPI == 1;
}

} // namespace

void SetStatusWindow(mirla::calls::CallStatusWindow* window) { g_window = window; }
mirla::calls::CallStatusWindow* StatusWindow() { return g_window; }

double Now() { return t_recordTime ? t_recordDay : mirla::DaysFromDateTime(mirla::clock().now()); }

qint64 NowMillis() { return t_recordTime ? t_recordMillis : mirla::monotonicClock().millis(); }

RecordTime::RecordTime(double day, qint64 millis) : active_(t_recordTime), day_(t_recordDay), millis_(t_recordMillis)
{
    t_recordTime = true;
    t_recordDay = day;
    t_recordMillis = millis;
}

RecordTime::~RecordTime()
{
    t_recordDay = day_;
    t_recordMillis = millis_;
    t_recordTime = active_;
}

QString DurationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return mirla::formats().longTime(QTime(0, 0).addSecs(static_cast<int>(seconds % 86400)));
}

void TakeDuration()
{
    auto& call = CurrentCall();
    if (call.StartTime != 0)
        call.Duration = durationSince(call.StartMillis);
}

void ShowCallState(std::int16_t flags)
{
    if (flags & 1)
        step([&] { RunActions(CurrentCall().CallState.load(), 0, QString()); });
    ShowCallInfo(flags);
}

namespace {

// The views of the call handed to the windows and not shown yet, oldest
// first, each with the number of its hand-over.
struct PendingView {
    mirla::calls::CallView view;
    std::int16_t flags = 0;
    std::uint64_t id = 0;
};
std::mutex g_pendingViewsLock;
std::deque<PendingView> g_pendingViews;
std::uint64_t g_lastViewId = 0;

// The view handed over as number id, when it is still to be shown; views
// before it whose hand-over was dropped (the windows ended) go.
std::optional<PendingView> takeView(std::uint64_t id)
{
    std::lock_guard<std::mutex> l(g_pendingViewsLock);
    while (!g_pendingViews.empty() && g_pendingViews.front().id < id)
        g_pendingViews.pop_front();
    if (g_pendingViews.empty() || g_pendingViews.front().id != id)
        return std::nullopt;
    PendingView v = std::move(g_pendingViews.front());
    g_pendingViews.pop_front();
    return v;
}

} // namespace

void ShowCallInfo(std::int16_t flags)
{
    // The windows get the call as a value; they show it whenever their thread
    // runs, also while one of its boxes stands.
    mirla::calls::CallView view = mirla::calls::ViewOfCall();
    // The view's number goes into "New entries" when no book knows it: noted
    // first, so that neither a held windows' thread nor the run's end loses
    // the caller.
    if (flags & 2)
        mirla::calls::journal::NoteNewCaller(view.callId, view.number);
    if (mirla::ui::OnUiThread()) {
        showView(view, flags);
        return;
    }
    // A view of the same call in the same state that waits already takes the
    // newer values and flags in place of a second hand-over: a box that
    // stands an hour does not pile up an hour of duration updates.
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> l(g_pendingViewsLock);
        if (!g_pendingViews.empty()) {
            PendingView& last = g_pendingViews.back();
            if (last.view.callId == view.callId && last.view.state == view.state && last.view.number == view.number &&
                last.view.msn == view.msn) {
                last.view = std::move(view);
                last.flags = static_cast<std::int16_t>(last.flags | flags);
                return;
            }
        }
        id = ++g_lastViewId;
        g_pendingViews.push_back(PendingView{std::move(view), flags, id});
    }
    mirla::ui::PostView([id] {
        if (const std::optional<PendingView> shown = takeView(id))
            showView(shown->view, shown->flags);
    });
}

void UpdateDuration()
{
    auto& call = CurrentCall();
    switch (call.CallState.load()) {
    case 0:
    case 6:
    case 134:
        RestartCallTime();
        break;
    case 16:
    case 144:
        call.Duration = durationSince(call.StartMillis);
        ShowCallInfo(8);
        break;
    default:
        break;
    }
}

void RestartCallTime()
{
    auto& call = CurrentCall();
    call.Duration = mirla::formats().longTime(QTime(0, 0));
    call.StartTime = Now();
    call.StartMillis = NowMillis();
}

void ResetCallInfo()
{
    auto& call = CurrentCall();
    // Whatever call there was has ended.
    call.Over = true;
    call.MSN.clear();
    call.Number.clear();
    call.Charge.clear();
    call.Duration.clear();
    call.CallState = 0;
    modCti::SetLinkCallUp(false);
    call.Direction = 0;
    call.StartTime = Now();
    call.StartMillis = NowMillis();
}

std::int32_t SaveCallRecord()
{
    const std::int32_t r = mirla::calls::journal::Record();
    if (CurrentCall().Direction == 1)
        mirla::ui::PostView([] {
            if (auto* mw = mirla::Services().mainWindow)
                mw->refreshCallList();
        });
    return r;
}

QString FormatDuration(const QString& text)
{
    const QString digits = (QStringLiteral("0000") + Twixapi2::MakeNumeric(text)).right(4);
    return digits.left(2) + QLatin1Char(':') + digits.right(2);
}

QString FormatCharge(const QString& text)
{
    QString digits = Twixapi2::MakeNumeric(text);
    if (digits.size() < 3)
        digits = (QStringLiteral("000") + digits).right(3);
    return digits.left(digits.size() - 2) + QLatin1Char('.') + digits.right(2);
}

bool CallUp()
{
    if (CurrentCall().CallState.load() != 0 || modCti::FollowedPlci() != 0)
        return true;
    const mirla::calls::clsCti* ch = mirla::calls::Channel0();
    return ch && ch->ABState.load() != 0;
}

void TellDialFailed(std::int32_t code) { message(QStringLiteral("Err: CtiConnect"), code); }

namespace {

// Places the call (engine): the number as it goes to the line.
bool placeCall(const QString& number)
{
    if (CallUp()) {
        TellDialFailed(kLineInUse);
        return false;
    }
    ResetCallInfo();
    mirla::calls::NewCallId();
    auto& call = CurrentCall();
    call.Number = number.trimmed();
    call.StartTime = Now();
    call.StartMillis = NowMillis();

    const QString line = Num_module::PbxOutgoing(number, 1);
    mirla::calls::clsCti* ch = mirla::calls::Channel0();
    std::int32_t r = -1;
    if (ch) {
        ch->CalledPartyNumber = line;
        int row = CallSettings()->DialMSN;
        if (row < 1 || row > 5)
            row = 1;
        const auto first = mirla::config::Config1();
        ch->CallingPartyNumber = first ? first->row(row).msn : QString();
        ch->Set_m_nexo_Config();
        ch->CtiIcaSetConfig();
        modCti::BeginPlacing();
        r = ch->CtiConnect();
    }
    if (r < 0) {
        modCti::EndPlacing();
        // Never placed: nothing may name it any more.
        call.Over = true;
        TellDialFailed(r);
    }
    ShowCallInfo(-1);
    return r >= 0;
}

// The windows' half of a dial: the chosen carrier in front. A number the
// line cannot take whole is told and refused; a number that goes is put into
// the last-used list as it was given.
std::optional<QString> prepareDial(const QString& number)
{
    QString withCarrier = number;
    if (auto* mw = mirla::Services().mainWindow)
        withCarrier = mw->applyProvider(number);
    if (!fitsTheLine(Num_module::PbxOutgoing(withCarrier, 1)))
        return std::nullopt;
    Num_module::LastUsedAdd(number);
    return withCarrier;
}

// A dial asks the windows for the carrier at most this long.
constexpr int kCarrierBoundMs = 1000;

} // namespace

namespace {

// The number as the user gave it, without blanks, "-" and "/"; nothing when
// there is nothing to dial.
std::optional<QString> dialable(const QString& input)
{
    QString number = input.trimmed().toUpper();
    number.remove(QLatin1Char('-'));
    number.remove(QLatin1Char('/'));
    if (number.trimmed().isEmpty())
        return std::nullopt;
    return number;
}

} // namespace

bool Dial(const QString& input)
{
    // Nothing to dial (Enter on an empty box, a row without a number): no
    // call is placed, logged or shown, and a call that is up stays as it is.
    const std::optional<QString> number = dialable(input);
    if (!number)
        return false;
    if (CallUp()) {
        TellDialFailed(kLineInUse);
        return false;
    }
    // A window's dial: the engine places it; a failure is told by a box.
    const std::optional<QString> prepared = prepareDial(*number);
    if (!prepared)
        return false;
    if (mirla::calls::engine::OnEngineThread())
        return placeCall(*prepared);
    mirla::calls::engine::Post([line = *prepared] { placeCall(line); });
    return true;
}

void DialLater(const QString& input, std::function<void(bool)> placed)
{
    const std::optional<QString> number = dialable(input);
    if (!number) {
        placed(false);
        return;
    }
    if (CallUp()) {
        TellDialFailed(kLineInUse);
        placed(false);
        return;
    }
    // The carrier is the windows' choice, asked without waiting; without
    // an answer within the bound the number goes as it was given. What the
    // dial tells stays a notice, as it was when the command came.
    const bool notices = mirla::NoticesOnlyActive();
    mirla::ui::AskLater<QString>(
        QStringLiteral("for the carrier of a dial"),
        [number = *number, notices] {
            std::optional<mirla::NoticesOnly> told;
            if (notices)
                told.emplace();
            auto* mw = mirla::Services().mainWindow;
            return mw ? mw->applyProvider(number) : number;
        },
        kCarrierBoundMs,
        [number = *number, notices, placed = std::move(placed)](std::optional<QString> withCarrier) {
            std::optional<mirla::NoticesOnly> told;
            if (notices)
                told.emplace();
            if (!withCarrier)
                Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                    QStringLiteral("Dial: the windows did not answer, dialled without a carrier"));
            const QString line = withCarrier ? *withCarrier : number;
            if (!fitsTheLine(Num_module::PbxOutgoing(line, 1))) {
                placed(false);
                return;
            }
            mirla::ui::PostView([number] { Num_module::LastUsedAdd(number); });
            placed(placeCall(line));
        },
        [](std::function<void()> back) { return mirla::calls::engine::Post(std::move(back)); });
}

void HangUp()
{
    if (tapiInUse()) {
        mirla::Services().phoneLink->tapiHangup();
        return;
    }
    request(QStringLiteral("hang-up"), [] {
        mirla::calls::clsCti* ch = mirla::calls::Channel0();
        const std::int32_t r = ch ? ch->CtiDisconnect() : -1;
        if (r < 0)
            message(QStringLiteral("Err: CtiDisconnect"), r);
    });
}

void AnswerCall()
{
    if (tapiInUse()) {
        mirla::Services().phoneLink->tapiAnswer();
        return;
    }
    request(QStringLiteral("answer"), [] {
        mirla::calls::clsCti* ch = mirla::calls::Channel0();
        // The answering machine must not take a call the user has answered.
        if (ch)
            ch->AnsweredAtPC = true;
        const auto r = static_cast<std::int16_t>(ch ? ch->CtiAnswerCall(ch->StPlci) : -1);
        if (r < 0)
            message(QStringLiteral("Err: CtiAnswerCall"), r);
    });
}

void AnswerCallAB()
{
    request(QStringLiteral("take-over"), [] {
        if (mirla::calls::clsCti* ch = mirla::calls::Channel0())
            ch->CtiABÜbernahme();
    });
}

void ListenIn(bool on)
{
    request(QStringLiteral("listen-in"), [on] {
        if (mirla::calls::clsCti* ch = mirla::calls::Channel0())
            ch->ABMithören(on);
    });
}

namespace {

// The display of a call (user-interface thread).
void showView(const mirla::calls::CallView& call, std::int16_t flags)
{
    mirla::ui::AssertUi();
    shownView() = call;
    const std::int16_t state = call.state;
    if (flags & 1) {
        if (auto* w = g_window) {
            QString text;
            bool answer = false, answerAb = false, dial = true, hangup = true, dialEnabled = true;
            switch (state) {
            case 0:
                text = call.lastReason;
                hangup = false;
                break;
            case 6:
                text = lang(626) + QLatin1Char(' ') + lang(629);
                break;
            case 16:
                text = lang(624) + QLatin1Char(' ') + lang(629);
                dialEnabled = false;
                break;
            case 134:
                text = lang(626) + QLatin1Char(' ') + lang(630);
                answer = true;
                dial = false;
                break;
            case 135:
                text = lang(631) + QLatin1Char(' ') + lang(630);
                answerAb = true;
                dial = false;
                break;
            case 144:
                text = lang(624) + QLatin1Char(' ') + lang(630);
                dialEnabled = false;
                break;
            default:
                text = lang(620);
                break;
            }
            step([&] { w->lblStatus(text); });
            step([&] {
                w->setButtonVisible(QStringLiteral("ANSWER"), answer);
                w->setButtonVisible(QStringLiteral("ANSWERAB"), answerAb);
                w->setButtonVisible(QStringLiteral("DIAL"), dial);
                w->setButtonEnabled(QStringLiteral("HANGUP"), hangup);
                w->setButtonEnabled(QStringLiteral("DIAL"), dialEnabled);
            });
            if (state == 134 || state == 135) {
                step([&] { w->Timer_checker(true); });
                step([&] { Num_module::LastUsedPut(call.number); });
            }
        }
    }
    auto* w = g_window;
    if (flags & 2) {
        step([&] {
            QString text1, text2;
            if (auto* mw = mirla::Services().mainWindow)
                mw->formatNumber(call.number, QStringLiteral("0<AREA> <NUMBER>"), text1, text2);
            if (w)
                w->lblOrt(text2.isEmpty() ? text1 : text2, text1);
        });
        step([&] { Num_module::LastUsedAdd(call.number); });
        step([&] {
            QString tip;
            const QString name = Num_module::NameForNumberEx(call.number, 1, tip);
            if (w)
                w->lblName(name, tip);
        });
        step([&] { mirla::calls::CurrentNumber() = Num_module::AddAreaCode(call.number); });
    }
    if (call.state != 0 && w) {
        if (flags & 2) {
            step([&] {
                QString number = call.number;
                if (auto* mw = mirla::Services().mainWindow) {
                    QString description;
                    number = mw->stripProvider(call.number, description);
                }
                w->txtNumber(number);
            });
            step([&] { w->DDENummer(call.number); });
        }
        if (flags & 4) {
            step([&] {
                if (Configs)
                    w->lblMSN(Configs->trlMSNName(call.msn, false));
            });
        }
    }
    if (w && (flags & 8))
        step([&] { w->lblDauer(call.duration); });
    if (w && (flags & 16))
        step([&] { w->lblGebühren(call.charge); });
}

} // namespace

} // namespace Zadad30
