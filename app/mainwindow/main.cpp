// Mirla's entry point. For now it runs the common-services part of start-up
// (program folder, settings and registry, debug log, program registration)
// and shows a minimal window; the main window's own subsystem replaces that.
#include "common/auxiliary.h"
#include "common/language.h"
#include "common/log.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/settingsio.h"
#include "mboxprompt.h"
#include "phonelink/zadad30.h"
#include "widgets/qtprompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <exception>

namespace {

const QString kDebug = QStringLiteral("debug.txt");

void step(const QString& name) { Log_Modul::WriteLog(kDebug, QStringLiteral("Main Form_Load: ") + name); }

template <typename F> void guarded(const char* where, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(kDebug,
                            QLatin1String(where) + QStringLiteral(" Error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log_Modul::WriteLog(kDebug, QLatin1String(where) + QStringLiteral(" Error: unknown"));
    }
}

class MinimalWindow : public QMainWindow {
public:
    MinimalWindow()
    {
        setObjectName(QStringLiteral("Main"));
        setWindowTitle(QString::fromLatin1(kProductName));
        auto* label = new QLabel(
            QString::fromLatin1(kProductName) + QStringLiteral(" V") + QString::fromLatin1(kProgramVersion), this);
        label->setObjectName(QStringLiteral("lblStatus"));
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        setMinimumSize(320, 120);
        auto* poll = new QTimer(this);
        poll->setObjectName(QStringLiteral("timer_MAILSlot"));
        connect(poll, &QTimer::timeout, this, [] { modWinaux::Poll(); });
        poll->start(500);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        auto down = [](const char* name) {
            Log_Modul::WriteLog(kDebug, QStringLiteral("Main Form_QueryUnload: ") + QLatin1String(name));
        };
        down("SingleExit");
        guarded("Main Form_QueryUnload", [] { modWinaux::SingleExit(); });
        down("QueueExit");
        guarded("Main Form_QueryUnload", [] { modWinaux::QueueExit(); });
        down("SettingsSave");
        guarded("Main Form_QueryUnload", [] { Zadad30::SettingsSave(); });
        e->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    // Every message of the program goes through its own message window.
    MboxPrompt prompt;
    mirla::QtDesktop desktop;
    mirla::setPrompt(&prompt);
    mirla::Services().desktop = &desktop;
    // The telephone link. Start-up hands it no serial port, so it stays
    // closed: everything that needs the telephone reports that it cannot
    // reach it.
    mirla::phonelink::Zadad30 phoneLink;
    mirla::Services().phoneLink = &phoneLink;

    ProgramSettings& s = Settings();
    s.StartingFlag = 1;
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    s.ProgramFolder = folder;
    s.SettingsFile = folder + QStringLiteral("Mirla.ini");

    guarded("Main Form_Load", [] { Zadad30::SettingsLoad(); });
    step(QStringLiteral("winaux"));
    guarded("Main Form_Load", [] {
        modWinaux::SingleInit();
        modWinaux::QueueInit();
    });
    // The telephone link's TAPI transport is never used from the start.
    s.USETAPI = 0;
    step(QStringLiteral("ClipBoardInit"));
    guarded("Main Form_Load", [] { modClipboard::ClipBoardInit(); });

    MinimalWindow window;
    phoneLink.setLinkObjects(&window, nullptr);
    window.show();
    s.StartingFlag = 0;
    const int rc = app.exec();
    mirla::setPrompt(nullptr);
    mirla::Services() = {};
    return rc;
}
