#include "currentcall.h"

#include "calljournal.h"
#include "clscti.h"
#include "modcti.h"
#include "modduosound.h"
#include "runactions.h"

#include "common/codec.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "config/clsconfig.h"
#include "config/colconfig.h"

#include <QTime>

#include <algorithm>
#include <exception>

namespace mirla::calls {

CurrentCallRecord& CurrentCall()
{
    static CurrentCallRecord call;
    return call;
}

QString& CurrentNumber()
{
    static QString number;
    return number;
}

namespace {
const CallRecordData* g_recordOf = nullptr;
} // namespace

CallRecordData CallForRecord()
{
    if (g_recordOf)
        return *g_recordOf;
    const CurrentCallRecord& c = CurrentCall();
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

QString durationSince(qint64 startMillis)
{
    return DurationText((mirla::monotonicClock().millis() - startMillis) / 1000);
}

void message(const QString& what, int code)
{
    mirla::prompt().message(what + QLatin1Char(' ') + QString::number(code), mirla::PromptButtons::Ok);
}

static_assert(kDialLengthMax == int(sizeof(IcaConfig::CalledPartyNumber)) - 1,
              "the number to dial fills the record's field");

// A number the line cannot take whole is told, with what would have gone to
// the line, and not dialled.
bool fitsTheLine(const QString& line)
{
    if (mirla::codec::toAnsi(line).size() <= kDialLengthMax)
        return true;
    mirla::prompt().message(lang(1450) + QLatin1Char('\n') + line, mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Exclamation);
    return false;
}

bool tapiInUse()
{
    auto* link = mirla::Services().phoneLink;
    return link && link->tapiAvailable() && Settings().USETAPI == 1;
}

} // namespace

void SetStatusWindow(mirla::calls::CallStatusWindow* window) { g_window = window; }
mirla::calls::CallStatusWindow* StatusWindow() { return g_window; }

double Now() { return mirla::DaysFromDateTime(mirla::clock().now()); }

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
    auto& call = CurrentCall();
    const std::int16_t state = call.CallState.load();
    if (flags & 1) {
        step([&] { RunActions(state, 0, QString()); });
        if (auto* w = g_window) {
            QString text;
            bool answer = false, answerAb = false, dial = true, hangup = true, dialEnabled = true;
            switch (state) {
            case 0:
                text = call.LastReasonText;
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
                step([&] { Num_module::LastUsedPut(call.Number); });
            }
        }
    }
    ShowCallInfo(flags);
}

void ShowCallInfo(std::int16_t flags)
{
    auto& call = CurrentCall();
    auto* w = g_window;
    if (flags & 2) {
        step([&] {
            QString text1, text2;
            if (auto* mw = mirla::Services().mainWindow)
                mw->formatNumber(call.Number, QStringLiteral("0<AREA> <NUMBER>"), text1, text2);
            if (w)
                w->lblOrt(text2.isEmpty() ? text1 : text2, text1);
        });
        step([&] { Num_module::LastUsedAdd(call.Number); });
        step([&] {
            QString tip;
            const QString name = Num_module::NameForNumberEx(call.Number, 1, tip);
            if (w)
                w->lblName(name, tip);
        });
        step([&] { mirla::calls::CurrentNumber() = Num_module::AddAreaCode(call.Number); });
    }
    if (call.CallState.load() != 0 && w) {
        if (flags & 2) {
            step([&] {
                QString number = call.Number;
                if (auto* mw = mirla::Services().mainWindow) {
                    QString description;
                    number = mw->stripProvider(call.Number, description);
                }
                w->txtNumber(number);
            });
            step([&] { w->DDENummer(call.Number); });
        }
        if (flags & 4) {
            step([&] {
                if (Configs)
                    w->lblMSN(Configs->trlMSNName(call.MSN, false));
            });
        }
    }
    if (w && (flags & 8))
        step([&] { w->lblDauer(call.Duration); });
    if (w && (flags & 16))
        step([&] { w->lblGebühren(call.Charge); });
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
        if (g_window)
            step([&] { g_window->lblDauer(call.Duration); });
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
    call.StartMillis = mirla::monotonicClock().millis();
}

void ResetCallInfo()
{
    auto& call = CurrentCall();
    call.MSN.clear();
    call.Number.clear();
    call.Charge.clear();
    call.Duration.clear();
    call.CallState = 0;
    call.Direction = 0;
    call.StartTime = Now();
    call.StartMillis = mirla::monotonicClock().millis();
}

std::int32_t SaveCallRecord()
{
    const std::int32_t r = mirla::calls::journal::Record();
    if (CurrentCall().Direction == 1)
        if (auto* mw = mirla::Services().mainWindow)
            mw->refreshCallList();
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

bool Dial(const QString& input)
{
    QString number = input.trimmed().toUpper();
    number.remove(QLatin1Char('-'));
    number.remove(QLatin1Char('/'));
    // Nothing to dial (Enter on an empty box, a row without a number): no
    // call is placed, logged or shown, and a call that is up stays as it is.
    if (number.trimmed().isEmpty())
        return false;
    if (CallUp()) {
        TellDialFailed(kLineInUse);
        return false;
    }
    const QString typed = number;
    if (auto* mw = mirla::Services().mainWindow)
        number = mw->applyProvider(number);
    const QString line = Num_module::PbxOutgoing(number, 1);
    if (!fitsTheLine(line))
        return false;
    Num_module::LastUsedAdd(typed);
    ResetCallInfo();
    auto& call = CurrentCall();
    call.Number = number.trimmed();
    call.StartTime = Now();
    call.StartMillis = mirla::monotonicClock().millis();

    mirla::calls::clsCti* ch = mirla::calls::Channel0();
    std::int32_t r = -1;
    if (ch) {
        ch->CalledPartyNumber = line;
        int row = Settings().DialMSN;
        if (row < 1 || row > 5)
            row = 1;
        ch->CallingPartyNumber = (Configs && Configs->Count() >= 1) ? Configs->Item(1)->strMSN(row) : QString();
        ch->Set_m_nexo_Config();
        ch->CtiIcaSetConfig();
        modCti::BeginPlacing();
        r = ch->CtiConnect();
    }
    if (r < 0) {
        modCti::EndPlacing();
        TellDialFailed(r);
    }
    ShowCallInfo(-1);
    return r >= 0;
}

void HangUp()
{
    if (tapiInUse()) {
        mirla::Services().phoneLink->tapiHangup();
        return;
    }
    mirla::calls::clsCti* ch = mirla::calls::Channel0();
    const std::int32_t r = ch ? ch->CtiDisconnect() : -1;
    if (r < 0)
        message(QStringLiteral("Err: CtiDisconnect"), r);
}

void AnswerCall()
{
    if (tapiInUse()) {
        mirla::Services().phoneLink->tapiAnswer();
        return;
    }
    mirla::calls::clsCti* ch = mirla::calls::Channel0();
    // The answering machine must not take a call the user has answered.
    if (ch)
        ch->AnsweredAtPC = true;
    const auto r = static_cast<std::int16_t>(ch ? ch->CtiAnswerCall(ch->StPlci) : -1);
    if (r < 0)
        message(QStringLiteral("Err: CtiAnswerCall"), r);
}

void AnswerCallAB()
{
    if (mirla::calls::clsCti* ch = mirla::calls::Channel0())
        ch->CtiABÜbernahme();
}

} // namespace Zadad30
