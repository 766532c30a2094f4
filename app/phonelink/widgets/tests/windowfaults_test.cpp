// The phonebook window and the wizard where the disk is full or the program
// ends during a transfer, on the real windows against the simulated
// telephone.
#include "phonewindowfixture.h"

#include <filelimit.h>

#include <common/inifile.h>
#include <common/loopend.h>
#include <common/writenotice.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace mirla::phonelink::test {
namespace {

using mirla::phonebook::frmPhone;

QWidget* shownWizard()
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("frmBericht") && t->isVisible())
            return t;
    return nullptr;
}

void click(QWidget* wizard, const char* button)
{
    auto* b = wizard->findChild<QPushButton*>(QString::fromUtf8(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

class WindowFaults : public PhoneWindowLink { };

// The window closed with its close box while a load runs, and opened again
// after it: no count or progress of that load is left in it.
TEST_F(WindowFaults, AWindowClosedDuringALoadOpensAgainWithoutItsProgress)
{
    startPhone(1);
    makeBooks();
    for (int i = 1; i <= 12; ++i)
        seed({"Name" + std::to_string(i), "0400" + std::to_string(i), "", "", "", ""});
    sim.command("gap 100");
    frmPhone* w = openWindow();
    auto* bar = w->findChild<QProgressBar*>(QStringLiteral("prbProgressBar"));
    ASSERT_TRUE(bar);
    int barWhileLoading = 0;
    QString countWhileLoading;
    atMoment([this] { return link.lineCount() >= 5; },
             [&] {
                 barWhileLoading = bar->value();
                 countWhileLoading = w->panelText(QStringLiteral("Anzahl"));
                 w->close();
             });
    EXPECT_TRUE(link.phonebookLoad());
    EXPECT_GE(barWhileLoading, 5);
    EXPECT_FALSE(countWhileLoading.isEmpty());
    EXPECT_FALSE(w->isVisible());

    w = openWindow();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(w->panelText(QStringLiteral("Anzahl")).isEmpty())
        << w->panelText(QStringLiteral("Anzahl")).toStdString();
}

// The wizard cannot write its lists (a full disk): it says so, stays at its
// start and sends nothing; the telephone keeps its book.
TEST_F(WindowFaults, AWizardWhoseListsCannotBeWrittenSendsNothing)
{
    const struct {
        const char* name;
        rlim_t limit;
    } cases[] = {
        {"no room for the lists", 256},
        {"room for a part of the list", 12 * 1024},
    };
    startPhone(1);
    makeBooks();
    for (int i = 1; i <= 5; ++i)
        seed({"Alt" + std::to_string(i), "0999" + std::to_string(i), "", "", "", ""});
    for (int i = 1; i <= 100; ++i)
        add(*book1, QStringLiteral("Eintrag %1").arg(i), QStringLiteral("0301%1").arg(i));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.calls.clear();
        frmBericht form(link);
        form.Form_Load();
        {
            const FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok());
            click(&form, "cmdWeiter");
        }
        EXPECT_EQ(form.Page, 0);
        EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("cmdFertig"))->isEnabled());
        ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(messages()[0].startsWith(text(1338))) << messages()[0].toStdString();
        EXPECT_TRUE(messages()[0].contains(QStringLiteral("Add.dbf")));
        EXPECT_TRUE(sim.commands().empty());
        EXPECT_EQ(phoneBook().size(), 5u);
        // With room again the analysis goes on.
        click(&form, "cmdWeiter");
        EXPECT_EQ(form.Page, 1);
        EXPECT_EQ(form.AddBook->EintragCount(), 100);
        click(&form, "cmdCancel");
    }
}

// The program's end while the wizard writes the whole book: the window stays
// with its progress until the save is done, the telephone holds the whole
// book, and no box is shown.
TEST_F(WindowFaults, TheProgramsEndWaitsForTheWizardsSave)
{
    startPhone(1);
    makeBooks();
    for (int i = 1; i <= 30; ++i)
        seed({"Alt" + std::to_string(i), "0999" + std::to_string(i), "", "", "", ""});
    for (int i = 10; i < 40; ++i)
        add(*book1, QStringLiteral("Neu%1").arg(i), QStringLiteral("0302%1").arg(i));
    InstallPhonebookWizard(link);
    QTimer::singleShot(50, [] {
        QWidget* w = shownWizard();
        ASSERT_TRUE(w);
        click(w, "cmdWeiter");
        click(w, "cmdWeiter");
        click(w, "cmdFertig");
    });
    bool shownAfterEnd = false;
    atMoment([this] { return lastCommand() == "ATNSNeu13;030213"; },
             [&] {
                 // As the close request does it.
                 link.endWizard();
                 mirla::EndRunningWaits();
                 shownAfterEnd = shownWizard() != nullptr;
             });
    EXPECT_TRUE(link.wizardNow());
    EXPECT_TRUE(shownAfterEnd);
    EXPECT_EQ(phoneBook().size(), 30u);
    EXPECT_EQ(phoneBook().back().name, "Neu39");
    EXPECT_EQ(book1->Changed(), 0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(shownWizard());
}

// A Zadad 40 save of the changes whose entry the telephone took but the
// mirror refused: the wizard names the mirror's table (not a telephone that
// does not answer), the book stays marked changed, and the next wizard may
// only save the whole book, leaving the user's stored choice as it was.
TEST_F(WindowFaults, AnEntryTheMirrorRefusesIsToldAndOnlyTheWholeBookFollows)
{
    startPhone(2);
    makeBooks();
    seed({"Anna", "0301", "", "", "", ""});
    add(*book1, QStringLiteral("Anna"), QStringLiteral("0301"));
    add(*book1, QStringLiteral("Bert"), QStringLiteral("0302"));
    add(*mirror, QStringLiteral("Anna"), QStringLiteral("0301"));
    book1->Changed(1);
    mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                            QStringLiteral("0"));
    QFile table(mirror->TablePath());
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray head = table.read(12);
    ASSERT_EQ(head.size(), 12);
    const auto le16 = [&head](int at) { return quint8(head[at]) | quint8(head[at + 1]) << 8; };
    {
        frmBericht form(link);
        form.Form_Load();
        auto* all = form.findChild<QCheckBox*>(QStringLiteral("chkSaveAll"));
        ASSERT_TRUE(all && !all->isHidden() && !all->isChecked());
        // The three lists, then the last page.
        for (int page = 1; page <= 4; ++page)
            click(&form, "cmdWeiter");
        ASSERT_EQ(form.Page, 4);
        prompt.calls.clear();
        {
            // The mirror's table may not grow past its one entry.
            const FileSizeLimit limit(static_cast<rlim_t>(le16(8) + le16(10)));
            ASSERT_TRUE(limit.ok());
            click(&form, "cmdFertig");
        }
        EXPECT_EQ(messages(), QStringList{mirla::writenotice::Text(mirror->TablePath())});
        EXPECT_EQ(phoneBook().size(), 2u) << "the telephone took Bert";
        EXPECT_EQ(mirror->EintragCount(), 1);
        EXPECT_EQ(book1->Changed(), 1);
        click(&form, "cmdCancel");
        form.close();
    }
    {
        frmBericht next(link);
        next.Form_Load();
        auto* all = next.findChild<QCheckBox*>(QStringLiteral("chkSaveAll"));
        ASSERT_TRUE(all);
        EXPECT_TRUE(all->isHidden());
        EXPECT_TRUE(all->isChecked());
        next.close();
    }
    EXPECT_EQ(mirla::ini::readInt(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"), -1),
              0);
}

} // namespace
} // namespace mirla::phonelink::test
