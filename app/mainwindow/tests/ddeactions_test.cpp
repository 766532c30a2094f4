// Event actions addressed to the program's own DDE service, with the main
// window's real command handler behind the socket and the action windows
// driven as a user drives them.
#include "ddeserver.h"
#include "mainform.h"
#include "socketplace.h"
#include "windowslots.h"

#include "calls/currentcall.h"
#include "calls/runactions.h"
#include "calls/widgets/frmactionsetup.h"
#include "common/language.h"
#include "common/services.h"
#include "common/settings.h"
#include "testing/fakeservices.h"
#include "testing/programfolder.h"
#include "testing/scriptedprompt.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirla::mainwindow {
namespace {

// The Test button of an action sent to the program itself shows what the
// program answered, as a client of the socket is told: a dial without a
// digit, a dial while a call rings and a telephone command with the link
// closed are refusals, and so are their lines in "Action.log"; a command it
// carries out is "Command OK".
TEST(OwnServiceActions, TheTestButtonShowsTheProgramsRefusal)
{
    mirla::testing::TempProgramFolder folder;
    ASSERT_TRUE(folder.enter());
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    modLanguage::SetLanguage(9);
    Settings().StartingFlag = 0;
    Settings().SettingsFileLoaded = true;
    mirla::testing::FakePhoneLink link;
    Services().phoneLink = &link;
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::ScopedPrompt installed(prompt);
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const std::string socket = runtime.path().toStdString() + "/Mirla.DDE";
    std::string error;
    const int fd = ipc::Listen(socket, &error);
    ASSERT_GE(fd, 0) << error;

    {
        Main m;
        DdeServer server([&m](const QString& c) { return m.Form_LinkExecute(c); });
        server.listenOn(fd, QString::fromStdString(socket));
        Slots().frmActionSetup.show = [](QWidget*) { mirla::calls::ShowActionSetup(); };
        struct Case {
            const char* command;
            std::int16_t callState;
            const char* result;
        };
        const Case cases[] = {
            {"DIAL", 0, "ERROR command failed"},
            {"DIAL0302222", 134, "ERROR command failed"},
            {"ATS0=1", 0, "ERROR command failed"},
            {"SHOW", 0, "Command OK"},
        };
        auto& table = Settings().ActionTable;
        table.clear();
        for (const Case& c : cases)
            table.append(ActionEntry{1, 0, 4, QStringLiteral("Mirla|DDE"), QString::fromLatin1(c.command), {}});
        m.findChild<QAction*>(QStringLiteral("M_Action"))->trigger();
        QPointer<mirla::calls::frmActionSetup> list = mirla::calls::frmActionSetup::Instance();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        auto* rows = list->findChild<QTreeWidget*>(QStringLiteral("lvActions"));
        ASSERT_NE(rows, nullptr);
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.command);
            mirla::calls::CurrentCall().CallState = c.callState;
            // Enter on the row opens it; Test, then Escape.
            rows->setFocus();
            rows->setCurrentItem(rows->topLevelItem(i));
            QTest::keyClick(rows, Qt::Key_Return);
            QPointer<mirla::calls::frmEintragAction> edit = list->editWindow();
            ASSERT_TRUE(edit);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
            auto* test = edit->findChild<QPushButton*>(QStringLiteral("cmdTest"));
            auto* result = edit->findChild<QPlainTextEdit*>(QStringLiteral("txtResult"));
            QTest::mouseClick(test, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return result->toPlainText().trimmed() != QLatin1String("Test ........"); }, 5000));
            EXPECT_EQ(result->toPlainText().trimmed(), QLatin1String(c.result));
            QTest::keyClick(edit, Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !edit; }, 2000));
        }
        mirla::calls::CurrentCall().CallState = 0;
        // Nothing asked the user in a box; the refused dial during the call
        // was told in the message window.
        EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).isEmpty());
        EXPECT_TRUE(prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow)
                        .contains(QStringLiteral("Err: CtiConnect -2")));
        delete list;
    }

    QFile log(folder.folder() + QStringLiteral("Action.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith("\t'Mirla|DDE - DIAL - '\tERROR command failed\r")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("\t'Mirla|DDE - DIAL0302222 - '\tERROR command failed\r")) << lines[1].constData();
    EXPECT_TRUE(lines[2].endsWith("\t'Mirla|DDE - ATS0=1 - '\tERROR command failed\r")) << lines[2].constData();
    EXPECT_TRUE(lines[3].endsWith("\t'Mirla|DDE - SHOW - '\t\r")) << lines[3].constData();
    Settings().ActionTable.clear();
    Settings().SettingsFileLoaded = false;
    Services() = {};
    Slots() = {};
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    folder.leave();
}

} // namespace
} // namespace mirla::mainwindow
