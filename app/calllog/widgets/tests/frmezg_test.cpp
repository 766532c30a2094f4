// The call log window offscreen over a real call log: German formats, a fixed
// clock (14.12.2026 15:30), German texts, the scripted prompt, fake call
// handling and phonebooks, and a scripted dialog backend.
#include "frmezg.h"

#include "tests/support.h"

#include "common/pdb.h"
#include "common/auxiliary.h"
#include "common/inifile.h"
#include "common/services.h"
#include "common/tablefollow.h"
#include "common/twips.h"
#include "common/widgets/windowhelpers.h"
#include "commondialog.h"
#include "printdialog.h"
#include "mboxfrm.h"
#include "mboxprompt.h"
#include "common/widgets/nestedloops.h"
#include "mainwindow/windowslots.h"
#include "testing/boxanswerer.h"
#include "testing/cutcaptions.h"
#include "widgets/storedwidths.h"
#include "testing/fakeservices.h"
#include "testing/filesizelimit.h"
#include "testing/ippstub.h"

#include <cups/cups.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QScreen>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mirla::calllog::test {
namespace {

// Answers the dialogs from what the test set; the print answer may set the
// printer up first (a PDF file, as the print dialog's file choice does).
class ScriptedDialogs final : public commondialog::CommonDialogBackend {
public:
    ScriptedDialogs() { commondialog::SetBackend(this); }
    ~ScriptedDialogs() override { commondialog::SetBackend(nullptr); }

    commondialog::FileDialogRequest lastFile;
    commondialog::FileDialogResult fileAnswer;
    int fileCalls = 0;
    commondialog::PrintDialogRequest lastPrint;
    int printCalls = 0;
    int printResult = 0;
    QString pdfFile; // set: the printer prints into this file

    commondialog::FileDialogResult RunFileDialog(const commondialog::FileDialogRequest& r) override
    {
        ++fileCalls;
        lastFile = r;
        return fileAnswer;
    }
    commondialog::PrintDialogResult RunPrintDialog(const commondialog::PrintDialogRequest& r) override
    {
        ++printCalls;
        lastPrint = r;
        commondialog::PrintDialogResult result;
        result.result = printResult;
        result.setup.file = pdfFile;
        return result;
    }
    commondialog::ColorDialogResult RunColorDialog(const commondialog::ColorDialogRequest&) override { return {}; }
    commondialog::FontDialogResult RunFontDialog(const commondialog::FontDialogRequest&) override { return {}; }
    int RunHelp(QWidget*, const QString&, std::int32_t) override { return 0; }
    QString RunFolderDialog(QWidget*, const QString&) override { return {}; }
};

// The scripted prompt, noting whether the window was busy at each question.
class BusyWatchingPrompt final : public Prompt {
public:
    explicit BusyWatchingPrompt(mirla::testing::ScriptedPrompt& inner) : inner_(inner) { }
    QList<bool> busyAtQuestion;
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                         QObject* owner) override
    {
        busyAtQuestion << (frmEZG::Instance() && frmEZG::Instance()->busy());
        return inner_.message(text, buttons, icon, title, owner);
    }
    std::optional<QString> input(const QString& t, const QString& ti, const QString& d, QObject* o) override
    {
        return inner_.input(t, ti, d, o);
    }
    void progressOpen(const QString& title, const QString& text, int maximum) override
    {
        inner_.progressOpen(title, text, maximum);
    }
    void progressSet(int value, const QString& text) override { inner_.progressSet(value, text); }
    void progressClose() override { inner_.progressClose(); }
    void showMessageWindow(const QString& text, QObject* owner) override { inner_.showMessageWindow(text, owner); }

private:
    mirla::testing::ScriptedPrompt& inner_;
};

class CallLogWindowTest : public CallLogTest {
protected:
    void SetUp() override
    {
        CallLogTest::SetUp();
        // MSNs shown as they are, so a numeric MSN column can be checked.
        Environment env;
        env.msnName = [](const QString& msn) { return msn; };
        env.nameForNumber = [this](const QString& number) { return names.value(number.trimmed(), number.trimmed()); };
        env.stripProvider = [](const QString& number, QString& provider) {
            provider.clear();
            return number;
        };
        env.soundPath = [this](const QString& name) { return folder + QStringLiteral("sound/") + name; };
        SetEnvironment(env);
        QDir(folder).mkpath(QStringLiteral("sound"));
        Services().callHandling = &calls;
        Services().phonebooks = &books;
        modClipboard::ClipBoardInit();
        modEZGDB::SEZGDB_Open();
        ASSERT_TRUE(modEZGDB::IsOpen());
    }

    void TearDown() override
    {
        if (frmEZG* w = frmEZG::Instance()) {
            w->close();
            delete w;
        }
        Services() = {};
        CallLogTest::TearDown();
    }

    frmEZG* open()
    {
        frmEZG* w = frmEZG::ShowWindow();
        QApplication::processEvents();
        return w;
    }

    template <typename T> T* child(frmEZG* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QAction* action(frmEZG* w, const char* name) { return child<QAction>(w, name); }
    QString panel(frmEZG* w, const char* key) { return child<QLabel>(w, key)->text(); }

    QStringList partners(frmEZG* w)
    {
        QStringList out;
        for (int i = 0; i < w->list().rowCount(); ++i)
            out << w->list().row(i).subItem(3);
        return out;
    }

    // Range typed into the date boxes, then Enter.
    void typeRange(frmEZG* w, const QString& from, const QString& to)
    {
        child<QLineEdit>(w, "txtVon")->setText(from);
        child<QLineEdit>(w, "txtBis")->setText(to);
        w->mnuRefresh_Click();
    }

    void selectRows(frmEZG* w, const QList<int>& rows, int current)
    {
        auto* sel = w->listWidget()->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(w->listWidget()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->setCurrentIndex(w->listWidget()->model()->index(current, 0), QItemSelectionModel::NoUpdate);
    }

    QString ini(const char* key) const
    {
        return mirla::ini::readString(Settings().SettingsFile, QStringLiteral("EZG"), QString::fromLatin1(key),
                                      QStringLiteral("<none>"));
    }

    double today() const { return day(2026, 12, 14); }

    // The call log's first `from` written over by `to` (as long) in place,
    // as another program writes a record.
    void writeInPlace(const QByteArray& from, const QByteArray& to) const
    {
        ASSERT_EQ(from.size(), to.size());
        QFile table(tablePath());
        ASSERT_TRUE(table.open(QIODevice::ReadWrite));
        QByteArray bytes = table.readAll();
        const qsizetype at = bytes.indexOf(from);
        ASSERT_GE(at, 0);
        bytes.replace(at, from.size(), to);
        ASSERT_TRUE(table.seek(0));
        ASSERT_EQ(table.write(bytes), bytes.size());
    }

    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakePhonebooks books;
    ScriptedDialogs dialogs;
};

TEST_F(CallLogWindowTest, FirstOpeningWithoutSettingsShowsTodayWithDefaults)
{
    addCall(today() - 1 + 0.5, 1, "0301111");
    addCall(today() + 0.4, 1, "0302222");
    addCall(today() + 0.5, 2, "0303333");
    frmEZG* w = open();
    EXPECT_EQ(EZGOpen, 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Verbindungsprotokoll"));
    EXPECT_EQ(w->width(), 500);
    EXPECT_EQ(w->height(), 267);
    const int screenTwips = twips::fromPixels(QGuiApplication::primaryScreen()->geometry().width());
    EXPECT_EQ(w->x(), twips::toPixels(basCommon::ClampToScreen((screenTwips - 7500) / 2, 0)));
    EXPECT_EQ(w->y(), twips::toPixels(2085));
    EXPECT_TRUE(child<QToolBar>(w, "tbFilter")->isVisible());
    EXPECT_TRUE(action(w, "IN")->isChecked());
    EXPECT_TRUE(action(w, "OUT")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(w, "txtMSN")->text().isEmpty());
    EXPECT_TRUE(action(w, "USEBOOK")->isChecked());
    EXPECT_TRUE(action(w, "mnuViewUseBook")->isChecked());
    EXPECT_TRUE(action(w, "FILTER")->isChecked());
    EXPECT_TRUE(action(w, "mnuViewHeute")->isChecked());
    EXPECT_TRUE(action(w, "1DAY")->isChecked());
    EXPECT_FALSE(action(w, "7DAY")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, "txtVon")->text(), QStringLiteral("14.12.2026"));
    EXPECT_EQ(child<QLineEdit>(w, "txtBis")->text(), QStringLiteral("14.12.2026"));
    EXPECT_EQ(partners(w), (QStringList{"0303333", "0302222"}));
    EXPECT_EQ(panel(w, "GESDAUER"), QStringLiteral("00:02:00"));
    EXPECT_TRUE(action(w, "mnuEditDeleteSound")->isVisible());
    EXPECT_TRUE(action(w, "SEPSOUND2")->isVisible());
    EXPECT_FALSE(w->busy());

    // Shown again while loaded: the same window, no new refresh.
    addCall(today() + 0.6, 1, "0304444");
    EXPECT_EQ(frmEZG::ShowWindow(), w);
    EXPECT_EQ(w->list().rowCount(), 2);

    w->close();
    EXPECT_EQ(EZGOpen, 0);
    // Nothing moved: the stored values are exactly the defaults read.
    EXPECT_EQ(ini("Fenster Width"), QStringLiteral("7500"));
    EXPECT_EQ(ini("Fenster Height"), QStringLiteral("4000"));
    EXPECT_EQ(ini("Fenster Top"), QStringLiteral("2085"));
    EXPECT_EQ(ini("Filter"), QStringLiteral("1"));
    EXPECT_EQ(ini("UseBook"), QStringLiteral("1"));
    // Without stored widths the columns fit their texts, never narrower than
    // their defaults.
    const int defaults[] = {800, 900, 900, 900, 900, 400, 900};
    for (int i = 0; i < 7; ++i) {
        const int stored = ini(QStringLiteral("S_%1").arg(i + 1).toLatin1().constData()).toInt();
        EXPECT_GE(stored, defaults[i]) << i;
    }
    EXPECT_GT(ini("S_1").toInt(), 800); // "14.12.2026 09:36:00" needs more
}

TEST_F(CallLogWindowTest, TypedDatesReadBackInEveryLocale)
{
    const QDate date(2026, 3, 7);
    for (const QLocale& locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::Dutch), QLocale(QLocale::Swedish),
          QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        const FormatService f(locale);
        const auto plain = f.readDate(f.shortDate(date));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(plain->date(), date);
        const QDateTime withTime(date, QTime(9, 5, 7), Qt::UTC);
        const auto timed = f.readDate(f.generalDate(withTime));
        ASSERT_TRUE(timed.has_value());
        EXPECT_EQ(*timed, withTime);
    }
}

TEST_F(CallLogWindowTest, StoredPlaceOffTheScreenBecomesZero)
{
    for (const char* left : {"9999999", "-45"}) {
        SCOPED_TRACE(left);
        mirla::ini::writeString(Settings().SettingsFile, "EZG", "Fenster Left", QString::fromLatin1(left));
        mirla::ini::writeString(Settings().SettingsFile, "EZG", "Fenster Top", QString::fromLatin1(left));
        frmEZG* w = open();
        EXPECT_EQ(w->x(), 0);
        EXPECT_EQ(w->y(), 0);
        w->close();
        delete w;
    }
}

TEST_F(CallLogWindowTest, ClosingWhileMaximisedKeepsPlaceButStoresSwitchesAndColumns)
{
    mirla::ini::writeString(Settings().SettingsFile, "EZG", "Fenster Width", "9001");
    // A width the user chose (it differs from the one the program gave).
    mirla::ini::writeString(Settings().SettingsFile, "EZG", "S_2", "1500");
    mirla::ini::writeString(Settings().SettingsFile, "EZG", "S_2_Fit", "900");
    frmEZG* w = open();
    w->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(w->isMaximized());
    w->mnuViewFilter_Click();
    EXPECT_FALSE(child<QToolBar>(w, "tbFilter")->isVisible());
    w->listWidget()->header()->resizeSection(0, 70);
    w->close();
    EXPECT_EQ(ini("Fenster Width"), QStringLiteral("9001"));
    EXPECT_EQ(ini("Fenster Left"), QStringLiteral("<none>"));
    EXPECT_EQ(ini("Filter"), QStringLiteral("0"));
    EXPECT_EQ(ini("UseBook"), QStringLiteral("1"));
    EXPECT_EQ(ini("S_1"), QStringLiteral("1050"));
    EXPECT_EQ(ini("S_2"), QStringLiteral("1500"));
}

TEST_F(CallLogWindowTest, ReadDateRewritesTheBox)
{
    frmEZG* w = open();
    auto* box = child<QLineEdit>(w, "txtVon");
    const struct {
        const char* typed;
        const char* shown;
        double value;
    } cases[] = {
        {"31.02.2024", "14.12.2026", day(2026, 12, 14)},
        {"abc", "14.12.2026", day(2026, 12, 14)},
        {"", "14.12.2026", day(2026, 12, 14)},
        {"17.05.24", "17.05.2024", day(2024, 5, 17)},
        {"17.05.95", "17.05.1995", day(1995, 5, 17)},
        {"17.5.2029", "17.05.2029", day(2029, 5, 17)},
        {"17.05.2024 8:15", "17.05.2024 08:15:00", day(2024, 5, 17, 8, 15)},
        {"17.05.2024 00:00:00", "17.05.2024", day(2024, 5, 17)},
        {"17.05.2024 25:00", "14.12.2026", day(2026, 12, 14)},
        {"17.05.2024 morgen", "14.12.2026", day(2026, 12, 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        box->setText(QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(w->ReadDate(box), c.value);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
    }
}

TEST_F(CallLogWindowTest, CheckViewMenuTicksTheMatchingView)
{
    frmEZG* w = open();
    const struct {
        const char* from;
        const char* to;
        const char* ticked; // "" none
    } cases[] = {
        {"14.12.2026", "14.12.2026", "1DAY"},       {"08.12.2026", "14.12.2026", "7DAY"},
        {"15.11.2026", "14.12.2026", "30DAY"},      {"07.12.2026", "13.12.2026", ""}, // a week ending yesterday
        {"08.12.2026", "14.12.2026 10:00", ""},                                       // a time of day
        {"08.12.2026 12:00", "14.12.2026", "7DAY"},                                   // 5.5 days round to 6
        {"07.12.2026 12:00", "14.12.2026", "7DAY"},                                   // 6.5 days round to 6
        {"13.12.2026", "14.12.2026", ""},
    };
    const std::pair<const char*, const char*> views[] = {
        {"1DAY", "mnuViewHeute"}, {"7DAY", "mnuViewWoche"}, {"30DAY", "mnuViewMonat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " - " + c.to);
        typeRange(w, QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        for (const auto& [button, item] : views) {
            const bool expected = std::string(c.ticked) == button;
            EXPECT_EQ(action(w, button)->isChecked(), expected) << button;
            EXPECT_EQ(action(w, item)->isChecked(), expected) << item;
        }
    }
}

TEST_F(CallLogWindowTest, FilterDirectionsAndTexts)
{
    addCall(today() + 0.1, 1, "0301111", "4711");
    addCall(today() + 0.2, 2, "0402222", "4712");
    addCall(today() + 0.3, 1, "0403333", "4712");
    frmEZG* w = open();
    EXPECT_EQ(partners(w), (QStringList{"0403333", "0402222", "0301111"}));
    action(w, "OUT")->trigger();
    EXPECT_EQ(partners(w), (QStringList{"0403333", "0301111"}));
    action(w, "IN")->trigger();
    EXPECT_TRUE(partners(w).isEmpty());
    EXPECT_EQ(panel(w, "GESDAUER"), QStringLiteral("00:00:00"));
    action(w, "IN")->trigger();
    action(w, "OUT")->trigger();
    child<QLineEdit>(w, "txtPartner")->setText(QStringLiteral("040"));
    child<QLineEdit>(w, "txtMSN")->setText(QStringLiteral("4712"));
    QTest::keyClick(child<QLineEdit>(w, "txtMSN"), Qt::Key_Return);
    EXPECT_EQ(partners(w), (QStringList{"0403333", "0402222"}));
    // Off: both directions, the texts ignored; on again: kept.
    action(w, "FILTER")->trigger();
    EXPECT_FALSE(action(w, "mnuViewFilter")->isChecked());
    EXPECT_EQ(partners(w).size(), 3);
    action(w, "mnuViewFilter")->trigger();
    EXPECT_TRUE(action(w, "FILTER")->isChecked());
    EXPECT_EQ(partners(w), (QStringList{"0403333", "0402222"}));
}

TEST_F(CallLogWindowTest, FilterBarHiddenPutsTheListUnderTheToolbar)
{
    frmEZG* w = open();
    auto* bar = child<QToolBar>(w, "tbToolbar");
    EXPECT_GT(w->listWidget()->y(), bar->geometry().bottom() + 1);
    w->mnuViewFilter_Click();
    w->resize(600, 300);
    QApplication::processEvents();
    EXPECT_EQ(w->listWidget()->y(), bar->geometry().bottom() + 1);
}

TEST_F(CallLogWindowTest, TotalsOfTheListedCalls)
{
    const struct {
        std::vector<double> durations;
        const char* total;
    } cases[] = {
        {{30, 60, 90}, "00:03:00"},
        {{90000}, "25:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        modEZGDB::SEZGDB_Exit();
        QFile::remove(tablePath());
        modEZGDB::SEZGDB_Open();
        double at = 0.1;
        for (double d : c.durations)
            addCall(today() + (at += 0.1), 2, "0301111", "4711", 16, d, 0.25);
        frmEZG* w = open();
        EXPECT_EQ(panel(w, "GESDAUER"), QString::fromUtf8(c.total));
        EXPECT_EQ(panel(w, "GESDM"), formats().currency(0.25 * static_cast<double>(c.durations.size())));
        w->close();
        delete w;
    }
}

TEST_F(CallLogWindowTest, LanguageChangeRenewsTextsExceptTheFixedOnes)
{
    mirla::mainwindow::WindowSlot slot;
    InstallCallLogWindow(slot);
    EXPECT_FALSE(slot.isLoaded());
    slot.open(nullptr);
    ASSERT_TRUE(slot.isLoaded());
    frmEZG* w = frmEZG::Instance();
    modLanguage::SetLanguage(9);
    slot.setLanguage();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Call log"));
    EXPECT_EQ(panel(w, "GESLBL"), QStringLiteral("Total"));
    EXPECT_EQ(w->listWidget()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Provider"));
    EXPECT_EQ(child<QLabel>(w, "lblMSN")->text(), QStringLiteral("MSN:"));
    EXPECT_EQ(action(w, "mnuEditDeleteSound")->text(), QStringLiteral("Aufnahme(n) löschen"));
    EXPECT_EQ(action(w, "mnuEditPlaySound")->text(), QStringLiteral("Aufnahme abspielen"));
    EXPECT_EQ(child<QLineEdit>(w, "txtTo")->text(), QStringLiteral("->"));
    EXPECT_TRUE(action(w, "PLAY")->toolTip().isEmpty());
    slot.close();
    EXPECT_FALSE(slot.isLoaded());
}

// The language changes while the window is open: the program's column
// widths are fitted to the new titles, wider and narrower.
TEST_F(CallLogWindowTest, ALanguageSwitchOnTheOpenWindowFitsTheProgramsWidths)
{
    addCall(today() + 0.4, 1, "0302222");
    modLanguage::SetLanguage(9);
    mirla::mainwindow::WindowSlot slot;
    InstallCallLogWindow(slot);
    slot.open(nullptr);
    frmEZG* w = frmEZG::Instance();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    QTreeView* list = w->listWidget();
    const auto* widths = mirla::columns::MadeWidthsOf(list);
    ASSERT_NE(widths, nullptr);
    QList<int> first;
    for (int i = 0; i < list->header()->count(); ++i)
        first << list->columnWidth(i);
    bool changed = false;
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        modLanguage::SetLanguage(language);
        slot.setLanguage();
        QApplication::processEvents();
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        for (int i = 0; i < list->header()->count(); ++i) {
            if (list->header()->isSectionHidden(i) || widths->usersWidth(i))
                continue;
            // The last column stretches to the list's edge.
            if (list->header()->stretchLastSection() && i == list->header()->count() - 1)
                continue;
            EXPECT_EQ(list->columnWidth(i), widths->fittedWidth(i)) << i;
            changed = changed || (language != 9 && list->columnWidth(i) != first.at(i));
        }
    }
    EXPECT_TRUE(changed) << "no title changed its width: the test shows nothing";
    slot.close();
}

TEST_F(CallLogWindowTest, CaptionsShowWholeInEveryLanguage)
{
    // A first opening in each language, at the size it gives the window,
    // with calls in both directions listed; the MSN and number columns show
    // a 15-digit number whole.
    addCall(today() + 0.4, 1, "0302222");
    addCall(today() + 0.5, 2, "004930123456789", "004930987654321");
    for (const int language : {7, 19, 9}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("EZG")));
        modLanguage::SetLanguage(language);
        frmEZG* w = open();
        EXPECT_EQ(w->width(), 500);
        EXPECT_EQ(w->list().rowCount(), 2);
        EXPECT_EQ(mirla::testing::CutCaptions(w), "");
        EXPECT_EQ(mirla::testing::CutCells(w->listWidget(), {1, 3}), "");
        w->close();
        delete w;
    }
}

TEST_F(CallLogWindowTest, DeleteAsksWithTheCountAndDeletesOnYes)
{
    for (int i = 0; i < 4; ++i)
        addCall(today() + 0.1 * (i + 1), 2, QString::number(301000 + i).toLatin1().constData());
    frmEZG* w = open();
    ASSERT_EQ(w->list().rowCount(), 4);
    selectRows(w, {0, 1, 3}, 0);
    prompt.answers = {PromptResult::No};
    w->mnuEditDelete_Click();
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls.front().text, QStringLiteral("Wollen Sie wirklich die 3 markierten Einträge löschen?"));
    EXPECT_EQ(prompt.calls.front().icon, PromptIcon::Question);
    EXPECT_EQ(w->list().rowCount(), 4);
    prompt.answers = {PromptResult::Yes};
    w->mnuEditDelete_Click();
    EXPECT_EQ(partners(w), (QStringList{"301001"}));
    EXPECT_EQ(panel(w, "GESDAUER"), QStringLiteral("00:01:00"));
}

// One marked call is asked about as one, in both questions with a count.
TEST_F(CallLogWindowTest, QuestionsAboutOneMarkedCallSpeakOfOne)
{
    addCall(today() + 0.1, 1, "301000", "111", 16, 60, 0, "");
    addCall(today() + 0.2, 1, "301001", "111", 16, 60, 0, "");
    frmEZG* w = open();
    selectRows(w, {1}, 1);
    prompt.answers = {PromptResult::No, PromptResult::No};
    w->mnuEditDelete_Click();
    w->mnuEditDeleteSound_Click();
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Wollen Sie wirklich den 1 markierten Eintrag löschen?"));
    EXPECT_EQ(prompt.calls[1].text, QStringLiteral("Wollen Sie wirklich die Aufnahme des markierten Anrufs löschen?"));
    EXPECT_EQ(w->list().rowCount(), 2);
}

TEST_F(CallLogWindowTest, DeleteRecordingsOnAMix)
{
    const char* files[] = {"a.wav", "", "b.wav", "c.wav"};
    const int directions[] = {1, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        if (*files[i]) {
            QFile f(folder + QStringLiteral("sound/") + QLatin1String(files[i]));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        addCall(today() + 0.1 * (i + 1), directions[i], QString::number(301000 + i).toLatin1().constData(), "111", 16,
                60, 0, files[i]);
    }
    frmEZG* w = open();
    // Rows top first: c.wav (in), b.wav (out), none (in), a.wav (in).
    selectRows(w, {0, 1, 2}, 1);
    prompt.answers = {PromptResult::Yes};
    BusyWatchingPrompt watching(prompt);
    setPrompt(&watching);
    w->mnuEditDeleteSound_Click();
    setPrompt(&prompt);
    EXPECT_EQ(watching.busyAtQuestion, QList<bool>{true});
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls.front().text,
              QStringLiteral("Wollen Sie wirklich die Aufnahmen der 3 markierten Anrufe löschen?"));
    QStringList keys;
    for (int i = 0; i < 4; ++i)
        keys << w->list().row(i).iconKey;
    EXPECT_EQ(keys, (QStringList{"NSIN", "NSOUT", "NSIN", "SIN"}));
    EXPECT_EQ(partners(w), (QStringList{"301003", "301002", "301001", "301000"}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("sound/c.wav")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("sound/b.wav")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("sound/a.wav")));
    EXPECT_TRUE(modEZGDB::SEZGDB_GetAufnahme(w->list().row(0).tag).isEmpty());
    EXPECT_FALSE(w->busy());

    // No current row: nothing asked, not busy.
    w->list().clear();
    prompt.calls.clear();
    w->mnuEditDeleteSound_Click();
    EXPECT_TRUE(prompt.calls.isEmpty());
    EXPECT_FALSE(w->busy());
}

// Recordings whose link the call log cannot rewrite (a failing disk) stay:
// the files, the links and the rows' icons, and the refusal is told once.
TEST_F(CallLogWindowTest, RecordingsWhoseLinkCannotBeRewrittenStayAndAreTold)
{
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("m%1.wav").arg(i);
        QFile f(folder + QStringLiteral("sound/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        addCall(today() + 0.1 * (i + 1), 1, QString::number(301000 + i).toLatin1().constData(), "111", 16, 60, 0,
                name.toLatin1().constData());
    }
    frmEZG* w = open();
    selectRows(w, {0, 1}, 0);
    QFile table(tablePath());
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray head = table.read(10);
    ASSERT_EQ(head.size(), 10);
    // No byte of a record may be written: the first one starts here.
    const auto limit = static_cast<rlim_t>(quint8(head[8]) | quint8(head[9]) << 8);
    const auto kept = mirla::testing::runWithFileSizeLimit(limit, [&] {
        prompt.answers = {PromptResult::Yes};
        prompt.calls.clear();
        w->mnuEditDeleteSound_Click();
        return w->list().row(0).iconKey == QLatin1String("SIN") && w->list().row(1).iconKey == QLatin1String("SIN") &&
            prompt.texts(mirla::testing::ScriptedPrompt::Kind::MessageWindow) ==
            QStringList{modLanguage::GetLangString(1303) + QStringLiteral("\r\n") + tablePath()};
    });
    EXPECT_EQ(kept, std::optional<bool>(true));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("sound/m%1.wav").arg(i)));
        EXPECT_EQ(modEZGDB::SEZGDB_GetAufnahme(w->list().row(i).tag), QStringLiteral("m%1.wav").arg(1 - i));
    }
}

// Both deleting questions act only on an explicit Yes: No, and a box closed
// without an answer (the program's end answers Cancel), delete nothing.
TEST_F(CallLogWindowTest, DeletingQuestionsActOnlyOnYes)
{
    struct Case {
        const char* command;
        PromptResult answer;
        bool deletes;
    };
    const Case cases[] = {
        {"mnuEditDelete", PromptResult::No, false},          {"mnuEditDelete", PromptResult::Cancel, false},
        {"mnuEditDelete", PromptResult::Yes, true},          {"mnuEditDeleteSound", PromptResult::No, false},
        {"mnuEditDeleteSound", PromptResult::Cancel, false}, {"mnuEditDeleteSound", PromptResult::Yes, true},
    };
    const QString sound = folder + QStringLiteral("sound/m.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(static_cast<int>(c.answer)));
        if (!QFile::exists(sound)) {
            QFile f(sound);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        addCall(today() + 0.1, 1, "0301000", "111", 16, 60, 0, "m.wav");
        frmEZG* w = open();
        const int rows = w->list().rowCount();
        ASSERT_GE(rows, 1);
        selectRows(w, {0}, 0);
        prompt.calls.clear();
        prompt.answers = {c.answer};
        action(w, c.command)->trigger();
        EXPECT_EQ(prompt.calls.size(), 1);
        const bool entryGone = w->list().rowCount() < rows;
        const bool soundGone = !QFile::exists(sound);
        if (QLatin1String(c.command) == QLatin1String("mnuEditDelete")) {
            EXPECT_EQ(entryGone, c.deletes);
            EXPECT_FALSE(soundGone);
        } else {
            EXPECT_FALSE(entryGone);
            EXPECT_EQ(soundGone, c.deletes);
        }
        w->close();
        delete w;
    }
}

// The program's own question box left by Escape, or closed by the program's
// end without a choice: it closes, and neither command deletes anything.
TEST_F(CallLogWindowTest, QuestionsLeftByEscapeOrClosedByTheProgramsEndDeleteNothing)
{
    MboxPrompt boxes;
    setPrompt(&boxes);
    const QString sound = folder + QStringLiteral("sound/m.wav");
    {
        QFile f(sound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    addCall(today() + 0.1, 1, "0301000", "111", 16, 60, 0, "m.wav");
    frmEZG* w = open();
    for (const bool escape : {true, false}) {
        for (const char* command : {"mnuEditDelete", "mnuEditDeleteSound"}) {
            SCOPED_TRACE(command);
            SCOPED_TRACE(escape ? "Escape" : "the program's end");
            ASSERT_EQ(w->list().rowCount(), 1);
            selectRows(w, {0}, 0);
            bool asked = false, openAfter = true;
            QTimer::singleShot(0, [&] {
                const QPointer<mboxfrm> box = qobject_cast<mboxfrm*>(QApplication::activeModalWidget());
                asked = box != nullptr;
                if (box && escape)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    EndNestedLoops();
                QApplication::processEvents();
                openAfter = box && box->isVisible();
            });
            action(w, command)->trigger();
            EXPECT_TRUE(asked);
            EXPECT_FALSE(openAfter);
            EXPECT_EQ(w->list().rowCount(), 1);
            EXPECT_TRUE(QFile::exists(sound));
            EXPECT_FALSE(modEZGDB::SEZGDB_GetAufnahme(w->list().row(0).tag).isEmpty());
        }
    }
    setPrompt(&prompt);
}

TEST_F(CallLogWindowTest, DragOffersTheNumberAndRendersTextOnRequest)
{
    addCall(today() + 0.1, 2, "0891234", "4711", 16, 60, 0.5);
    addCall(today() + 0.2, 1, "0301111", "Zentrale", 16, 60, 0);
    addCall(today() + 0.3, 1, "", "4711", 16, 60, 0);
    frmEZG* w = open();
    action(w, "mnuViewUseBook")->trigger(); // numbers, not names
    ASSERT_EQ(w->list().rowCount(), 3);
    const QString date1 = formats().generalDate(today() + 0.1), date2 = formats().generalDate(today() + 0.2);
    const QString amount = formats().currency(0.5), zero = formats().currency(0);
    const QString state = modEZGDB::SEZGStatusText(16);

    // Two rows selected, the outgoing one current.
    selectRows(w, {1, 2}, 2);
    std::unique_ptr<QMimeData> data(w->lvListView_OLEStartDrag());
    ASSERT_NE(data, nullptr);
    auto* drag = static_cast<CallDragData*>(data.get());
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/plain")));
    EXPECT_EQ(modClipboard::Decode(data->data(modClipboard::MimeType())), QStringLiteral("0891234"));
    EXPECT_TRUE(data->hasText());
    EXPECT_EQ(drag->renderCount(), 0);
    const QString text = data->text();
    EXPECT_EQ(drag->renderCount(), 1);
    EXPECT_EQ(text,
              "<-\t" + date2 + "\tZentrale\t\t'0301111'\t00:01:00\t" + zero + "\t" + state + "\t\r\n" + "->\t" + date1 +
                  "\t'4711'\t\t'0891234'\t00:01:00\t" + amount + "\t" + state + "\t\r\n");
    EXPECT_FALSE(w->busy());

    // A call without a number: text only.
    selectRows(w, {0}, 0);
    data.reset(w->lvListView_OLEStartDrag());
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasFormat(modClipboard::MimeType()));
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("<-\t")));

    // A record that cannot be read: no drag.
    modEZGDB::SEZGDB_Exit();
    selectRows(w, {1}, 1);
    EXPECT_EQ(w->lvListView_OLEStartDrag(), nullptr);
}

TEST_F(CallLogWindowTest, DialHangUpAndPhonebookUseTheCallsNumber)
{
    addCall(today() + 0.1, 2, "0891234");
    addCall(today() + 0.2, 1, "");
    frmEZG* w = open();
    ASSERT_EQ(w->list().rowCount(), 2);
    // The call without a number ("extern"): nothing dialled or offered.
    selectRows(w, {0}, 0);
    w->mnuEditDial_Click();
    w->mnuEditGotoBook_Click();
    EXPECT_TRUE(calls.dialled.isEmpty());
    EXPECT_TRUE(books.shown.isEmpty());
    EXPECT_TRUE(prompt.calls.isEmpty());

    selectRows(w, {1}, 1);
    action(w, "DIAL")->trigger();
    EXPECT_EQ(calls.dialled, QStringList{"0891234"});
    books.names.insert(QStringLiteral("0891234"), QStringLiteral("Anna"));
    const QRect r = w->listWidget()->visualRect(w->listWidget()->model()->index(1, 0));
    QTest::mouseClick(w->listWidget()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(w->listWidget()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(books.shown, QStringList{"0891234"});

    w->list().clear();
    w->mnuEditDial_Click();
    EXPECT_EQ(calls.dialled.size(), 1);
    action(w, "mnuEditHangUp")->trigger();
    EXPECT_EQ(calls.hangUps, 1);
}

TEST_F(CallLogWindowTest, RowClicksEnablePlayAndClickBesideARowSelectsIt)
{
    addCall(today() + 0.1, 1, "0301111", "111", 144, 60, 0, "m.wav");
    addCall(today() + 0.2, 1, "0302222");
    addCall(today() + 0.3, 1, "0303333");
    frmEZG* w = open();
    w->resize(900, 400);
    QApplication::processEvents();
    auto* view = w->listWidget();
    auto rowCentre = [&](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_FALSE(action(w, "PLAY")->isEnabled());
    EXPECT_FALSE(action(w, "mnuEditPlaySound")->isEnabled());
    EXPECT_TRUE(action(w, "DELETESOUND")->isEnabled());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_TRUE(action(w, "PLAY")->isEnabled());
    action(w, "PLAY")->trigger();
    EXPECT_EQ(calls.playWindows, 1);

    // Right of the last column, at the height of row 1.
    const int right = view->viewport()->width() - 5;
    ASSERT_FALSE(view->indexAt(QPoint(right, rowCentre(1).y())).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(right, rowCentre(1).y()));
    EXPECT_EQ(w->list().current(), 1);
    EXPECT_EQ(w->list().selectedRows(), QList<int>{1});
    EXPECT_TRUE(action(w, "PLAY")->isEnabled()); // no play update

    // Rows are never edited.
    EXPECT_FALSE(view->model()->flags(view->model()->index(1, 0)) & Qt::ItemIsEditable);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(w->list().row(1).text, formats().generalDate(today() + 0.2));

    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rowCentre(1));
    auto* menu = child<QMenu>(w, "mnuEdit");
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST_F(CallLogWindowTest, ExportAsksForTheFileAndWritesTheList)
{
    addCall(today() + 0.1, 2, "0301111");
    frmEZG* w = open();
    w->mnuLogExport_Click();
    EXPECT_EQ(dialogs.fileCalls, 1);
    EXPECT_TRUE(dialogs.lastFile.save);
    EXPECT_EQ(dialogs.lastFile.title, QStringLiteral("In Datei ausgeben"));
    EXPECT_EQ(dialogs.lastFile.nameFilters, QStringList{"Alle Dateien (*)"});
    EXPECT_EQ(dialogs.lastFile.selectedFilter, 0);
    EXPECT_EQ(dialogs.lastFile.defaultSuffix, QStringLiteral("txt"));
    EXPECT_FALSE(dialogs.lastFile.confirmOverwrite);

    const QString path = folder + QStringLiteral("liste.txt");
    dialogs.fileAnswer = {1, path, 0};
    w->mnuLogExport_Click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("0301111"));
    EXPECT_TRUE(text.contains("14.12.2026"));
}

// A day of 1512 calls exported into a pipe another program reads at its own
// pace: the reader gets every byte a file gets, and nothing is told.
TEST_F(CallLogWindowTest, ExportIntoAPipeThatIsReadArrivesWhole)
{
    for (int i = 0; i < 1512; ++i)
        addCall(today() + 0.0005 * (i + 1), 1 + i % 2, QByteArray::number(301000 + i).constData());
    frmEZG* w = open();
    const QString file = folder + QStringLiteral("liste.txt");
    dialogs.fileAnswer = {1, file, 0};
    w->mnuLogExport_Click();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    ASSERT_GT(whole.size(), 64 * 1024) << "more than a pipe holds";

    const QString pipe = folder + QStringLiteral("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray read;
    std::thread reader([&] {
        char buf[4096];
        for (int i = 0; i < 1500; ++i) {
            ::usleep(10000);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                read.append(buf, n);
            else if (n == 0 && !read.isEmpty())
                break;
        }
    });
    dialogs.fileAnswer = {1, pipe, 0};
    prompt.answers = {PromptResult::Yes}; // the pipe exists: overwrite
    prompt.calls.clear();
    w->mnuLogExport_Click();
    reader.join();
    ::close(fd);
    EXPECT_EQ(read.size(), whole.size());
    EXPECT_TRUE(read == whole);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls.front().buttons, mirla::PromptButtons::YesNo) << prompt.calls.front().text.toStdString();
}

// Questions and messages scripted, progress boxes real: a test clicks them.
class RealBoxesPrompt final : public Prompt {
public:
    explicit RealBoxesPrompt(mirla::testing::ScriptedPrompt& inner) : inner_(inner) { }
    PromptResult message(const QString& text, PromptButtons buttons, PromptIcon icon, const QString& title,
                         QObject* owner) override
    {
        return inner_.message(text, buttons, icon, title, owner);
    }
    std::optional<QString> input(const QString& t, const QString& ti, const QString& d, QObject* o) override
    {
        return inner_.input(t, ti, d, o);
    }
    void progressOpen(const QString& title, const QString& text, int maximum) override
    {
        boxes.progressOpen(title, text, maximum);
    }
    void progressSet(int value, const QString& text) override { boxes.progressSet(value, text); }
    void progressClose() override { boxes.progressClose(); }
    void progressAllowCancel(bool allow) override { boxes.progressAllowCancel(allow); }
    bool progressCancelled() override { return boxes.progressCancelled(); }
    void showMessageWindow(const QString& text, QObject* owner) override { inner_.showMessageWindow(text, owner); }

    MboxPrompt boxes;

private:
    mirla::testing::ScriptedPrompt& inner_;
};

// An export into a pipe whose reader takes a byte at a time: the wait shows
// a box naming the file, the other windows take what the user types
// meanwhile, and the user ends the wait with the box's Cancel, Escape or
// close box, or closes the call log window under it. Nothing is told.
TEST_F(CallLogWindowTest, AnExportWaitingOnASlowReaderLeavesTheWindowsUsableAndIsCancelled)
{
    for (int i = 0; i < 1512; ++i)
        addCall(today() + 0.0005 * (i + 1), 1 + i % 2, QByteArray::number(301000 + i).constData());
    RealBoxesPrompt boxes(prompt);
    mirla::setPrompt(&boxes);
    // Another window of the program, as the main window's number box.
    QLineEdit numberBox;
    numberBox.setObjectName(QStringLiteral("txtNumber"));
    numberBox.show();
    enum class Way { Button, Escape, CloseBox, WindowClosed };
    for (const Way way : {Way::Button, Way::Escape, Way::CloseBox, Way::WindowClosed}) {
        SCOPED_TRACE(int(way));
        QPointer<frmEZG> w = open();
        const QString pipe = folder + QStringLiteral("pipe%1.txt").arg(int(way));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::atomic<bool> done{false};
        std::atomic<int> taken{0};
        std::thread reader([&] {
            char byte;
            while (!done) {
                ::usleep(100000);
                if (::read(fd, &byte, 1) == 1)
                    ++taken;
            }
        });
        numberBox.clear();
        bool typed = false, disabledWhileWaiting = false;
        QString boxText, typedWhileWaiting;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        QTimer act;
        QObject::connect(&act, &QTimer::timeout, [&] {
            QProgressDialog* box = boxes.boxes.ProgressBox();
            if (!box || !box->isVisible())
                return;
            boxText = box->labelText();
            if (!typed) {
                typed = true;
                disabledWhileWaiting = w && !w->isEnabled();
                numberBox.activateWindow();
                numberBox.setFocus();
                QTest::keyClicks(&numberBox, QStringLiteral("0301"));
                if (way == Way::WindowClosed && w)
                    w->close();
                return;
            }
            act.stop();
            typedWhileWaiting = numberBox.text();
            switch (way) {
            case Way::Button:
            case Way::WindowClosed: {
                auto* cancel = box->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            }
            case Way::Escape:
                box->activateWindow();
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Way::CloseBox:
                box->close();
                break;
            }
        });
        act.start(300);
        dialogs.fileAnswer = {1, pipe, 0};
        prompt.answers = {PromptResult::Yes}; // the pipe exists: overwrite
        prompt.calls.clear();
        QElapsedTimer t;
        t.start();
        action(w, "mnuLogExport")->trigger();
        const qint64 ms = t.elapsed();
        done = true;
        reader.join();
        ::close(fd);
        EXPECT_LT(ms, 20000) << "the wait did not end with the user's choice";
        EXPECT_TRUE(typed) << "no box showed the wait";
        EXPECT_TRUE(boxText.contains(QDir::toNativeSeparators(pipe))) << boxText.toStdString();
        EXPECT_EQ(typedWhileWaiting, QStringLiteral("0301")) << "what the user typed did not arrive";
        EXPECT_EQ(numberBox.text(), QStringLiteral("0301"));
        EXPECT_GE(ticks, int(ms / 100) / 2) << "the timers stood still";
        EXPECT_GT(taken, 0);
        EXPECT_EQ(boxes.boxes.ProgressBox(), nullptr);
        ASSERT_EQ(prompt.calls.size(), 1) << prompt.calls.back().text.toStdString();
        EXPECT_EQ(prompt.calls.front().buttons, mirla::PromptButtons::YesNo);
        if (way == Way::WindowClosed) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(w.isNull()) << "the window the user closed stayed";
        } else {
            ASSERT_FALSE(w.isNull());
            EXPECT_TRUE(disabledWhileWaiting);
            EXPECT_TRUE(w->isEnabled());
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    mirla::setPrompt(&prompt);
}

TEST_F(CallLogWindowTest, PrintShowsTheTotalOfTheStatusBar)
{
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    addCall(today() + 0.2, 1, "0302222", "111", 144, 90000);
    frmEZG* w = open();
    ASSERT_EQ(panel(w, "GESDAUER"), QStringLiteral("25:00:30"));

    dialogs.printResult = 0;
    w->mnuLogDrucken_Click();
    EXPECT_EQ(dialogs.printCalls, 1);
    EXPECT_EQ(dialogs.lastPrint.flags & commondialog::PD_HIDEPRINTTOFILE, 0);
    EXPECT_NE(dialogs.lastPrint.flags & commondialog::PD_NOSELECTION, 0);
    EXPECT_NE(dialogs.lastPrint.flags & commondialog::PD_NOPAGENUMS, 0);

    dialogs.printResult = 1;
    dialogs.pdfFile = folder + QStringLiteral("liste.pdf");
    w->mnuLogDrucken_Click();
    ASSERT_TRUE(QFile::exists(dialogs.pdfFile));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dialogs.pdfFile, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("25:00:30"))) << text.toStdString();
    EXPECT_FALSE(w->busy());
}

// The PDF file is the printer: a printout the disk does not take whole is
// told, and the earlier file stays as it was, with nothing left beside it.
TEST_F(CallLogWindowTest, APrintoutThePdfFileCannotTakeIsToldAndKeepsTheEarlierFile)
{
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    frmEZG* w = open();
    dialogs.printResult = 1;
    dialogs.pdfFile = folder + QStringLiteral("liste.pdf");
    const QByteArray earlier = "%PDF-1.4\n% the calls of last month\n%%EOF\n";
    {
        QFile f(dialogs.pdfFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlier), earlier.size());
    }
    // Room for a few KiB: less than any printout.
    const auto told = mirla::testing::runWithFileSizeLimit(2048, [&] {
        prompt.calls.clear();
        action(w, "mnuLogDrucken")->trigger();
        return prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message) ==
            QStringList{QStringLiteral("Die Datei '") + dialogs.pdfFile +
                        QStringLiteral("' kann nicht geschrieben werden!")} &&
            !w->busy();
    });
    EXPECT_EQ(told, std::optional<bool>(true));
    QFile f(dialogs.pdfFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("liste.pdf*")}, QDir::Files), QStringList{"liste.pdf"});
}

// Print… against a print server of the test's own, with the program's own
// dialogs (the printer dialog answered with Enter): the windows answer while
// the server is asked (a timer of the windows' thread ticks within a second
// of the click), a server that hangs at the printer's details or at the job
// is told and logged, and one that answers gets the printout as a PDF.
struct PrintServerCase {
    const char* name;
    mirla::testing::IppStub::Hang hang;
    bool dialogShown;
    const char* told; // in the box's text; "" for no box
    const char* logged;
};

class PrintServerTest : public CallLogWindowTest, public ::testing::WithParamInterface<PrintServerCase> {
protected:
    // The print library of every thread asks stub, through the program's own
    // dialogs; until the result goes.
    static auto useServer(const mirla::testing::IppStub& stub)
    {
        qputenv("CUPS_SERVER", stub.server().toUtf8());
        cupsSetServer(nullptr);
        commondialog::SetBackend(nullptr);
        return qScopeGuard([] {
            qunsetenv("CUPS_SERVER");
            cupsSetServer(nullptr);
        });
    }
};

TEST_P(PrintServerTest, WindowsAnswerWhileThePrintServerIsAsked)
{
    const PrintServerCase& c = GetParam();
    mirla::testing::IppStub stub(c.hang);
    ASSERT_TRUE(stub.running());
    const auto named = useServer(stub);
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    addCall(today() + 0.2, 1, "0302222", "111", 144, 90000);
    frmEZG* w = open();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QFile::remove(QStringLiteral("debug.txt"));
    prompt.calls.clear();

    QElapsedTimer clock;
    clock.start();
    qint64 clicked = -1;
    qint64 firstTickAfterClick = -1;
    QTimer ticks;
    ticks.setInterval(50);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (clicked >= 0 && firstTickAfterClick < 0)
            firstTickAfterClick = clock.elapsed();
    });
    ticks.start();
    bool dialogShown = false;
    QTimer answerDialog;
    answerDialog.setInterval(50);
    QObject::connect(&answerDialog, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<commondialog::PrintDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    });
    answerDialog.start();

    // Nachweise → Drucken..., with the mouse.
    QMenuBar* bar = w->menuBar();
    auto* menu = child<QMenu>(w, "M_Nachweise");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    clicked = clock.elapsed();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(w, "mnuLogDrucken")).center());

    const auto told = [&] { return prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message); };
    if (*c.told) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !told().isEmpty(); }, 60000))
            << "nothing was told; dialog shown: " << dialogShown
            << "; asked: " << stub.operations().join(u',').toStdString();
        ASSERT_EQ(told().size(), 1) << told().join(u'|').toStdString();
        EXPECT_TRUE(told().constFirst().contains(QString::fromUtf8(c.told))) << told().constFirst().toStdString();
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return stub.waitForDocuments(1, 0); }, 60000))
            << stub.operations().join(u',').toStdString();
        const QString pdf = folder + QStringLiteral("gedruckt.pdf");
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stub.documents().constFirst());
        f.close();
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("Einzelgebührennachweis"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("25:00:30"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("0302222"))) << text.toStdString();
        EXPECT_TRUE(told().isEmpty()) << told().join(u'|').toStdString();
    }
    ASSERT_GE(firstTickAfterClick, 0) << "the windows' thread never ticked after the click";
    EXPECT_LT(firstTickAfterClick - clicked, 1000) << "the windows did not answer within a second";
    EXPECT_EQ(dialogShown, c.dialogShown);
    QFile log(QStringLiteral("debug.txt"));
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    if (*c.logged)
        EXPECT_TRUE(logged.contains(QString::fromUtf8(c.logged))) << logged.toStdString();
    else
        EXPECT_FALSE(logged.contains(QStringLiteral("Print:"))) << logged.toStdString();
    EXPECT_FALSE(w->busy());
    EXPECT_TRUE(w->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, PrintServerTest,
    ::testing::Values(
        PrintServerCase{"AtThePrintersDetails", mirla::testing::IppStub::Hang::Attributes, false,
                        "Der Druckserver antwortet nicht", "Print: the print system (127.0.0.1:"},
        PrintServerCase{"AtTheJob", mirla::testing::IppStub::Hang::Job, true,
                        "Der Drucker 'Buero' hat den Ausdruck nicht angenommen!",
                        "Print: the printer 'Buero' did not take the printout (Create-Job: the print server did not "
                        "answer"},
        // Answers the look before the dialog, then nothing more: the
        // dialog asks nothing further, the job is given up.
        PrintServerCase{"AfterTheLook", mirla::testing::IppStub::Hang::AfterTheFirstConnection, true,
                        "Der Drucker 'Buero' hat den Ausdruck nicht angenommen!",
                        "Print: the printer 'Buero' did not take the printout (Create-Job: the print server did not "
                        "answer"},
        // Answers the look before the dialog; the job is met with a request
        // for a password: told as such, never asked on the terminal.
        PrintServerCase{
            "PasswordAtTheJob", mirla::testing::IppStub::Hang::PasswordAfterTheFirstConnection, true,
            "Der Drucker 'Buero' hat den Ausdruck nicht angenommen!\nDer Druckserver verlangt ein Kennwort.",
            "Print: the printer 'Buero' did not take the printout (Create-Job: the print server asks for a "
            "password"},
        PrintServerCase{"Nowhere", mirla::testing::IppStub::Hang::Nothing, true, "", ""}),
    [](const ::testing::TestParamInfo<PrintServerCase>& param) { return std::string(param.param.name); });

// The program's end while the print server is asked ends the wait: nothing
// is told (no box left for the end to wait on), nothing printed, and the
// window is usable again.
TEST_F(PrintServerTest, TheProgramsEndWhileTheServerIsAskedTellsNothing)
{
    mirla::testing::IppStub stub(mirla::testing::IppStub::Hang::Attributes);
    const auto named = useServer(stub);
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    frmEZG* w = open();
    prompt.calls.clear();
    QTimer::singleShot(0, [&] { ASSERT_TRUE(stub.waitUntilHanging(10000)) << "the server was never asked"; });
    QTimer::singleShot(100, [] { EndNestedLoops(); });
    action(w, "mnuLogDrucken")->trigger();
    EXPECT_TRUE(prompt.calls.isEmpty())
        << prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).join(u'|').toStdString();
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(w->busy());
    EXPECT_TRUE(stub.documents().isEmpty());
}

// The program's end while the print dialog is open closes it as a Cancel:
// nothing printed, nothing told, and the window is usable again; so on the
// second and the fifth Print... as on the first.
// Print to a file named in the print dialog, typed or picked with the
// browse button, when that file exists: the question names it; No, Escape
// and the close box keep it byte for byte (the dialog stays for another
// name, and is cancelled here), Yes writes the printout over it.
TEST_F(PrintServerTest, PrintingIntoAnExistingFileAsksFirst)
{
    using mirla::testing::BoxAnswerer;
    using Answer = BoxAnswerer::Answer;
    mirla::testing::IppStub stub;
    const auto named = useServer(stub);
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    MboxPrompt boxes;
    setPrompt(&boxes);
    frmEZG* w = open();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const QString path = folder + QStringLiteral("liste.pdf");
    const QByteArray original = "the user's own file\n";
    const auto typeInto = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    };
    for (const bool browse : {false, true})
        for (const Answer answer : {Answer::No, Answer::Escape, Answer::CloseBox, Answer::Yes}) {
            SCOPED_TRACE(::testing::Message() << (browse ? "picked" : "typed") << ", answer " << int(answer));
            ASSERT_TRUE(mirla::testing::writeFileBytes(path, original));
            QStringList asked;
            int step = 0;
            QPointer<mboxfrm> lastBox;
            QTimer user;
            user.setInterval(20);
            // Each step runs after this look returns, so the look goes on
            // while a step waits in a box or a dialog.
            QObject::connect(&user, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* box = qobject_cast<mboxfrm*>(modal)) {
                    if (box != lastBox && box->isVisible()) {
                        lastBox = box;
                        asked << box->Message();
                        QTimer::singleShot(0, box, [box, answer] { BoxAnswerer::give(box, answer); });
                    }
                } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && step == 1) {
                    step = 2;
                    QTimer::singleShot(0, files, [&, files] {
                        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        ASSERT_NE(name, nullptr);
                        typeInto(name, path);
                        QTest::keyClick(name, Qt::Key_Return);
                    });
                } else if (auto* dlg = qobject_cast<commondialog::PrintDialog*>(modal)) {
                    auto* file = dlg->findChild<QLineEdit*>(QStringLiteral("txtFile"));
                    if (step == 0) {
                        step = 1;
                        QTimer::singleShot(0, dlg, [&, dlg, file] {
                            auto* toFile = dlg->findChild<QCheckBox*>(QStringLiteral("chkPrintToFile"));
                            if (!toFile->isChecked())
                                QTest::mouseClick(toFile, Qt::LeftButton, {}, QPoint(8, toFile->height() / 2));
                            if (browse) {
                                QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("cmdBrowse")),
                                                  Qt::LeftButton);
                            } else {
                                typeInto(file, path);
                                step = 2;
                            }
                        });
                    } else if (step == 2 && file->text() == path) {
                        step = 3;
                        QTimer::singleShot(0, dlg, [dlg] {
                            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
                        });
                    } else if (step == 3 && !asked.isEmpty()) {
                        step = 4; // the answer kept the dialog: the user gives up
                        QTimer::singleShot(0, dlg, [dlg] {
                            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("cmdCancel")),
                                              Qt::LeftButton);
                        });
                    }
                }
            });
            user.start();
            action(w, "mnuLogDrucken")->trigger();
            user.stop();
            EXPECT_GE(step, 3);
            EXPECT_EQ(asked.join(u'|').toStdString(),
                      (path + QLatin1Char('\n') + modLanguage::GetLangString(3334)).toStdString());
            const QByteArray now = mirla::testing::readFileBytes(path);
            if (answer == Answer::Yes) {
                EXPECT_TRUE(now.startsWith("%PDF")) << now.left(40).toStdString();
            } else {
                EXPECT_EQ(now, original);
            }
        }
    setPrompt(&prompt);
}

TEST_F(PrintServerTest, TheProgramsEndWhileThePrintDialogIsOpenPrintsNothing)
{
    mirla::testing::IppStub stub;
    const auto named = useServer(stub);
    addCall(today() + 0.1, 2, "0301111", "111", 16, 30);
    frmEZG* w = open();
    prompt.calls.clear();
    for (int i = 0; i < 5; ++i) {
        bool shown = false;
        QTimer end;
        end.setInterval(20);
        QObject::connect(&end, &QTimer::timeout, [&] {
            if (qobject_cast<commondialog::PrintDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                EndNestedLoops();
            }
        });
        end.start();
        action(w, "mnuLogDrucken")->trigger();
        EXPECT_TRUE(shown) << i;
        EXPECT_TRUE(w->isEnabled()) << i;
        EXPECT_FALSE(w->busy()) << i;
    }
    EXPECT_TRUE(prompt.calls.isEmpty())
        << prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).join(u'|').toStdString();
    QTest::qWait(200);
    EXPECT_FALSE(stub.operations().contains(QStringLiteral("Create-Job")))
        << stub.operations().join(u',').toStdString();
}

TEST_F(CallLogWindowTest, CtrlCCopiesTheFocusedBoxOrElseThePartner)
{
    addCall(today() + 0.1, 2, "0301111");
    frmEZG* w = open();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    action(w, "mnuViewUseBook")->trigger();
    QGuiApplication::clipboard()->clear();

    w->listWidget()->setFocus();
    QTest::keyClick(w->listWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0301111"));

    auto* box = child<QLineEdit>(w, "txtVon");
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("14.12.2026"));
}

// The call log put back from another file while the window lists it (a
// backup restored by a rename, or copied over the open file), with or without
// a call logged between. The rows still carry the record numbers of the file
// they were read from: delete, delete recordings and dial must act on the call
// the row shows where the file there now holds it, or on nothing, and say so
// (given once the file put back stood still, as the program writes it).
TEST_F(CallLogWindowTest, RowsActOnTheirOwnCallAfterTheCallLogIsReplaced)
{
    enum class Put { Rename, InPlace };
    enum class Command { Delete, DeleteRecordings, Dial };
    struct Case {
        Put put;
        bool callBetween;
        bool sameCalls; // the file put back holds the listed calls
        Command command;
    };
    std::vector<Case> cases;
    for (const Put put : {Put::Rename, Put::InPlace})
        for (const bool between : {false, true})
            for (const bool same : {false, true})
                for (const Command c : {Command::Delete, Command::DeleteRecordings, Command::Dial})
                    cases.push_back({put, between, same, c});

    const QStringList listed = {"0301111111", "0302222222", "0303333333"};
    const QStringList others = {"0308880001", "0308880002", "0308880003"};
    const QString sound = folder + QStringLiteral("sound/");
    const QString backup = folder + QStringLiteral("backup.dbf");
    // Three incoming calls with messages "<letter><n>.wav".
    auto logCalls = [&](const QStringList& numbers, char letter) {
        for (int i = 0; i < 3; ++i) {
            const QByteArray file = QByteArray(1, letter) + QByteArray::number(i + 1) + ".wav";
            QFile f(sound + QString::fromLatin1(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(addCall(today() + 0.1 * (i + 1), 1, numbers.at(i).toLatin1().constData(), "111", 16, 60, 0,
                              file.constData()),
                      0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "put " << (c.put == Put::Rename ? "by rename" : "in place")
                                          << (c.callBetween ? ", a call between" : "")
                                          << (c.sameCalls ? ", the same calls" : ", other calls") << ", command "
                                          << static_cast<int>(c.command));
        // The file to put back, then the call log the window lists.
        modEZGDB::SEZGDB_Exit();
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        QFile::remove(backup);
        modEZGDB::SEZGDB_Open();
        logCalls(c.sameCalls ? listed : others, c.sameCalls ? 'a' : 'b');
        modEZGDB::SEZGDB_Exit();
        ASSERT_TRUE(QFile::rename(tablePath(), backup));
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        modEZGDB::SEZGDB_Open();
        logCalls(listed, 'a');
        frmEZG* w = open();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_EQ(partners(w), (QStringList{"0303333333", "0302222222", "0301111111"}));

        if (c.put == Put::Rename) {
            ASSERT_EQ(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(tablePath()).constData()), 0);
        } else {
            QFile from(backup), to(tablePath());
            ASSERT_TRUE(from.open(QIODevice::ReadOnly));
            ASSERT_TRUE(to.open(QIODevice::ReadWrite)); // the same file, written over
            ASSERT_EQ(to.write(from.readAll()), from.size());
        }
        // Written (the call between, the command) once the file put back
        // stood still: another program's change a moment ago may go on.
        untilStoodStill(tablePath());
        if (c.callBetween) {
            call = {};
            call.number = QStringLiteral("0304444444");
            call.direction = 2;
            call.duration = QStringLiteral("0:10");
            modEZGDB::SEZGED_SaveEZGEintrag();
        }

        // The user clicks the row of 0302222222 and gives the command.
        QAbstractItemView* view = w->listWidget();
        const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        prompt.calls.clear();
        prompt.answers = {PromptResult::Yes};
        calls.dialled.clear();
        if (c.command == Command::Dial) {
            QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        } else {
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
            auto* menu = child<QMenu>(w, "mnuEdit");
            ASSERT_TRUE(menu->isVisible());
            QAction* item = action(w, c.command == Command::Delete ? "mnuEditDelete" : "mnuEditDeleteSound");
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        }
        QApplication::processEvents();

        // What the file there now holds, read by an independent reader.
        const std::vector<DbfRow> rows = readTable();
        auto rowOf = [&](const QString& number) -> const DbfRow* {
            for (const DbfRow& r : rows)
                if (r.text("RUFNUMMER") == number)
                    return &r;
            return nullptr;
        };
        const QString gone = modLanguage::GetLangString(1386);
        ASSERT_FALSE(gone.isEmpty());
        bool told = false;
        for (const auto& call : prompt.calls)
            told = told || call.text == gone;
        if (c.sameCalls) {
            // The row's call is where the row read it: the command acts on it.
            const DbfRow* mine = rowOf(QStringLiteral("0302222222"));
            ASSERT_NE(mine, nullptr);
            EXPECT_EQ(mine->deleted, c.command == Command::Delete);
            EXPECT_EQ(mine->text("FILE").isEmpty(), c.command == Command::DeleteRecordings);
            EXPECT_EQ(QFile::exists(sound + QStringLiteral("a2.wav")), c.command != Command::DeleteRecordings);
            EXPECT_EQ(calls.dialled, c.command == Command::Dial ? QStringList{"0302222222"} : QStringList{});
            EXPECT_FALSE(told);
        } else {
            // Record 2 holds another call now: nothing happens to it, or to
            // any call, and the user is told.
            for (int i = 0; i < 3; ++i) {
                const DbfRow* other = rowOf(others.at(i));
                ASSERT_NE(other, nullptr) << i << " " << [&] {
                    std::string all;
                    for (const DbfRow& r : rows)
                        all += r.text("RUFNUMMER").toStdString() + (r.deleted ? "(deleted) " : " ");
                    return all;
                }();
                EXPECT_FALSE(other->deleted) << i;
                EXPECT_EQ(other->text("FILE"), QStringLiteral("b%1.wav").arg(i + 1)) << i;
                EXPECT_TRUE(QFile::exists(sound + QStringLiteral("b%1.wav").arg(i + 1))) << i;
            }
            EXPECT_TRUE(calls.dialled.isEmpty());
            EXPECT_TRUE(told);
            // The list shows the call log there now.
            EXPECT_TRUE(partners(w).contains(QStringLiteral("0308880002")));
            EXPECT_FALSE(partners(w).contains(QStringLiteral("0302222222")));
        }
        for (const DbfRow& r : rows) {
            if (r.text("RUFNUMMER") != QLatin1String("0302222222")) {
                EXPECT_FALSE(r.deleted) << r.text("RUFNUMMER").toStdString();
            }
        }
        w->close();
        delete w;
    }
}

// A call log window opened, or refreshed, after the call log was put back by
// a rename lists the calls of the file there now.
TEST_F(CallLogWindowTest, AWindowOpenedOrRefreshedAfterARestoreListsTheFileThereNow)
{
    const QString backup = folder + QStringLiteral("backup.dbf");
    modEZGDB::SEZGDB_Exit();
    modEZGDB::SEZGDB_Open();
    addCall(today() + 0.1, 1, "0308880001");
    modEZGDB::SEZGDB_Exit();
    ASSERT_TRUE(QFile::rename(tablePath(), backup));
    QDir(folder + QStringLiteral("Log")).removeRecursively();
    modEZGDB::SEZGDB_Open();
    addCall(today() + 0.1, 1, "0301111111");

    // Each round puts the other call log back.
    QString shown = QStringLiteral("0301111111"), putBack = QStringLiteral("0308880001");
    for (const bool openAfter : {true, false}) {
        SCOPED_TRACE(openAfter ? "opened after" : "refreshed after");
        frmEZG* w = openAfter ? nullptr : open();
        if (w) {
            ASSERT_EQ(partners(w), QStringList{shown});
        }
        const QString kept = backup + QStringLiteral(".2");
        QFile::remove(kept);
        ASSERT_TRUE(QFile::copy(tablePath(), kept));
        ASSERT_EQ(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(tablePath()).constData()), 0);
        if (w) {
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w->listWidget(), Qt::Key_F5);
        } else {
            w = open();
        }
        EXPECT_EQ(partners(w), QStringList{putBack});
        w->close();
        delete w;
        ASSERT_TRUE(QFile::rename(kept, backup));
        std::swap(shown, putBack);
    }
}

// After "delete recordings" on a row, the same row still names its call:
// Ctrl+D dials it and Delete deletes it, with nothing told.
// The message of a listed call is deleted, or the call marked heard, by
// this window, by another list of the program (the main window's) or by the
// remote query: the window's row still names that call, so Dial and Delete
// act on it. The same change made by another program is refused and told.
TEST_F(CallLogWindowTest, DialAndDeleteActOnTheRowWhoseRecordingWasJustDeleted)
{
    enum class Where { ThisWindow, OtherList, RemoteQuery, OtherProgram };
    const struct {
        const char* name;
        Where where;
    } places[] = {{"this window", Where::ThisWindow},
                  {"the main window's list", Where::OtherList},
                  {"the remote query", Where::RemoteQuery},
                  {"another program", Where::OtherProgram}};
    for (const auto& place : places)
        for (const char* command : {"dial", "delete"}) {
            SCOPED_TRACE(std::string(place.name) + ", " + command);
            modEZGDB::SEZGDB_Exit();
            QDir(folder + QStringLiteral("Log")).removeRecursively();
            modEZGDB::SEZGDB_Open();
            QFile f(folder + QStringLiteral("sound/m.wav"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            addCall(today() + 0.1, 1, "0302222");
            addCall(today() + 0.2, 1, "0301111", "111", 16, 60, 0, "m.wav");
            frmEZG* w = open();
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
            QAbstractItemView* view = w->listWidget();
            const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
            ASSERT_EQ(w->list().row(0).subItem(3), QStringLiteral("0301111"));
            const auto fromMenu = [&](const char* name) {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
                auto* menu = child<QMenu>(w, "mnuEdit");
                ASSERT_TRUE(menu->isVisible());
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(w, name)).center());
                QApplication::processEvents();
            };
            prompt.calls.clear();
            switch (place.where) {
            case Where::ThisWindow: {
                // The toolbar's button, as the user clicks it.
                prompt.answers = {PromptResult::Yes};
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                auto* bar = child<QToolBar>(w, "tbToolbar");
                QWidget* button = bar->widgetForAction(action(w, "DELETESOUND"));
                ASSERT_NE(button, nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
                QApplication::processEvents();
                ASSERT_EQ(w->list().row(0).iconKey, QStringLiteral("NSIN"));
                break;
            }
            case Where::OtherList: {
                MemoryCallList other;
                modEZGDB::SEZGDisplayNeueAnrufe(today(), today() + 1, other);
                ASSERT_GE(other.rowCount(), 1);
                CallListRow row = other.row(0);
                ASSERT_FALSE(row.call.isEmpty());
                ASSERT_EQ(modEZGDB::SEZGDB_DeleteAufnahme(row), modEZGDB::RowResult::Done);
                break;
            }
            case Where::RemoteQuery:
                // Its "delete" marks the message heard.
                ASSERT_TRUE(modEZGDB::SEZGDB_SetGelesen(w->list().row(0).tag));
                break;
            case Where::OtherProgram: {
                // The link emptied in place, as another program writes it.
                ASSERT_NO_FATAL_FAILURE(writeInPlace("m.wav", "     "));
                ASSERT_TRUE(QFile::remove(folder + QStringLiteral("sound/m.wav")));
                // The table store has read the notice of it, as a moment later.
                mirla::pdb::FollowChanges();
                break;
            }
            }
            if (place.where != Where::RemoteQuery) {
                ASSERT_FALSE(QFile::exists(folder + QStringLiteral("sound/m.wav")));
            }

            calls.dialled.clear();
            prompt.answers = {PromptResult::Yes};
            const bool acts = place.where != Where::OtherProgram;
            if (QLatin1String(command) == QLatin1String("dial")) {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
                EXPECT_EQ(calls.dialled, acts ? QStringList{"0301111"} : QStringList{});
            } else {
                fromMenu("mnuEditDelete");
                if (acts) {
                    EXPECT_EQ(partners(w), QStringList{"0302222"});
                }
            }
            for (const DbfRow& row : readTable())
                EXPECT_EQ(row.deleted, acts && command == QLatin1String("delete") && row.text("RUFNUMMER") == "0301111")
                    << row.text("RUFNUMMER").toStdString();
            EXPECT_EQ(
                prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message).contains(modLanguage::GetLangString(1386)),
                !acts);
            w->close();
            delete w;
        }
}

// Text typed into the filter and date boxes but not confirmed (no Enter)
// changes neither the list nor what an export or a printout of it holds.
TEST_F(CallLogWindowTest, AnExportWritesWhatTheListShows)
{
    addCall(today() + 0.1, 1, "0301111");
    addCall(today() + 0.2, 1, "0402222");
    frmEZG* w = open();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_EQ(partners(w), (QStringList{"0402222", "0301111"}));
    auto* partner = child<QLineEdit>(w, "txtPartner");
    ASSERT_TRUE(partner->isVisible());
    QTest::mouseClick(partner, Qt::LeftButton);
    QTest::keyClicks(partner, QStringLiteral("030"));
    auto* from = child<QLineEdit>(w, "txtVon");
    from->selectAll();
    QTest::mouseClick(from, Qt::LeftButton);
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("01.12.2026"));

    const QString path = folder + QStringLiteral("liste.txt");
    const auto exported = [&] {
        QFile::remove(path);
        dialogs.fileAnswer = {1, path, 0};
        w->mnuLogExport_Click();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromLatin1(file.readAll());
    };
    QString text = exported();
    EXPECT_TRUE(text.contains(QStringLiteral("0301111"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0402222"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Protokoll von:   14.12.2026"))) << text.toStdString();
    EXPECT_EQ(partners(w), (QStringList{"0402222", "0301111"}));
    // The typed text stays for the user to confirm.
    EXPECT_EQ(partner->text(), QStringLiteral("030"));

    dialogs.printResult = 1;
    dialogs.pdfFile = folder + QStringLiteral("liste.pdf");
    w->mnuLogDrucken_Click();
    EXPECT_EQ(partners(w), (QStringList{"0402222", "0301111"}));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dialogs.pdfFile, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("0402222"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("14.12.2026"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("01.12.2026"))) << printed.toStdString();

    // Confirmed with Enter: the list and the export follow.
    QTest::keyClick(partner, Qt::Key_Return);
    EXPECT_EQ(partners(w), (QStringList{"0301111"}));
    text = exported();
    EXPECT_TRUE(text.contains(QStringLiteral("0301111")));
    EXPECT_FALSE(text.contains(QStringLiteral("0402222")));
    EXPECT_TRUE(text.contains(QStringLiteral("Protokoll von:   01.12.2026"))) << text.toStdString();
}

// A copy holding more calls written over the open call log (cp of a
// backup): the list, an export and a printout hold every call of the file.
TEST_F(CallLogWindowTest, ListExportAndPrintoutReadACallLogGrownInPlace)
{
    const QString copy = folder + QStringLiteral("three.dbf");
    modEZGDB::SEZGDB_Exit();
    modEZGDB::SEZGDB_Open();
    for (int i = 0; i < 3; ++i)
        addCall(today() + 0.1 * (i + 1), 1, QByteArray::number(301000 + i).constData());
    modEZGDB::SEZGDB_Exit();
    ASSERT_TRUE(QFile::rename(tablePath(), copy));
    QDir(folder + QStringLiteral("Log")).removeRecursively();
    modEZGDB::SEZGDB_Open();
    addCall(today() + 0.1, 1, "301000");
    frmEZG* w = open();
    ASSERT_EQ(partners(w), QStringList{"301000"});
    QThread::msleep(30);
    ASSERT_TRUE(mirla::testing::writeFileBytes(tablePath(), mirla::testing::readFileBytes(copy)));
    // As after a change of its own: the store answers for it at once.
    mirla::pdb::FollowChanges();
    const QStringList all = {"301002", "301001", "301000"};

    const QString path = folder + QStringLiteral("liste.txt");
    dialogs.fileAnswer = {1, path, 0};
    w->mnuLogExport_Click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    for (const QString& n : all)
        EXPECT_TRUE(text.contains(n)) << n.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(partners(w), all);

    dialogs.printResult = 1;
    dialogs.pdfFile = folder + QStringLiteral("liste.pdf");
    w->mnuLogDrucken_Click();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dialogs.pdfFile, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& n : all)
        EXPECT_TRUE(printed.contains(n)) << n.toStdString();
}

// The calls of the marked rows, by their partners, top first.
QStringList markedPartners(frmEZG* w)
{
    QStringList out;
    for (int i = 0; i < w->list().rowCount(); ++i)
        if (w->list().row(i).selected)
            out << w->list().row(i).subItem(3);
    return out;
}

using mirla::testing::BoxAnswerer;
using Answer = BoxAnswerer::Answer;

// A call that ends while the question about deleting the marked calls
// stands puts a row on top of the list: Yes deletes exactly the calls asked
// about, none when one of them changed meanwhile (told), and No, Escape or
// the close box none; the new call takes no mark and is never deleted.
TEST_F(CallLogWindowTest, DeleteActsOnTheCallsAskedAboutWhileACallEnds)
{
    struct Case {
        bool all; // Ctrl+A, else one row clicked
        Answer answer;
        bool changed = false; // a marked call written over by another program meanwhile
    };
    std::vector<Case> cases;
    for (const bool all : {false, true})
        for (const Answer a : {Answer::Yes, Answer::No, Answer::Escape, Answer::CloseBox})
            cases.push_back({all, a});
    cases.push_back({false, Answer::Yes, true});
    cases.push_back({true, Answer::Yes, true});

    const QStringList listed = {"0301111111", "0302222222", "0303333333"};
    MboxPrompt boxes;
    setPrompt(&boxes);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.all ? "Ctrl+A" : "one row") << ", answer " << static_cast<int>(c.answer)
                                          << (c.changed ? ", a call changed" : ""));
        modEZGDB::SEZGDB_Exit();
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        modEZGDB::SEZGDB_Open();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(addCall(today() + 0.1 * (i + 1), 1, listed.at(i).toLatin1().constData()), 0);
        frmEZG* w = open();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QAbstractItemView* view = w->listWidget();
        const auto rowAt = [&](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowAt(1));
        if (c.all)
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const QStringList asked =
            c.all ? QStringList{"0303333333", "0302222222", "0301111111"} : QStringList{"0302222222"};
        ASSERT_EQ(markedPartners(w), asked);

        QStringList told;
        bool followed = false;
        BoxAnswerer answers([&](mboxfrm* box, int n) {
            if (n > 0) { // what the command tells after the answer
                told << box->Message();
                BoxAnswerer::give(box, Answer::Ok);
                return;
            }
            // The question stands: a call ends and the list follows the call log.
            ASSERT_EQ(addCall(today() + 0.5, 1, "0304444444"), 0);
            if (c.changed) {
                // Another program writes a marked call's record over in place.
                ASSERT_NO_FATAL_FAILURE(writeInPlace("0302222222", "0309999999"));
            }
            followed = QTest::qWaitFor([&] { return w->list().rowCount() == 4; }, 20000);
            BoxAnswerer::give(box, c.answer);
        });
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rowAt(c.all ? 0 : 1));
        auto* menu = child<QMenu>(w, "mnuEdit");
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(w, "mnuEditDelete")).center());
        QApplication::processEvents();
        EXPECT_TRUE(followed);

        QStringList deleted, kept;
        for (const DbfRow& r : readTable())
            (r.deleted ? deleted : kept) << r.text("RUFNUMMER");
        const bool deletes = c.answer == Answer::Yes && !c.changed;
        std::sort(deleted.begin(), deleted.end());
        QStringList expected = deletes ? asked : QStringList{};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(deleted.join(u' ').toStdString(), expected.join(u' ').toStdString());
        EXPECT_TRUE(kept.contains(QStringLiteral("0304444444")));
        EXPECT_EQ(told.join(u'|').toStdString(),
                  c.changed ? modLanguage::GetLangString(1386).toStdString() : std::string());
        if (c.answer != Answer::Yes) {
            // The new call on top took no mark.
            EXPECT_EQ(w->list().row(0).subItem(3), QStringLiteral("0304444444"));
            EXPECT_EQ(markedPartners(w).join(u' ').toStdString(), asked.join(u' ').toStdString());
        }
        w->close();
        delete w;
    }
    setPrompt(&prompt);
}

// "Aufnahme(n) löschen" while its question stands and a call with a message
// of its own ends: Yes deletes exactly the messages of the calls asked
// about (their rows show them without), none when one of them changed
// meanwhile (told), and No, Escape or the close box none; the new call's
// message is never deleted.
TEST_F(CallLogWindowTest, DeleteRecordingsActsOnTheCallsAskedAboutWhileACallEnds)
{
    struct Case {
        bool all; // Ctrl+A, else one row clicked
        Answer answer;
        bool changed = false; // a marked call written over by another program meanwhile
    };
    std::vector<Case> cases;
    for (const bool all : {false, true})
        for (const Answer a : {Answer::Yes, Answer::No, Answer::Escape, Answer::CloseBox})
            cases.push_back({all, a});
    cases.push_back({false, Answer::Yes, true});
    cases.push_back({true, Answer::Yes, true});

    const QStringList listed = {"0301111111", "0302222222", "0303333333"};
    const QString added = QStringLiteral("0304444444");
    // Each call's message, by its partner.
    const auto name = [](const QString& number) { return QStringLiteral("m") + number + QStringLiteral(".wav"); };
    const auto message = [&](const QString& number) { return folder + QStringLiteral("sound/") + name(number); };
    const auto recorded = [&](double when, const QString& number, int duration) {
        QFile f(message(number));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(addCall(when, 1, number.toLatin1().constData(), "111", 16, duration, 0,
                          name(number).toLatin1().constData()),
                  0);
    };
    MboxPrompt boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.all ? "Ctrl+A" : "one row") << ", answer " << static_cast<int>(c.answer)
                                          << (c.changed ? ", a call changed" : ""));
        modEZGDB::SEZGDB_Exit();
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        modEZGDB::SEZGDB_Open();
        for (int i = 0; i < 3; ++i)
            ASSERT_NO_FATAL_FAILURE(recorded(today() + 0.1 * (i + 1), listed.at(i), 60));
        frmEZG* w = open();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QAbstractItemView* view = w->listWidget();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
        if (c.all)
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const QStringList asked =
            c.all ? QStringList{"0303333333", "0302222222", "0301111111"} : QStringList{"0302222222"};
        ASSERT_EQ(markedPartners(w), asked);

        QStringList told;
        bool questioned = false;
        BoxAnswerer answers([&](mboxfrm* box, int n) {
            if (n > 0) { // what the command tells after the answer
                told << box->Message();
                BoxAnswerer::give(box, Answer::Ok);
                return;
            }
            questioned = true;
            // The question stands: a call with a message ends.
            ASSERT_NO_FATAL_FAILURE(recorded(today() + 0.5, added, 10));
            if (c.changed) {
                // Another program writes a marked call's record over in place.
                ASSERT_NO_FATAL_FAILURE(writeInPlace("0302222222", "0309999999"));
                // Answered once that write stood still: the other calls are
                // sure then, and still nothing is deleted.
                untilStoodStill(tablePath());
            }
            // The window looks at the call log before the answer.
            mirla::tables::LookNow();
            QTest::qWait(500);
            BoxAnswerer::give(box, c.answer);
        });
        // The window's opening set its own prompt: the boxes answer from here.
        setPrompt(&boxes);
        QWidget* button = child<QToolBar>(w, "tbToolbar")->widgetForAction(action(w, "DELETESOUND"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        setPrompt(&prompt);
        EXPECT_TRUE(questioned);
        const bool deletes = c.answer == Answer::Yes && !c.changed;
        // The list follows the call log as the command left it, and shows
        // the call that ended while the question stood whatever the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return partners(w).contains(added); }, 20000));

        for (const QString& number : listed + QStringList{added})
            EXPECT_EQ(QFile::exists(message(number)), !(deletes && asked.contains(number))) << number.toStdString();
        for (const DbfRow& r : readTable()) {
            const QString number = r.text("RUFNUMMER");
            EXPECT_EQ(r.text("FILE").isEmpty(), deletes && asked.contains(number)) << number.toStdString();
        }
        EXPECT_EQ(told.join(u'|').toStdString(),
                  c.changed ? modLanguage::GetLangString(1386).toStdString() : std::string());
        // The rows of the calls whose messages went show them without.
        for (int i = 0; i < w->list().rowCount(); ++i) {
            const CallListRow& row = w->list().row(i);
            EXPECT_EQ(row.iconKey.startsWith(u'N'), deletes && asked.contains(row.subItem(3)))
                << row.subItem(3).toStdString();
        }
        w->close();
        delete w;
    }
}

// A call that ends puts its row on top: the marked call, the current one
// and the calls in view stay, at the top of a list and at the end of a long
// one, and "delete recordings" then deletes the marked call's message, not
// the new call's.
TEST_F(CallLogWindowTest, ACallThatEndsTakesNoMarkAndMovesNoView)
{
    for (const bool longList : {false, true}) {
        SCOPED_TRACE(longList ? "the end of a long list" : "the top of a list");
        modEZGDB::SEZGDB_Exit();
        QDir(folder + QStringLiteral("Log")).removeRecursively();
        modEZGDB::SEZGDB_Open();
        const int count = longList ? 200 : 3;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("m%1.wav").arg(i);
            QFile f(folder + QStringLiteral("sound/") + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(addCall(today() + 0.0001 * (i + 1), 1, QByteArray::number(301000 + i).constData(), "111", 16, 60,
                              0, name.toLatin1().constData()),
                      0);
        }
        frmEZG* w = open();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QAbstractItemView* view = w->listWidget();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        if (longList)
            QTest::keyClick(view, Qt::Key_End);
        const QString chosen = longList ? QStringLiteral("301000") : QString::number(301000 + count - 1);
        ASSERT_EQ(markedPartners(w), QStringList{chosen});
        const auto inView = [&] {
            QStringList out;
            for (int y = 1; y < view->viewport()->height(); y += 4) {
                const QModelIndex i = view->indexAt(QPoint(1, y));
                if (i.isValid() && (out.isEmpty() || out.last() != w->list().row(i.row()).subItem(3)))
                    out << w->list().row(i.row()).subItem(3);
            }
            return out;
        };
        const QStringList shown = inView();
        ASSERT_GE(shown.size(), longList ? 3 : count);

        const QString message = folder + QStringLiteral("sound/new.wav");
        {
            QFile f(message);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(addCall(today() + 0.5, 1, "0304444444", "111", 16, 10, 0, "new.wav"), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->list().rowCount() == count + 1; }, 20000));
        ASSERT_EQ(w->list().row(0).subItem(3), QStringLiteral("0304444444"));
        EXPECT_EQ(markedPartners(w).join(u' ').toStdString(), chosen.toStdString());
        EXPECT_EQ(w->list().row(w->list().current()).subItem(3), chosen);
        // A list that fits shows the new call above the others.
        EXPECT_EQ(inView().join(u' ').toStdString(),
                  (longList ? shown : QStringList{"0304444444"} + shown).join(u' ').toStdString());

        // The toolbar's button, the question answered Yes.
        MboxPrompt boxes;
        setPrompt(&boxes);
        BoxAnswerer answers([](mboxfrm* box, int) { BoxAnswerer::give(box, Answer::Yes); });
        QWidget* button = child<QToolBar>(w, "tbToolbar")->widgetForAction(action(w, "DELETESOUND"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        setPrompt(&prompt);
        const int chosenIndex = longList ? 0 : count - 1;
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("sound/m%1.wav").arg(chosenIndex)));
        EXPECT_TRUE(QFile::exists(message));
        for (const DbfRow& r : readTable())
            EXPECT_EQ(r.text("FILE").isEmpty(), r.text("RUFNUMMER") == chosen) << r.text("RUFNUMMER").toStdString();
        w->close();
        delete w;
    }
}

} // namespace
} // namespace mirla::calllog::test
