#include "runactions.h"

#include "callengine.h"
#include "currentcall.h"

#include "common/appendfile.h"
#include "common/codec.h"
#include "common/ddeclient.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/uithread.h"
#include "common/log.h"

#include <QFile>
#include <QObject>

#include <algorithm>
#include <cstdint>
#include <list>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mirla::calls {
namespace {

// Asks the windows' thread `question` and goes on; `answer` gets its
// answer back on the engine, or `otherwise` when none came within the bound
// (logged, naming `what`; the question is not asked any more).
template <typename T>
void askTheWindows(const QString& asked, const QString& what, std::function<T()> question, T otherwise,
                   std::function<void(T)> answer)
{
    mirla::ui::AskLater<T>(
        asked, std::move(question), kWindowBoundMs,
        [answer = std::move(answer), otherwise = std::move(otherwise), what](std::optional<T> result) {
            if (!result)
                Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                    QStringLiteral("Event action: the windows did not answer in time when asked ") +
                                        what + QStringLiteral("; taken as no window"));
            answer(result.value_or(otherwise));
        },
        [](std::function<void()> back) { return engine::Post(std::move(back)); });
}

class SystemPlatform final : public ActionPlatform {
public:
    std::function<bool(const QString&)> exists;
    std::function<QString(const QString&)> close;

    QString startProgram(const QString& program, const QStringList& arguments) override
    {
        if (program.isEmpty())
            return QStringLiteral("No program to start");
        const QString text = basCommon::StartDetached(program, arguments);
        return text.isEmpty() ? text : QStringLiteral("Cannot start ") + program + QStringLiteral(": ") + text;
    }
    // The window functions talk to the display, which only the windows'
    // thread does: the engine asks it and goes on; no answer within the
    // bound counts as no window, logged, and the question is not asked any
    // more.
    void windowExists(const QString& title, std::function<void(bool)> answer) override
    {
        if (!exists) {
            answer(false);
            return;
        }
        askTheWindows<bool>(
            QStringLiteral("whether the window '%1' exists").arg(title), QStringLiteral("whether a window exists"),
            [look = exists, title] { return look(title); }, false, std::move(answer));
    }
    void closeWindowByTitle(const QString& title, std::function<void(const QString&)> answer) override
    {
        const QString notFound = QStringLiteral("Fenster nicht gefunden");
        if (!close) {
            answer(notFound);
            return;
        }
        askTheWindows<QString>(
            QStringLiteral("to close the window '%1'").arg(title), QStringLiteral("to close a window"),
            [shut = close, title] { return shut(title); }, notFound, std::move(answer));
    }
    void ddeExecute(const QString& serviceTopic, const QString& command, DdeDone done) override
    {
        mirla::dde::SendLater(serviceTopic, command, std::move(done));
    }
    void ddePoke(const QString& serviceTopic, const QString& item, const QString& text, DdeDone done) override
    {
        mirla::dde::SendLater(serviceTopic, mirla::dde::PokeLine(item, text), std::move(done));
    }
    void endConversations() override { mirla::dde::EndConversations(); }
};

SystemPlatform& systemPlatform()
{
    static SystemPlatform platform;
    return platform;
}

ActionPlatform*& currentPlatform()
{
    static ActionPlatform* platform = nullptr;
    return platform;
}

ActionPlatform& platform()
{
    ActionPlatform* p = currentPlatform();
    return p ? *p : systemPlatform();
}

QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// One call of RunActions: the errors its actions met, and who waits for them.
struct Run {
    QString result;
    Zadad30::ActionsDone done;
    int running = 0; // actions not yet ended
};

void fail(Run& run, const QString& error)
{
    if (!error.isEmpty())
        run.result += error + QStringLiteral("\r\n");
}

// Runs body; what it throws becomes an error of the run.
template <typename Body> void step(Run& run, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        fail(run, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(run, QStringLiteral("Unknown error"));
    }
}

void finish(Run& run)
{
    if (Zadad30::ActionsDone done = std::exchange(run.done, {}))
        done(run.result.isEmpty() ? QStringLiteral("Command OK") : run.result);
}

// An action waiting for its turn, its texts taken when its event came.
struct Pending {
    std::shared_ptr<Run> run;
    std::int16_t typ = 0;
    QString kind;
    QString stored; // the stored first parameter: kind 2 closes by it
    QString command, command2, command3;
    QString program; // kinds 0 and 1
    QStringList arguments;
    qint64 due = 0; // monotonic ms by which it must have started; 0: not counted yet
};

// Every action not yet ended, in the order their events came and in table
// order within one. Each waits only for the earlier actions (of its run and
// of earlier runs) that address what it addresses, its lane: a window action
// (kinds 0 to 2) for those to the same window or, without a title, the same
// program, so that their table order holds ("start P unless its window is
// there", then "close that window"); the commands to one program (one
// "service|topic") for each other, for a command may depend on an earlier one
// and DDE speaks one command at a time per conversation. A command also waits
// for the actions before it in its own run ("start P, then send P a command"
// sends the command to a P that runs). A window action never waits for a
// command: a program that does not answer holds no start and no close. Each
// action ends within its own bound (the windows' answer, the conversation's
// time-outs), so every wait is bounded too.
struct Queued {
    std::uint64_t id = 0;
    Pending p;
    QString lane;
    bool started = false;
    // Whether its answer has come (the end tells it instead).
    std::shared_ptr<bool> answered;
};

bool isWindowAction(const Pending& p) { return p.typ <= 2; }

// What an action addresses: the window it looks for or closes by its title,
// else the program it starts; for a command the program's "service|topic".
// Each kind of name behind a first character of its own.
QString laneOf(const Pending& p)
{
    if (p.typ == 2)
        return QLatin1Char('w') + p.stored;
    if (isWindowAction(p))
        return p.command2.isEmpty() ? QLatin1Char('p') + p.program : QLatin1Char('w') + p.command2;
    return QLatin1Char('d') + p.command;
}

std::list<Queued>& queued()
{
    static std::list<Queued> all;
    return all;
}

std::uint64_t nextId()
{
    static std::uint64_t id = 0;
    return ++id;
}

std::list<Queued>::iterator findQueued(std::uint64_t id)
{
    auto& all = queued();
    return std::find_if(all.begin(), all.end(), [id](const Queued& q) { return q.id == id; });
}

// Whether an earlier action of its run holds it: only a command waits for
// those. Once none does, its own time to start counts.
bool heldByItsRun(std::list<Queued>::const_iterator it)
{
    if (isWindowAction(it->p))
        return false;
    const auto& all = queued();
    return std::any_of(all.begin(), it, [&](const Queued& before) { return before.p.run == it->p.run; });
}

// Nothing before it holds it: none of its lane, and for a command no
// earlier action of its run.
bool nothingHolds(std::list<Queued>::const_iterator it)
{
    const auto& all = queued();
    return !heldByItsRun(it) &&
        std::none_of(all.begin(), it, [&](const Queued& before) { return before.lane == it->lane; });
}

void ended(const Pending& p, const QString& error)
{
    fail(*p.run, error);
    if (--p.run->running == 0)
        finish(*p.run);
}

// The fields of an action's log line before the last, each followed by TAB.
QString logHead(const Pending& p)
{
    const QChar tab = QLatin1Char('\t');
    switch (p.typ) {
    case 2:
        // The stored title, placeholders and all.
        return p.kind + tab + quoted(p.stored) + tab;
    case 3:
    case 4:
        return p.kind + tab +
            quoted(p.command + QStringLiteral(" - ") + p.command2 + QStringLiteral(" - ") + p.command3) + tab;
    default:
        return p.kind + tab + quoted(p.command) + tab + quoted(p.command2) + tab;
    }
}

// An action that does not run: logged with the reason, told to its caller.
void notRun(const Pending& p, const QString& reason)
{
    step(*p.run, [&] { Zadad30::ActionLog(logHead(p) + reason); });
    ended(p, reason);
}

void pump();

// What an action logs after its head, and the error it adds to its run.
using Taken = std::function<void(const QString& logged, const QString& error)>;

// Kinds 0 to 2: a window closed, or a program started unless its window is
// there; the windows' answers come later.
void act(const Pending& p, const Taken& take, const std::shared_ptr<bool>& answered)
{
    auto& sys = CurrentActionPlatform();
    if (p.typ == 2) {
        sys.closeWindowByTitle(p.stored, [take](const QString& result) { take(result, {}); });
        return;
    }
    // An answer that comes after the program's end starts nothing.
    auto start = [p, take, answered] {
        if (*answered)
            return;
        QString error;
        try {
            error = CurrentActionPlatform().startProgram(p.program, p.arguments);
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        take(error, error);
    };
    if (p.command2.isEmpty()) {
        start();
        return;
    }
    sys.windowExists(p.command2, [start, take](bool found) {
        if (found)
            take(QStringLiteral("Window exists !"), {});
        else
            start();
    });
}

// Starts one action: the actions behind it wait for its end, which may
// come before the platform returns.
void talk(std::list<Queued>::iterator it)
{
    it->started = true;
    it->answered = std::make_shared<bool>(false);
    const Pending p = it->p;
    const std::uint64_t id = it->id;
    auto answered = it->answered;
    Taken take = [p, id, answered](const QString& logged, const QString& error) {
        if (std::exchange(*answered, true))
            return;
        step(*p.run, [&] { Zadad30::ActionLog(logHead(p) + logged); });
        if (const auto at = findQueued(id); at != queued().end())
            queued().erase(at);
        ended(p, error);
        pump();
    };
    auto& sys = CurrentActionPlatform();
    auto result = [take](const QString& r) { take(r, r); };
    try {
        if (isWindowAction(p))
            act(p, take, answered);
        else if (p.typ == 3)
            sys.ddePoke(p.command, p.command2, p.command3, result);
        else
            sys.ddeExecute(p.command, p.command2, result);
    } catch (const std::exception& e) {
        result(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result(QStringLiteral("Unknown error"));
    }
}

bool g_pumping = false;
bool g_pumpAgain = false;

// Starts every action that nothing holds any more; one whose time to start
// has passed is dropped: run later it would belong to a call long gone. An
// action's time counts from its event, for a command from the end of the
// actions before it in its run: what it may wait for that long is the
// earlier actions of its lane.
void pump()
{
    if (g_pumping) {
        g_pumpAgain = true;
        return;
    }
    g_pumping = true;
    do {
        g_pumpAgain = false;
        auto& all = queued();
        for (auto it = all.begin(); it != all.end();) {
            if (!it->started && !it->p.due && !heldByItsRun(it))
                it->p.due = mirla::monotonicClock().millis() + kStartWithinMs;
            if (it->started || !nothingHolds(it)) {
                ++it;
                continue;
            }
            if (mirla::monotonicClock().millis() > it->p.due) {
                const Pending p = std::move(it->p);
                all.erase(it);
                notRun(p, isWindowAction(p) ? WindowNotStartedText() : NotStartedText());
            } else {
                talk(it);
            }
            // Whatever ended meanwhile may free an earlier one: from the top.
            it = all.begin();
        }
    } while (g_pumpAgain);
    g_pumping = false;
}

} // namespace

ActionPlatform& SystemActionPlatform() { return systemPlatform(); }

QString NotStartedText()
{
    return QStringLiteral("Not run: not started within %1 s, earlier commands to the program had not ended")
        .arg(kStartWithinMs / 1000);
}

QString WindowNotStartedText()
{
    return QStringLiteral("Not run: not started within %1 s, earlier actions to the same window or program had not "
                          "ended")
        .arg(kStartWithinMs / 1000);
}

void SetActionWindowFunctions(std::function<bool(const QString&)> exists, std::function<QString(const QString&)> close)
{
    systemPlatform().exists = std::move(exists);
    systemPlatform().close = std::move(close);
}

void SetActionPlatform(ActionPlatform* p) { currentPlatform() = p; }

ActionPlatform& CurrentActionPlatform() { return platform(); }

std::int16_t ActionStateOf(std::int16_t callState)
{
    switch (callState) {
    case 0:
        return 0;
    case 6:
        return 1;
    case 16:
        return 2;
    case 134:
        return 3;
    case 144:
        return 4;
    default:
        return 5;
    }
}

QString ReplacePlaceholders(const QString& text, const ActionValues& v)
{
    const QString u2 = Zadad30::MaskNumber(v.userNumber, 2);
    const QString u3 = Zadad30::MaskNumber(v.userNumber, 3);
    // The international form is the number itself in this program.
    const std::pair<QLatin1String, const QString*> table[] = {
        {QLatin1String("%N"), &v.number}, {QLatin1String("%U1"), &v.userNumber}, {QLatin1String("%U2"), &u2},
        {QLatin1String("%U3"), &u3},      {QLatin1String("%U4"), &v.userNumber}, {QLatin1String("%U5"), &v.userNumber},
        {QLatin1String("%M"), &v.msn},    {QLatin1String("%D"), &v.duration},    {QLatin1String("%G"), &v.charge},
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == QLatin1Char('%')) {
            for (const auto& [key, value] : table) {
                if (QStringView(text).mid(i).startsWith(key)) {
                    out += *value;
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

} // namespace mirla::calls

namespace Zadad30 {

using mirla::calls::ActionValues;
using mirla::calls::CurrentCall;
using mirla::calls::quoted;
using mirla::calls::ReplacePlaceholders;

QString MaskNumber(const QString& number, std::int16_t mode)
{
    const auto star = QLatin1Char('*');
    if (mode == 2 && number.size() >= 6)
        return number.left(3) + star + number[3] + star + number[4] + star + number.mid(5);
    if (mode == 3 && number.size() >= 4)
        return number.left(2) + star + number[2] + star + number.mid(3);
    return number;
}

void ActionLog(const QString& text)
{
    try {
        const QString path = CallSettings()->ProgramFolder + QStringLiteral("Action.log");
        QFile file;
        if (!mirla::OpenForAppend(file, path)) {
            const QString notice = modLanguage::GetLangString(600) + QStringLiteral("\r\n") + path;
            mirla::ui::PostView([notice] {
                if (auto* link = mirla::Services().phoneLink)
                    link->showMessage(notice, nullptr);
            });
            return;
        }
        const QDateTime now = mirla::clock().now();
        const QString line = now.toString(QStringLiteral("MM-dd-yyyy")) + QLatin1Char('\t') +
            now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('\t') + text + QStringLiteral("\r\n");
        file.write(mirla::codec::toAnsi(line));
    } catch (...) { }
}

void RunActions(std::int16_t callState, std::int16_t testIndex, const QString& testNumber, ActionsDone done)
{
    using mirla::calls::Pending;
    auto run = std::make_shared<mirla::calls::Run>();
    run->done = std::move(done);
    auto step = [&run](auto&& body) { mirla::calls::step(*run, body); };
    const std::shared_ptr<const ProgramSettings> published = CallSettings();
    const ProgramSettings& settings = *published;

    std::int16_t actionState = -1; // a test run matches no entry by state
    if (testIndex == 0) {
        actionState = mirla::calls::ActionStateOf(callState);
        // The window's steps are the windows' own: handed to their thread,
        // never waited for.
        const bool show = actionState == 3 && settings.Showonring == 1;
        const bool minimize = actionState == 0 && settings.MinimizeOnSilence == 1;
        if (show || minimize)
            mirla::ui::PostView([show] {
                try {
                    auto& s = mirla::Services();
                    if (!s.mainWindow)
                        return;
                    if (show)
                        s.mainWindow->showNormal();
                    else
                        s.mainWindow->showMinimized();
                } catch (...) { }
            });
        if (actionState == 2 || actionState == 4)
            mirla::ui::PostView([number = CurrentCall().Number] {
                try {
                    auto& s = mirla::Services();
                    if (!s.callLog)
                        return;
                    QObject* list = nullptr;
                    if (s.mainWindow) {
                        if (QObject* w = s.mainWindow->window())
                            list = w->findChild<QObject*>(QStringLiteral("lvListAnrufe"));
                    }
                    s.callLog->numberSeen(number, list);
                } catch (...) { }
            });
    }

    // The values are those of the moment the state changed, also for an
    // action that runs later behind a conversation.
    const auto& call = CurrentCall();
    const ActionValues values{call.Number, testIndex != 0 ? testNumber : call.Number, call.MSN, call.Duration,
                              call.Charge};
    std::vector<Pending> mine;
    const int count = settings.ActionCount();
    for (int i = 1; i <= count; ++i) {
        step([&] {
            const ActionEntry& entry = settings.ActionTable[i - 1];
            if (!(i == testIndex || (testIndex == 0 && entry.Status == actionState)))
                return;
            if (entry.Typ < 0 || entry.Typ > 4)
                return;
            Pending p;
            p.run = run;
            p.typ = entry.Typ;
            p.kind = modLanguage::GetLangString(266 + entry.Typ);
            p.stored = entry.Command;
            p.command = ReplacePlaceholders(entry.Command, values);
            p.command2 = ReplacePlaceholders(entry.Command2, values);
            p.command3 = ReplacePlaceholders(entry.Command3, values);
            if (entry.Typ <= 1) {
                // Split first, then put the values into each argument: a
                // number from the network is never more than part of one
                // argument, and no shell sees it. A minimised start has no
                // portable form, so kind 1 starts like kind 0.
                p.arguments = basCommon::SplitCommandLine(entry.Command);
                for (QString& a : p.arguments)
                    a = ReplacePlaceholders(a, values);
                if (!p.arguments.isEmpty())
                    p.program = p.arguments.takeFirst();
            }
            mine.push_back(std::move(p));
        });
    }
    if (mine.empty()) {
        mirla::calls::finish(*run);
        return;
    }
    run->running = static_cast<int>(mine.size());
    for (Pending& p : mine) {
        mirla::calls::Queued q;
        q.id = mirla::calls::nextId();
        q.lane = mirla::calls::laneOf(p);
        q.p = std::move(p);
        mirla::calls::queued().push_back(std::move(q));
    }
    mirla::calls::pump();
}

void EndActions()
{
    // The conversations that run end now, their answers told as missing;
    // a window action waiting for the windows is not run, and neither is
    // what has not started. Taken out first, so that an end starts none of
    // them.
    std::vector<mirla::calls::Pending> left;
    std::vector<mirla::calls::Pending> asking;
    auto& all = mirla::calls::queued();
    for (auto it = all.begin(); it != all.end();) {
        if (!it->started) {
            left.push_back(std::move(it->p));
        } else if (mirla::calls::isWindowAction(it->p)) {
            if (!std::exchange(*it->answered, true))
                asking.push_back(it->p);
        } else {
            // A conversation: its end below tells it.
            ++it;
            continue;
        }
        it = all.erase(it);
    }
    // The questions still on their way to the windows never run now.
    mirla::ui::CancelPendingQuestions();
    mirla::calls::CurrentActionPlatform().endConversations();
    const QString ended = QStringLiteral("Not run: the program ended");
    for (const mirla::calls::Pending& p : asking)
        mirla::calls::notRun(p, ended);
    for (const mirla::calls::Pending& p : left)
        mirla::calls::notRun(p, ended);
}

} // namespace Zadad30
