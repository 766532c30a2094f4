// The configuration dialogs, driven offscreen.
#include "fixture.h"

#include "config/colconfig.h"
#include "config/zeitsteuerung.h"
#include "frmeintragmsn.h"
#include "frmzeitsteuerung.h"
#include "treelistview.h"

#include <common/inifile.h>
#include <common/services.h>
#include <common/testing/cutcaptions.h>
#include <common/testing/fakeservices.h>
#include <common/twips.h>
#include <ctldateiauswahl.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

namespace mirla::config::test {
namespace {

using FakeEditor = mirla::testing::FakeConfigEditor;

// Looks up a child by object name and records a non-fatal failure naming it when absent; the
// caller then gets null.
template <typename W> W* child(QWidget* w, const char* name)
{
    W* c = w->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Installs a FakeEditor as the configuration editor service so the tests can read its counters;
// TearDown removes it and resets the global TimeControl and Configs so no test sees another's
// lists.
class ConfigDialogs : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        mirla::Services().configEditor = &editor;
    }
    void TearDown() override
    {
        mirla::Services().configEditor = nullptr;
        TimeControl.reset();
        Configs.reset();
        ProgramFolder::TearDown();
    }
    FakeEditor editor;
};

// A list row as the editor makes it: the text is the row number after a leading space and the tag
// the same number; the MSN dialog still shows plain digits, as the first test checks.
ListItem rowItem(int r) { return {QLatin1Char(' ') + QString::number(r), {}, r, {}}; }

// --- MSN row ------------------------------------------------------------------

TEST_F(ConfigDialogs, MsnDialogWritesThroughTheSetters)
{
    // Row 2 starts with Ansage enabled at 255, shown as the fifth choice; Changed(false) clears
    // the mark so only the dialog's writes count.
    clsConfig c;
    c.SetDefaultCAPI();
    c.exMSNAnsage(2, kTrue);
    c.intMSNAnsage(2, 255);
    c.Changed(false);
    frmEintragMSN dlg;
    dlg.Set_Values(&c, rowItem(2));
    auto* ansage = child<QComboBox>(&dlg, "cboMSNAnsage");
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtMSNNr")->text(), QStringLiteral("2"));
    EXPECT_EQ(ansage->currentIndex(), 4); // "Aus"
    EXPECT_EQ(ansage->currentText(), QStringLiteral("Aus"));

    // The setter trims the MSN and cuts it to 20 digits: the 25 digits typed leave
    // 12345678901234567890.
    child<QLineEdit>(&dlg, "txtMSN")->setText(QStringLiteral("  1234567890123456789012345 "));
    ansage->setCurrentIndex(2);
    child<QSlider>(&dlg, "sliMSNVol")->setValue(3);
    // The slider's tooltip follows its value.
    EXPECT_EQ(child<QSlider>(&dlg, "sliMSNVol")->toolTip(), QStringLiteral("3"));
    dlg.cmdOK_Click();
    EXPECT_EQ(c.strMSN(2), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(c.intMSNAnsage(2), 2);
    EXPECT_EQ(c.intMSNVol(2), 3);
    // chMSNAnsage turns kTrue for the changed Ansage while chMSNText, for the untouched text,
    // stays kFalse.
    EXPECT_EQ(c.chMSNAnsage(2), kTrue);
    EXPECT_EQ(c.chMSNText(2), kFalse);
    // OK refreshes the editor once and gives it focus at least once.
    EXPECT_EQ(editor.refreshes, 1);
    EXPECT_GE(editor.focus, 1);

    // Picking the fifth choice again stores 255, the value it was loaded from.
    dlg.Set_Values(&c, rowItem(2));
    ansage->setCurrentIndex(4);
    dlg.cmdOK_Click();
    EXPECT_EQ(c.intMSNAnsage(2), 255);
}

TEST_F(ConfigDialogs, MsnDialogOkWithoutTouchingChangesNothing)
{
    // Phone type 4, and MSN 3 loaded from a file with values no control can show: Rufart 9, Ansage
    // 8, volume 7, melody 12, an MSN with surrounding spaces and a text longer than twenty
    // characters.
    Settings().PhoneType = 4;
    clsConfig c;
    c.SetDefaultCAPI();
    c.exMSNRufart(3, kTrue);
    c.exMSNAnsage(3, kTrue);
    c.intMSNVol(3, 7); // beyond the slider
    c.Changed(false);
    // Values only a hand-edited file can hold.
    writeFile(QStringLiteral("K.txt"),
              "[MSN]\r\nexMSN1=-1\r\nexMSN3=-1\r\nintMSNRufart3=9\r\nexMSNRufart3=-1\r\n"
              "intMSNAnsage3=8\r\nexMSNAnsage3=-1\r\nintMSNVol3=7\r\nexMSNVol3=-1\r\n"
              "intMSNMelodA3=12\r\nexMSNMelodA3=-1\r\nstrMSN3=\"  55 \"\r\n"
              "exMSNText3=-1\r\nstrMSNText3=A name longer than twenty\r\n");
    c.FileName(QStringLiteral("K.txt"));
    ASSERT_TRUE(c.Load());
    // A ring sound stored with its whole path, which the chooser shows
    // relative to the sound folder.
    const QString ring = Settings().ProgramFolder + QStringLiteral("sound/ring.wav");
    // OK must keep this whole path, not the ring.wav the chooser shows.
    c.strMSNRufartFile(3, ring);
    frmEintragMSN dlg;
    dlg.Set_Values(&c, rowItem(3));
    EXPECT_EQ(child<ctlDateiAuswahl>(&dlg, "ctlRufmelodie")->FilePath(), QStringLiteral("ring.wav"));
    // Rufart 9 has no list entry, so nothing is selected.
    EXPECT_EQ(child<QComboBox>(&dlg, "cboMSNRufart")->currentIndex(), -1);
    dlg.cmdOK_Click();
    // An untouched OK leaves Changed false and every value as loaded, untrimmed and uncut.
    EXPECT_FALSE(c.Changed());
    EXPECT_EQ(c.intMSNRufart(3), 9);
    EXPECT_EQ(c.intMSNAnsage(3), 8);
    EXPECT_EQ(c.intMSNVol(3), 7);
    EXPECT_EQ(c.intMSNMelodA(3), 12);
    EXPECT_EQ(c.strMSN(3), QStringLiteral("  55 "));
    EXPECT_EQ(c.strMSNText(3), QStringLiteral("A name longer than twenty"));
    EXPECT_EQ(c.strMSNRufartFile(3), ring);
}

TEST_F(ConfigDialogs, MsnDialogHidesWhatTheTelephoneLacks)
{
    // A configuration not set up through SetDefaultCAPI; for it the dialog hides the Rufart and
    // Ansage lists and disables the MSN field.
    clsConfig c;
    c.strMSNRufartFile(6, QStringLiteral("old.wav"));
    c.intMSNRufart(6, 2);
    c.exMSNRufart(6, kFalse);
    c.chMSNRufart(6, kFalse);
    frmEintragMSN dlg;
    dlg.show();
    dlg.Set_Values(&c, rowItem(6));
    EXPECT_FALSE(child<QComboBox>(&dlg, "cboMSNRufart")->isVisible());
    EXPECT_FALSE(child<QLabel>(&dlg, "lblMSNRufart")->isVisible());
    EXPECT_FALSE(child<QComboBox>(&dlg, "cboMSNAnsage")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(&dlg, "txtMSN")->isEnabled());
    // Only the file chooser changes; OK writes the file name, leaves the hidden Rufart value and
    // its flag alone and hides the dialog.
    child<ctlDateiAuswahl>(&dlg, "ctlRufmelodie")->SetText(QStringLiteral("new.wav"));
    dlg.cmdOK_Click();
    EXPECT_EQ(c.strMSNRufartFile(6), QStringLiteral("new.wav"));
    EXPECT_EQ(c.intMSNRufart(6), 2);
    EXPECT_EQ(c.chMSNRufart(6), kFalse);
    EXPECT_FALSE(dlg.isVisible());
}

// The editor's way: fill its list, then open the dialog for a list row.
TEST_F(ConfigDialogs, OpenedFromAFilledList)
{
    // MSN_DisplayInList fills ten rows; the tenth shows MSN 10 in column 1 and, turned into a
    // ListItem, opens the dialog on it.
    clsConfig c;
    c.SetDefaultCAPI();
    c.strMSN(10, QStringLiteral("1010"));
    QTreeWidget list;
    list.setColumnCount(7);
    TreeListView view(&list);
    c.MSN_DisplayInList(&view);
    ASSERT_EQ(list.topLevelItemCount(), 10);
    EXPECT_EQ(list.topLevelItem(9)->text(1), QStringLiteral("1010"));
    frmEintragMSN dlg;
    dlg.Set_Values(&c, listItemOf(list.topLevelItem(9)));
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtMSN")->text(), QStringLiteral("1010"));

    // With phone type 4 the key list gets a row for key 11 whose text is only #; the key dialog
    // takes the number 11 from the row's tag.
    Settings().PhoneType = 4;
    c.strZielwahl(11, QStringLiteral("#11"));
    c.Ziel_DisplayInList(&view);
    frmEintragZiel ziel;
    ziel.Set_Values(&c, listItemOf(list.topLevelItem(10))); // shown as "#"
    EXPECT_EQ(child<QLineEdit>(&ziel, "txtZielNr")->text(), QStringLiteral("11"));
    EXPECT_EQ(child<QLineEdit>(&ziel, "txtZiel")->text(), QStringLiteral("#11"));
}

TEST_F(ConfigDialogs, DestinationKeyDialog)
{
    // A destination typed with spaces is stored trimmed.
    clsConfig c;
    c.exZielwahl(4, kTrue);
    frmEintragZiel dlg;
    dlg.Set_Values(&c, ListItem{QStringLiteral("4"), {}, 4, {}});
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtZielNr")->text(), QStringLiteral("4"));
    child<QLineEdit>(&dlg, "txtZiel")->setText(QStringLiteral("  *21#  "));
    dlg.cmdOK_Click();
    EXPECT_EQ(c.strZielwahl(4), QStringLiteral("*21#"));

    // With openE22 set on the fake editor the key field is disabled and OK stores nothing for key
    // 5, yet the fake counts a second refresh and one refreshesE22.
    editor.openE22 = true;
    dlg.Set_Values(&c, ListItem{QStringLiteral("5"), {}, 5, {}});
    EXPECT_FALSE(child<QLineEdit>(&dlg, "txtZiel")->isEnabled());
    child<QLineEdit>(&dlg, "txtZiel")->setText(QStringLiteral("x"));
    dlg.cmdOK_Click();
    EXPECT_EQ(c.strZielwahl(5), QString());
    EXPECT_EQ(c.exZielwahl(5), kFalse);
    EXPECT_EQ(editor.refreshes, 2);
    EXPECT_EQ(editor.refreshesE22, 1);
}

// The editor removes a configuration while its MSN and key dialogs are open:
// OK then writes nowhere, also not into a configuration made afterwards
// (which usually takes the freed place) or into the freed one.
TEST_F(ConfigDialogs, ConfigurationRemovedWhileItsDialogsAreOpenIsNeverWritten)
{
    // Two configurations; the second, gone, is the one both dialogs edit.
    Configs = std::make_unique<colConfig>();
    Configs->Add(QStringLiteral("Telefon"), Configs->GetNewFileName());
    clsConfig* gone = Configs->Add(QStringLiteral("Tag"), Configs->GetNewFileName());
    gone->exMSN(2, kTrue);
    gone->exZielwahl(4, kTrue);
    frmEintragMSN msn;
    msn.show();
    msn.Set_Values(gone, rowItem(2));
    frmEintragZiel ziel;
    ziel.show();
    ziel.Set_Values(gone, ListItem{QStringLiteral("4"), {}, 4, {}});
    child<QLineEdit>(&msn, "txtMSN")->setText(QStringLiteral("4711"));
    child<QLineEdit>(&ziel, "txtZiel")->setText(QStringLiteral("*21#"));

    // Remove destroys gone while both dialogs still hold it; next is added afterwards with the
    // same MSN and key flags, so any stray write would show in it.
    Configs->Remove(2);
    clsConfig* next = Configs->Add(QStringLiteral("Nacht"), Configs->GetNewFileName());
    next->exMSN(2, kTrue);
    next->exZielwahl(4, kTrue);
    next->Changed(false);
    // Both OKs write nothing into next, leave Changed false and close their dialogs.
    msn.cmdOK_Click();
    ziel.cmdOK_Click();
    EXPECT_EQ(next->strMSN(2), QString());
    EXPECT_EQ(next->strZielwahl(4), QString());
    EXPECT_FALSE(next->Changed());
    EXPECT_FALSE(msn.isVisible());
    EXPECT_FALSE(ziel.isVisible());
    // The MSN dialog refreshes the editor only after storing; the key dialog
    // always does.
    EXPECT_EQ(editor.refreshes, 1);

    // Opened again on a live configuration, both store as before.
    msn.Set_Values(next, rowItem(2));
    // The same dialog objects, set to a live configuration, store again.
    child<QLineEdit>(&msn, "txtMSN")->setText(QStringLiteral("4711"));
    msn.cmdOK_Click();
    EXPECT_EQ(next->strMSN(2), QStringLiteral("4711"));
    ziel.Set_Values(next, ListItem{QStringLiteral("4"), {}, 4, {}});
    child<QLineEdit>(&ziel, "txtZiel")->setText(QStringLiteral("*21#"));
    ziel.cmdOK_Click();
    EXPECT_EQ(next->strZielwahl(4), QStringLiteral("*21#"));
}

// --- Time control ---------------------------------------------------------------

class ConfigTimeWindows : public ConfigDialogs {
protected:
    void SetUp() override
    {
        // Four configurations, so the entry dialog offers the last three; then the TimeControl
        // list itself is made.
        ConfigDialogs::SetUp();
        Configs = std::make_unique<colConfig>();
        for (const char* n : {"Telefon", "Tag", "Nacht", "Urlaub"})
            Configs->Add(QString::fromLatin1(n), Configs->GetNewFileName());
        modZeitsteuerung::Zeitsteuerung_Create();
    }
    QTreeWidget* listOf(frmZeitsteuerung& w) { return w.list(); }
    // Rows are 1-based as in selectedRow; selecting and making the item current matches a click.
    void select(frmZeitsteuerung& w, int row)
    {
        w.list()->clearSelection();
        w.list()->topLevelItem(row - 1)->setSelected(true);
        w.list()->setCurrentItem(w.list()->topLevelItem(row - 1));
    }
};

TEST(ConfigTimeParsing, WhatTheEntryDialogAccepts)
{
    struct {
        const char* text;
        int minutes;
    } cases[] = {
        {"7:30", 450},    {"07:30", 450},        {"7:30:15", 450}, {"23:59:59", 1439}, {"0:00", 0}, {"", -1},
        {"1.1.2000", -1}, {"1.1.2000 7:30", -1}, {"24:00", -1},    {"7:60", -1},       {"abc", -1},
    };
    for (const auto& t : cases) {
        const auto v = frmZeiteintrag::parseTime(QString::fromLatin1(t.text));
        if (t.minutes < 0) {
            EXPECT_FALSE(v.has_value()) << t.text;
        } else {
            ASSERT_TRUE(v.has_value()) << t.text;
            // Checked in stored form and, times 1440, against the minutes, for 7:30 that is 450.
            EXPECT_EQ(zeitToStored(*v), zeitToStored(t.minutes / 1440.0)) << t.text;
            EXPECT_DOUBLE_EQ(*v * 1440.0, t.minutes) << t.text;
        }
    }
}

TEST_F(ConfigTimeWindows, CaptionsShowWholeInEveryLanguage)
{
    // A first opening (no stored column widths) at the designed size, with
    // a daily entry, a weekly one and one that never switched.
    TimeControl->Add(1, 1, 1, 7.5 / 24, 2, toDateSerial(QDateTime(QDate(2026, 1, 5), QTime(18, 0, 7))));
    TimeControl->Add(1, 0, 3, 22.0 / 24, 4, toDateSerial(QDate(1960, 1, 1)));
    // In each of three languages neither the list window nor the entry dialog may cut a caption;
    // CutCaptions returns an empty string when none is cut.
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        Settings().Language = language;
        modLanguage::SetLanguage(language);
        frmZeitsteuerung w;
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(mirla::testing::CutCaptions(&w), "");
        select(w, 1);
        w.mnuEdit_Click();
        ASSERT_NE(w.entryDialog(), nullptr);
        EXPECT_EQ(mirla::testing::CutCaptions(w.entryDialog()), "");
    }
}

TEST_F(ConfigTimeWindows, AStoredSizeLargerThanTheScreenOpensWithinIt)
{
    // Five openings on a stored size beyond the screen: each lies within
    // the screen's free area and has the size the close before stored.
    for (const char* key : {"Fenster Width", "Fenster Height"})
        mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Zeitsteuerung"), QLatin1String(key),
                                QStringLiteral("30000"));
    // The whole frame, title bar included, must lie inside the free area.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QSize first;
    // Each opening closes the window, storing its geometry, and the next one reads it back; all
    // five must match the first, so the size neither shrinks nor grows from round to round.
    for (int opening = 0; opening < 5; ++opening) {
        SCOPED_TRACE(opening);
        frmZeitsteuerung w;
        w.show();
        QApplication::processEvents();
        QApplication::processEvents();
        if (opening == 0)
            first = w.size();
        EXPECT_EQ(w.size(), first);
        EXPECT_TRUE(free.contains(w.frameGeometry())) << w.frameGeometry().width() << "x" << w.frameGeometry().height();
        w.close();
    }
}

TEST_F(ConfigTimeWindows, NewEntryThroughTheDialog)
{
    // Adding opens the dialog on the first configuration, option 0 and the first weekday.
    frmZeitsteuerung w;
    w.mnuHinzufuegen_Click();
    frmZeiteintrag* d = w.entryDialog();
    ASSERT_NE(d, nullptr);
    auto* konfig = child<QComboBox>(d, "cboTagNacht");
    EXPECT_EQ(konfig->count(), 3);
    EXPECT_EQ(konfig->currentIndex(), 0);
    EXPECT_TRUE(child<QRadioButton>(d, "optType_0")->isChecked());
    EXPECT_EQ(child<QComboBox>(d, "cboWochentage")->currentIndex(), 0);

    // With an empty time OK shows one message and adds nothing.
    d->cmdOK_Click(); // empty time
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], modLanguage::GetLangString(1760));
    EXPECT_EQ(TimeControl->Count(), 0);

    // Configuration index 1 stores TagNacht 3 and weekday index 4 stores Tag 5; 7:30:15 is stored
    // as 3125, the same as 7:30.
    konfig->setCurrentIndex(1);
    child<QComboBox>(d, "cboWochentage")->setCurrentIndex(4);
    child<QLineEdit>(d, "txtZeit")->setText(QStringLiteral("7:30:15"));
    child<QCheckBox>(d, "chkEnabled")->setChecked(true);
    d->cmdOK_Click();
    ASSERT_EQ(TimeControl->Count(), 1);
    const auto e = TimeControl->Item(1);
    EXPECT_EQ(e->TagNacht(), 3);
    EXPECT_EQ(e->Tag(), 5);
    EXPECT_EQ(e->Typ(), 0);
    EXPECT_EQ(e->Aktiv(), 1);
    EXPECT_EQ(zeitToStored(e->Zeit()), 3125); // switches at 7:30, before and after a reload
    EXPECT_EQ(fromDateSerial(e->LastDayFired()).date(), QDate(1960, 1, 1));
    ASSERT_EQ(listOf(w)->topLevelItemCount(), 1);
    // The list refilled after OK shows the third configuration's name in column 4.
    EXPECT_EQ(listOf(w)->topLevelItem(0)->text(4), QStringLiteral("Nacht"));
}

TEST_F(ConfigTimeWindows, NoStoredConfigurationCannotBeChosen)
{
    // With a single configuration the configuration list is empty, so OK shows the message asking
    // for one and the dialog stays.
    Configs = std::make_unique<colConfig>();
    Configs->Add(QStringLiteral("Telefon"), QStringLiteral("KonfMirla"));
    frmZeitsteuerung w;
    w.mnuHinzufuegen_Click();
    frmZeiteintrag* d = w.entryDialog();
    EXPECT_EQ(child<QComboBox>(d, "cboTagNacht")->count(), 0);
    child<QLineEdit>(d, "txtZeit")->setText(QStringLiteral("7:30"));
    d->cmdOK_Click();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], modLanguage::GetLangString(1702));
    EXPECT_EQ(TimeControl->Count(), 0);
    EXPECT_NE(w.entryDialog(), nullptr);
}

TEST_F(ConfigTimeWindows, EditingADailyEntry)
{
    // Three entries of differing Typ and configuration; the first has Typ 1, so its dialog opens
    // with the weekday list disabled until option 0 is clicked.
    TimeControl->Add(1, 1, 3, 18.0 / 24, 2, neverFired());
    TimeControl->Add(1, 0, 1, 6.0 / 24, 3, neverFired());
    TimeControl->Add(0, 0, 7, 9.0 / 24, 4, neverFired());
    frmZeitsteuerung w;
    select(w, 1);
    w.mnuEdit_Click();
    frmZeiteintrag* d = w.entryDialog();
    EXPECT_FALSE(child<QComboBox>(d, "cboWochentage")->isEnabled());
    QTest::mouseClick(child<QRadioButton>(d, "optType_0"), Qt::LeftButton);
    EXPECT_TRUE(child<QComboBox>(d, "cboWochentage")->isEnabled());

    // Editing row 3 reuses the same dialog; after OK the third entry holds 21:15, nothing is added
    // and row 3 stays selected.
    select(w, 3);
    w.mnuEdit_Click();
    child<QLineEdit>(d, "txtZeit")->setText(QStringLiteral("21:15"));
    d->cmdOK_Click();
    EXPECT_EQ(zeitToStored(TimeControl->Item(3)->Zeit()), zeitToStored((21 * 60 + 15) / 1440.0));
    EXPECT_EQ(TimeControl->Count(), 3);
    ASSERT_EQ(listOf(w)->selectedItems().size(), 1);
    EXPECT_EQ(listOf(w)->indexOfTopLevelItem(listOf(w)->selectedItems().first()), 2);
}

// Values of a hand-edited settings file that the check box, the option
// buttons and the weekday list cannot show stay as stored through OK; a
// control the user changes stores what it shows. The settings file is read
// back after the list window's OK.
TEST_F(ConfigTimeWindows, OkWithoutEditsKeepsStoredValuesTheControlsCannotShow)
{
    // Two entries written by hand with Aktiv -1, Typ 2 and Tag 9, none of which a control can
    // show, and time 3125.
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    auto put = [&](int i, const char* key, const char* value) {
        // ASSERT inside the lambda ends only the lambda, not the test.
        ASSERT_TRUE(mirla::ini::writeString(ini, sec, QString::number(i) + QLatin1String(key), QLatin1String(value)));
    };
    ASSERT_TRUE(mirla::ini::writeString(ini, sec, QStringLiteral("Anzahl"), QStringLiteral("2")));
    for (int i = 1; i <= 2; ++i) {
        put(i, "Aktiv", "-1");
        put(i, "Typ", "2");
        put(i, "Tag", "9");
        put(i, "Zeit", "3125");
        put(i, "TagNacht", "2");
    }
    TimeControl->Load();
    ASSERT_EQ(TimeControl->Count(), 2);
    struct Case {
        const char* what;
        const char* clicked; // the control the user clicks, or none
        const char *aktiv, *typ, *tag;
    } cases[] = {
        {"left alone", nullptr, "-1", "2", "9"},
        {"daily chosen", "optType_1", "-1", "1", "9"},
    };
    frmZeitsteuerung w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Each row is opened with a click and Return; the first is confirmed untouched, the second
    // after clicking option 1, which then stores Typ 1 while Aktiv and Tag stay as stored.
    for (int i = 1; i <= 2; ++i) {
        const Case& c = cases[i - 1];
        SCOPED_TRACE(c.what);
        QTreeWidget* list = listOf(w);
        QTreeWidgetItem* row = list->topLevelItem(i - 1);
        // A real click and key press, so Return goes through the list window's event filter.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        QTest::keyClick(list, Qt::Key_Return);
        frmZeiteintrag* d = w.entryDialog();
        ASSERT_NE(d, nullptr);
        if (c.clicked)
            QTest::mouseClick(child<QRadioButton>(d, c.clicked), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
        QApplication::processEvents();
    }
    // The list window's OK writes the file the loop below reads.
    QTest::mouseClick(child<QPushButton>(&w, "cmdOK"), Qt::LeftButton);
    for (int i = 1; i <= 2; ++i) {
        const Case& c = cases[i - 1];
        SCOPED_TRACE(c.what);
        const QString n = QString::number(i);
        EXPECT_EQ(mirla::ini::readString(ini, sec, n + QStringLiteral("Aktiv")), QLatin1String(c.aktiv));
        EXPECT_EQ(mirla::ini::readString(ini, sec, n + QStringLiteral("Typ")), QLatin1String(c.typ));
        EXPECT_EQ(mirla::ini::readString(ini, sec, n + QStringLiteral("Tag")), QLatin1String(c.tag));
        EXPECT_EQ(mirla::ini::readString(ini, sec, n + QStringLiteral("Zeit")), QStringLiteral("3125"));
        EXPECT_EQ(mirla::ini::readString(ini, sec, n + QStringLiteral("TagNacht")), QStringLiteral("2"));
    }
}

// An entry whose stored time is no whole minute (7:30:15 stored as 3127, as
// a hand or another program writes it) is deleted with Delete, Yes and OK,
// and switched off in its dialog without a second entry appearing.
TEST_F(ConfigTimeWindows, AnEntryStoredWithSecondsIsDeletedAndSwitchedOff)
{
    // Entry 1 holds 3127, a time with seconds; entry 2 holds 4167.
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    struct Case {
        const char* what;
        bool deleted;
        const char *anzahl, *firstAktiv, *firstZeit;
    } cases[] = {
        {"Delete, Yes, OK", true, "1", "1", "4167"},
        {"Active unchecked, OK, OK", false, "2", "0", "3125"},
    };
    // Each case starts from a freshly written section and a freshly loaded list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mirla::ini::writeString(ini, sec, QStringLiteral("Anzahl"), QStringLiteral("2")));
        for (const auto& [key, value] : {std::pair{"1Aktiv", "1"},
                                         {"1Typ", "1"},
                                         {"1Tag", "1"},
                                         {"1Zeit", "3127"},
                                         {"1TagNacht", "2"},
                                         {"1LastFired", "1916"},
                                         {"2Aktiv", "1"},
                                         {"2Typ", "1"},
                                         {"2Tag", "1"},
                                         {"2Zeit", "4167"},
                                         {"2TagNacht", "3"},
                                         {"2LastFired", "1916"}})
            ASSERT_TRUE(mirla::ini::writeString(ini, sec, QLatin1String(key), QLatin1String(value)));
        TimeControl->Load();
        frmZeitsteuerung w;
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QTreeWidget* list = listOf(w);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        // Deleting entry 1 leaves one entry, whose values now stand under 1 with time 4167.
        if (c.deleted) {
            prompt.answer = mirla::PromptResult::Yes;
            QTest::keyClick(list, Qt::Key_Delete);
        } else {
            // Unchecking entry 1 stores Aktiv 0 and rewrites its time as the whole minute 3125;
            // the count stays 2, so OK changed the entry instead of adding one.
            QTest::keyClick(list, Qt::Key_Return);
            frmZeiteintrag* d = w.entryDialog();
            ASSERT_NE(d, nullptr);
            auto* aktiv = child<QCheckBox>(d, "chkEnabled");
            ASSERT_TRUE(aktiv->isChecked());
            // The click lands near the left edge, on the box itself.
            QTest::mouseClick(aktiv, Qt::LeftButton, {}, QPoint(5, aktiv->height() / 2));
            ASSERT_FALSE(aktiv->isChecked());
            QTest::mouseClick(child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
            QApplication::processEvents();
        }
        QTest::mouseClick(child<QPushButton>(&w, "cmdOK"), Qt::LeftButton);
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("Anzahl")), QLatin1String(c.anzahl));
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1Aktiv")), QLatin1String(c.firstAktiv));
        EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("1Zeit")), QLatin1String(c.firstZeit));
    }
}

TEST_F(ConfigTimeWindows, AddingWhileEditingStoresANewEntry)
{
    // The dialog opens on entry 1 and is switched to adding without closing: it still shows entry
    // 1's time and Typ, and OK must add a second entry with them while entry 1 stays.
    TimeControl->Add(1, 1, 1, 8.0 / 24, 2, neverFired());
    frmZeitsteuerung w;
    select(w, 1);
    w.mnuEdit_Click();
    frmZeiteintrag* d = w.entryDialog();
    w.mnuHinzufuegen_Click();
    EXPECT_EQ(child<QLineEdit>(d, "txtZeit")->text().isEmpty(), false);
    d->cmdOK_Click();
    ASSERT_EQ(TimeControl->Count(), 2);
    EXPECT_EQ(zeitToStored(TimeControl->Item(2)->Zeit()), zeitToStored(8.0 / 24));
    EXPECT_EQ(TimeControl->Item(2)->Typ(), 1);
}

TEST_F(ConfigTimeWindows, DeleteAsksFirstAndNeverLeavesTheDialogOnAGoneEntry)
{
    // Two entries with row 2 selected; answering No keeps both.
    TimeControl->Add(1, 1, 1, 8.0 / 24, 2, neverFired());
    TimeControl->Add(1, 1, 1, 9.0 / 24, 3, neverFired());
    frmZeitsteuerung w;
    w.show();
    select(w, 2);
    prompt.answer = mirla::PromptResult::No;
    QTest::keyClick(listOf(w), Qt::Key_Delete);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], modLanguage::GetLangString(1761));
    EXPECT_EQ(TimeControl->Count(), 2);

    // The dialog open on row 2 closes when that row is deleted; as closing may also delete it, the
    // QPointer is checked for null or hidden.
    w.mnuEdit_Click();
    QPointer<frmZeiteintrag> d = w.entryDialog();
    ASSERT_TRUE(d && d->isVisible());
    prompt.answer = mirla::PromptResult::Yes;
    w.mnuLoeschen_Click();
    EXPECT_EQ(TimeControl->Count(), 1);
    EXPECT_TRUE(!d || !d->isVisible());
    EXPECT_TRUE(listOf(w)->selectedItems().isEmpty());
    QApplication::processEvents();

    // After the refill nothing is selected, so Delete asks nothing and the message count stays 2.
    w.mnuLoeschen_Click(); // nothing selected: nothing asked
    EXPECT_EQ(prompt.messages.size(), 2u);
}

TEST_F(ConfigTimeWindows, EntryOfADeletedConfigurationTurnsInactive)
{
    // An entry for configuration 4; removing configuration 3 leaves three, and opening the list
    // shows the language strings 1731 and 1741 in columns 0 and 4 and sets its Aktiv to 0.
    TimeControl->Add(1, 1, 1, 8.0 / 24, 4, neverFired());
    Configs->Remove(3);
    frmZeitsteuerung w;
    ASSERT_EQ(listOf(w)->topLevelItemCount(), 1);
    EXPECT_EQ(listOf(w)->topLevelItem(0)->text(0), modLanguage::GetLangString(1731));
    EXPECT_EQ(listOf(w)->topLevelItem(0)->text(4), modLanguage::GetLangString(1741));
    EXPECT_EQ(TimeControl->Item(1)->Aktiv(), 0);
}

TEST_F(ConfigTimeWindows, ClosingSavesOnlyWithOk)
{
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    {
        // Adding to TimeControl and closing through the menu writes no entry count but does write
        // column widths; the entry stays in memory.
        frmZeitsteuerung w;
        TimeControl->Add(1, 1, 1, 8.0 / 24, 2, neverFired());
        w.mnuBeenden_Click();
    }
    EXPECT_FALSE(mirla::ini::hasKey(ini, sec, QStringLiteral("Anzahl")));
    EXPECT_TRUE(mirla::ini::hasKey(ini, sec, QStringLiteral("S_1")));
    EXPECT_EQ(TimeControl->Count(), 1);
    {
        // A second window closed with OK writes the count 1.
        frmZeitsteuerung w;
        w.cmdOK_Click();
    }
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("Anzahl")), QStringLiteral("1"));
}

TEST_F(ConfigTimeWindows, StoredPositionOffTheScreenOpensAtZero)
{
    const QString ini = Settings().SettingsFile;
    const QString sec = QStringLiteral("Zeitsteuerung");
    // An off-screen left, a negative top and a width below the minimum; S_2 differs from its
    // S_2_Fit, marking a width the user chose.
    mirla::ini::writeString(ini, sec, QStringLiteral("Fenster Left"), QStringLiteral("9000000"));
    mirla::ini::writeString(ini, sec, QStringLiteral("Fenster Top"), QStringLiteral("-15"));
    mirla::ini::writeString(ini, sec, QStringLiteral("Fenster Width"), QStringLiteral("1000"));
    // A width the user chose (it differs from the one the program gave).
    mirla::ini::writeString(ini, sec, QStringLiteral("S_2"), QStringLiteral("1507"));
    mirla::ini::writeString(ini, sec, QStringLiteral("S_2_Fit"), QStringLiteral("900"));
    frmZeitsteuerung w;
    // The window opens at 0,0 and 4000 twips wide, and closing keeps the user's 1507.
    EXPECT_EQ(w.pos(), QPoint(0, 0));
    EXPECT_EQ(w.width(), mirla::twips::toPixels(4000)); // at least 4000 twips
    w.close();
    EXPECT_EQ(mirla::ini::readString(ini, sec, QStringLiteral("S_2")), QStringLiteral("1507"));
}

} // namespace
} // namespace mirla::config::test
