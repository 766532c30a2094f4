// The phonebook window's hidden telephone commands on the real window: the
// load from the telephone and the save through the wizard, against the
// simulated telephone.
#include "phonewindowfixture.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace mirla::phonelink::test {
namespace {

using mirla::phonebook::frmPhone;

class PhoneWindowTransfer : public PhoneWindowLink {
protected:
    // Looks up the QAction by object name, requires it to exist and stay invisible, then fires it
    // synchronously. A failed ASSERT_TRUE here returns only from this helper, so the test body
    // goes on after the failure is recorded.
    static void trigger(frmPhone* w, const char* action)
    {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_TRUE(a) << action;
        EXPECT_FALSE(a->isVisible()) << action << " stays hidden";
        a->trigger();
    }
};

TEST_F(PhoneWindowTransfer, HiddenCommandsLoadFromAndSaveToTheTelephone)
{
    startPhone(1);
    makeBooks();
    seed({"Anna", "0301", "", "", "", ""});
    seed({"Bert", "0302", "", "", "", ""});
    InstallPhonebookWizard(link);
    frmPhone* w = openWindow();

    // The load copies the two seeded telephone entries, in telephone order, into phonebook 1 and
    // also into the mirror. The window must be enabled again once the load returns.
    trigger(w, "mnuBookZadadload");
    EXPECT_EQ(namesAndNumbers(*book1), (QStringList{"Anna|0301", "Bert|0302"}));
    EXPECT_EQ(namesAndNumbers(*mirror), (QStringList{"Anna|0301", "Bert|0302"}));
    EXPECT_TRUE(w->isEnabled());

    // Caro goes only into phonebook 1, and the simulator's log is cleared, so the save's commands
    // below are checked on their own.
    add(*book1, QStringLiteral("Caro"), QStringLiteral("0303"));
    sim.command("clear");
    // The wizard: Next, Next (the whole phonebook), Finish.
    QTimer::singleShot(50, [] {
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->objectName() != QLatin1String("frmBericht") || !t->isVisible())
                continue;
            t->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
            t->findChild<QPushButton*>(QStringLiteral("cmdWeiter"))->click();
            t->findChild<QPushButton*>(QStringLiteral("cmdFertig"))->click();
        }
    });
    trigger(w, "mnuBookZadadsave");
    // A plain ATNC comes first, then one ATNS per phonebook 1 entry in book order, each carrying
    // only name and number. Caro appears because it was added before the save.
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"ATNC", "ATNSAnna;0301", "ATNSBert;0302", "ATNSCaro;0303"}));
    EXPECT_EQ(phoneBook().size(), 3u);
    // A successful save leaves phonebook 1 with no pending changes.
    EXPECT_EQ(book1->Changed(), 0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(PhoneWindowTransfer, MoreEntriesThanTheTelephoneTakesStartNoWizard)
{
    // The book gets 41 entries, one more than the 40 that the message must name. The refusal must
    // come before any wizard starts.
    startPhone(4);
    makeBooks();
    for (int i = 0; i < 41; ++i)
        add(*book1, QStringLiteral("N%1").arg(i), QStringLiteral("0301%1").arg(i));
    int wizards = 0;
    // A counting stub stands in for the wizard, so any start would show as a non-zero count.
    link.setWizard([&] {
        ++wizards;
        return false;
    });
    frmPhone* w = openWindow();
    trigger(w, "mnuBookZadadsave");
    EXPECT_EQ(wizards, 0);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(QStringLiteral(" 40 ")));
    EXPECT_TRUE(sim.commands().empty());
}

} // namespace
} // namespace mirla::phonelink::test
