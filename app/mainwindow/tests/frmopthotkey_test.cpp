// The dialog that edits hotkey 1's number rewriting: filled from entry 1,
// the "+" box enabled with its check box, OK storing and writing the settings
// at once, Cancel and Esc storing nothing, one instance.
#include "modhotkey.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/settings.h"
#include "common/testing/cutcaptions.h"
#include "common/twips.h"
#include "testing/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts in a temporary program folder with hotkey entry 1 seeded to known values and a
// shown owner window to parent the dialog; TearDown deletes any dialog still open and resets the
// hotkeys again.
class OptHotkeyDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.enter());
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        // Reset first so values left by another test cannot mix with the seed below.
        modHotKey::Reset();
        // Entry 1 is the one the dialog edits; Cancel and Esc are checked against these seeds,
        // Prefix "49" and ReplacePlus 0.
        modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[1];
        e.Prefix = QStringLiteral("49");
        e.Replace = QStringLiteral("0");
        e.ReplacePlus = 0;
        e.ReplacePlusString = QStringLiteral("00");
        owner.resize(600, 400);
        owner.show();
    }
    void TearDown() override
    {
        // Instance() gives the open dialog or null; deleting it here keeps the next test's Show
        // from getting this one back.
        if (QWidget* d = frmOptHotkey::Instance())
            delete d;
        modHotKey::Reset();
        folder.leave();
    }
    // Looks a widget up by object name; a missing one fails the test with its name and gives
    // nullptr.
    template <typename T> T* child(QWidget* d, const char* name)
    {
        T* w = d->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // processEvents leaves DeferredDelete events queued, so they are sent here; only then is a
    // dialog deleted later really gone and Instance() null.
    void closeAndSettle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    mirla::testing::TempProgramFolder folder;
    QWidget owner;
};

TEST_F(OptHotkeyDialog, ShowsEntryOneAndEnablesThePlusBoxWithItsCheckBox)
{
    QWidget* d = frmOptHotkey::Show(&owner);
    ASSERT_NE(d, nullptr);
    // A second Show returns the same dialog rather than opening another.
    EXPECT_EQ(frmOptHotkey::Show(&owner), d);
    EXPECT_EQ(d->parentWidget(), &owner);
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->windowTitle(), modLanguage::GetLangString(660));
    // The expected size is 4365 by 2865 twips, converted with twips::toPixels.
    EXPECT_EQ(d->size(), QSize(mirla::twips::toPixels(4365), mirla::twips::toPixels(2865)));
    EXPECT_EQ(child<QLineEdit>(d, "txtHotPrefix")->text(), QStringLiteral("49"));
    EXPECT_EQ(child<QLineEdit>(d, "txtHotReplace")->text(), QStringLiteral("0"));
    auto* plus = child<QLineEdit>(d, "txtHotReplacePlus");
    EXPECT_EQ(plus->text(), QStringLiteral("00"));
    // Right after loading the handler has run for the unchecked box too.
    auto* check = child<QCheckBox>(d, "chkHotLandPlus");
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(plus->isEnabled());
    // Checking the box enables the "+" field through the same handler.
    check->click();
    EXPECT_TRUE(plus->isEnabled());
}

TEST_F(OptHotkeyDialog, CaptionsShowWholeInEveryLanguage)
{
    // The desktop's font as it comes and two points larger: the "+" check
    // box's caption wraps onto its second line rather than run off the edge.
    const QFont desktop = QApplication::font();
    QFont larger = desktop;
    larger.setPointSizeF(desktop.pointSizeF() + 2);
    // Six dialogs in all: each of two fonts with each of three languages.
    for (const QFont& font : {desktop, larger})
        for (const int language : {7, 19, 9}) {
            SCOPED_TRACE(testing::Message() << language << " " << font.pointSizeF());
            QApplication::setFont(font);
            // Both the stored and the active language are set, so the captions come from this
            // language.
            Settings().Language = language;
            modLanguage::SetLanguage(language);
            QWidget* d = frmOptHotkey::Show(&owner);
            ASSERT_NE(d, nullptr);
            // CutCaptions gives an empty string when no caption in the dialog is cut off.
            EXPECT_EQ(mirla::testing::CutCaptions(d), "");
            // Deleted each round, since Show would otherwise hand back the dialog built with the
            // previous font and language.
            delete d;
        }
    QApplication::setFont(desktop);
}

// OK stores the rewriting and writes it to the settings file at once, so a
// crash right after it costs nothing.
TEST_F(OptHotkeyDialog, OkStoresAndWritesTheSettingsAtOnce)
{
    QWidget* d = frmOptHotkey::Show(&owner);
    child<QLineEdit>(d, "txtHotPrefix")->setText(QStringLiteral("43"));
    // Replace is emptied, so the file is only checked for its key below.
    child<QLineEdit>(d, "txtHotReplace")->setText(QString());
    child<QLineEdit>(d, "txtHotReplacePlus")->setText(QStringLiteral("0 0"));
    // The box starts unchecked, so one click makes ReplacePlus 1.
    child<QCheckBox>(d, "chkHotLandPlus")->click();
    child<QPushButton>(d, "cmdOK")->click();
    closeAndSettle();
    EXPECT_EQ(frmOptHotkey::Instance(), nullptr);
    const modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[1];
    EXPECT_EQ(e.Prefix, QStringLiteral("43"));
    EXPECT_EQ(e.Replace, QString());
    EXPECT_EQ(e.ReplacePlusString, QStringLiteral("0 0"));
    EXPECT_EQ(e.ReplacePlus, 1);
    const QString file = Settings().SettingsFile;
    const QString setup = QStringLiteral("Setup");
    EXPECT_EQ(mirla::ini::readString(file, setup, QStringLiteral("HotkeyPrefix")), QStringLiteral("43"));
    EXPECT_TRUE(mirla::ini::hasKey(file, setup, QStringLiteral("HotkeyReplace")));
    EXPECT_EQ(mirla::ini::readString(file, setup, QStringLiteral("HotkeyReplacePlusString")), QStringLiteral("0 0"));
    EXPECT_EQ(mirla::ini::readString(file, setup, QStringLiteral("HotkeyReplacePlus")), QStringLiteral("1"));
}

TEST_F(OptHotkeyDialog, CancelAndEscStoreNothing)
{
    // The first round closes with the Cancel button, the second with the Escape key.
    for (bool esc : {false, true}) {
        QWidget* d = frmOptHotkey::Show(&owner);
        child<QLineEdit>(d, "txtHotPrefix")->setText(QStringLiteral("43"));
        // Both a text and the check box change, so storing either would show in Prefix or
        // ReplacePlus.
        child<QCheckBox>(d, "chkHotLandPlus")->click();
        if (esc)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            child<QPushButton>(d, "cmdCancel")->click();
        closeAndSettle();
        EXPECT_EQ(frmOptHotkey::Instance(), nullptr) << esc;
        EXPECT_EQ(modHotKey::Hotkeys()[1].Prefix, QStringLiteral("49")) << esc;
        EXPECT_EQ(modHotKey::Hotkeys()[1].ReplacePlus, 0) << esc;
    }
}

} // namespace
