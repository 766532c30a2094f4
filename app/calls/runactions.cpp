#include "runactions.h"

#include "currentcall.h"

#include "common/appendfile.h"
#include "common/codec.h"
#include "common/ddeclient.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/services.h"
#include "common/settings.h"

#include <QFile>
#include <QObject>

#include <exception>

namespace mirla::calls {
namespace {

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
    bool windowExists(const QString& title) override { return exists && exists(title); }
    QString closeWindowByTitle(const QString& title) override
    {
        return close ? close(title) : QStringLiteral("Fenster nicht gefunden");
    }
    QString ddeExecute(const QString& serviceTopic, const QString& command) override
    {
        return mirla::dde::Execute(serviceTopic, command);
    }
    QString ddePoke(const QString& serviceTopic, const QString& item, const QString& text) override
    {
        return mirla::dde::Poke(serviceTopic, item, text);
    }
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

} // namespace

ActionPlatform& SystemActionPlatform() { return systemPlatform(); }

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
        const QString path = Settings().ProgramFolder + QStringLiteral("Action.log");
        QFile file;
        if (!mirla::OpenForAppend(file, path)) {
            if (auto* link = mirla::Services().phoneLink)
                link->showMessage(modLanguage::GetLangString(600) + QLatin1Char(' ') + path, nullptr);
            return;
        }
        const QDateTime now = mirla::clock().now();
        const QString line = now.toString(QStringLiteral("MM-dd-yyyy")) + QLatin1Char('\t') +
            now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('\t') + text + QStringLiteral("\r\n");
        file.write(mirla::codec::toAnsi(line));
    } catch (...) { }
}

QString RunActions(std::int16_t callState, std::int16_t testIndex, const QString& testNumber)
{
    QString result;
    auto fail = [&result](const QString& error) {
        if (!error.isEmpty())
            result += error + QStringLiteral("\r\n");
    };
    auto step = [&fail](auto&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            fail(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            fail(QStringLiteral("Unknown error"));
        }
    };
    auto& services = mirla::Services();
    auto& settings = Settings();
    auto& sys = mirla::calls::CurrentActionPlatform();

    std::int16_t actionState = -1; // a test run matches no entry by state
    if (testIndex == 0) {
        actionState = mirla::calls::ActionStateOf(callState);
        step([&] {
            if (actionState == 3 && settings.Showonring == 1 && services.mainWindow)
                services.mainWindow->showNormal();
            else if (actionState == 0 && settings.MinimizeOnSilence == 1 && services.mainWindow)
                services.mainWindow->showMinimized();
        });
        step([&] {
            if ((actionState == 2 || actionState == 4) && services.callLog) {
                QObject* list = nullptr;
                if (services.mainWindow) {
                    if (QObject* w = services.mainWindow->window())
                        list = w->findChild<QObject*>(QStringLiteral("lvListAnrufe"));
                }
                services.callLog->numberSeen(CurrentCall().Number, list);
            }
        });
    }

    const auto& call = CurrentCall();
    const ActionValues values{call.Number, testIndex != 0 ? testNumber : call.Number, call.MSN, call.Duration,
                              call.Charge};
    const int count = settings.ActionCount();
    for (int i = 1; i <= count; ++i) {
        step([&] {
            if (i > settings.ActionCount())
                return; // the table changed under a running action
            const ActionEntry entry = settings.ActionTable[i - 1];
            if (!(i == testIndex || (testIndex == 0 && entry.Status == actionState)))
                return;
            if (entry.Typ < 0 || entry.Typ > 4)
                return;
            const QString kind = modLanguage::GetLangString(266 + entry.Typ);
            const QString command = ReplacePlaceholders(entry.Command, values);
            const QString command2 = ReplacePlaceholders(entry.Command2, values);
            const QString command3 = ReplacePlaceholders(entry.Command3, values);
            const QChar tab = QLatin1Char('\t');
            QString error;
            switch (entry.Typ) {
            case 0:
            case 1: {
                if (!command2.isEmpty() && sys.windowExists(command2)) {
                    ActionLog(kind + tab + quoted(command) + tab + quoted(command2) + tab +
                              QStringLiteral("Window exists !"));
                    return;
                }
                // Split first, then put the values into each argument: a
                // number from the network is never more than part of one
                // argument, and no shell sees it. A minimised start has no
                // portable form, so kind 1 starts like kind 0.
                QStringList args = basCommon::SplitCommandLine(entry.Command);
                for (QString& a : args)
                    a = ReplacePlaceholders(a, values);
                const QString program = args.isEmpty() ? QString() : args.takeFirst();
                error = sys.startProgram(program, args);
                fail(error);
                ActionLog(kind + tab + quoted(command) + tab + quoted(command2) + tab + error);
                break;
            }
            case 2:
                // The stored title, placeholders and all.
                ActionLog(kind + tab + quoted(entry.Command) + tab + sys.closeWindowByTitle(entry.Command));
                break;
            case 3:
            case 4:
                error = entry.Typ == 3 ? sys.ddePoke(command, command2, command3) : sys.ddeExecute(command, command2);
                fail(error);
                ActionLog(kind + tab +
                          quoted(command + QStringLiteral(" - ") + command2 + QStringLiteral(" - ") + command3) + tab +
                          error);
                break;
            default:
                break;
            }
        });
    }
    return result.isEmpty() ? QStringLiteral("Command OK") : result;
}

} // namespace Zadad30
