// Screenshots of the configuration editors: the standard editor in its simple
// and extended view, and the Zadad 22 editor, on three filled configurations,
// each with the entry dialog its list opens.
#include "calls/modduosound.h"
#include "calls/testing/fakewavduo.h"
#include "calls/wavduoapi.h"
#include "common/inifile.h"
#include "common/settings.h"
#include "config/colconfig.h"
#include "configeditor/widgets/frmkonfig.h"
#include "config/widgets/frmzeitsteuerung.h"
#include "config/zeitsteuerung.h"
#include "configeditor/widgets/frmkonfige22.h"
#include "config/widgets/frmeintragmsn.h"
#include "mainshot.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTreeView>
#include <QTreeWidget>

#include <utility>

namespace {

void fill(clsConfig* c, int n)
{
    const char* names[] = {"Büro", "Privat", "Fax"};
    for (int r = 1; r <= 3; ++r) {
        c->strMSN(r, QStringLiteral("55510%1").arg(r));
        c->strMSNText(r, QString::fromUtf8(names[r - 1]));
        c->intMSNVol(r, 3 + r);
        c->intMSNRufart(r, r);
        c->intMSNAnsage(r, r == 3 ? 255 : r);
        c->intMSNMelodA(r, r);
        c->strMSNRufartFile(r, QStringLiteral("ring%1.wav").arg(r));
        c->intCAPIABOn(r, r == 1 ? 1 : 0);
        c->intCAPIABRufanzahl(r, 4);
        c->intCAPIABAufnahmezeit(r, 60);
        c->strCAPIABFile(r, QStringLiteral("ansage%1.wav").arg(r));
    }
    c->strZielwahl(1, QStringLiteral("0301234567"));
    c->strZielwahl(2, QStringLiteral("0897654321"));
    c->intGebühreneinheit(10 + n);
}

// Each of the editor's other pages, as a click on its tab shows it, saved as
// "<name>-<page key>"; the page shown before is shown again after.
void pageShots(mirla::configeditor::KonfigFrame& editor, const QString& folder, const char* name)
{
    auto* tabs = editor.findChild<QTabBar*>(QStringLiteral("TabStrip1"));
    if (!tabs) {
        mainshot::failed(name);
        return;
    }
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        if (i == shown)
            continue;
        tabs->setCurrentIndex(i);
        const QString page = QString::fromUtf8(name) + QLatin1Char('-') + tabs->tabData(i).toString().toLower();
        mainshot::save(&editor, folder, page.toUtf8().constData());
    }
    tabs->setCurrentIndex(shown);
}

// Selects the list's row and opens it through Edit, Edit entry, as a user
// does; the entry dialog the editor then shows is saved.
template <typename Dialog>
void entryDialogShot(mirla::configeditor::KonfigFrame& editor, const char* list, int row, const QString& folder,
                     const char* name)
{
    auto* rows = editor.findChild<QTreeWidget*>(QString::fromUtf8(list));
    QTreeWidgetItem* item = rows ? rows->topLevelItem(row) : nullptr;
    if (!item) {
        mainshot::failed(name);
        return;
    }
    rows->setCurrentItem(item);
    item->setSelected(true);
    editor.action(QStringLiteral("mnuEintragBearbeiten"))->trigger();
    auto* dialog = editor.findChild<Dialog*>();
    if (!dialog || !dialog->isVisible()) {
        mainshot::failed(name);
        return;
    }
    mainshot::save(dialog, folder, name);
    dialog->close();
}

// The time control window with three entries (one never switched), and the
// second entry open for editing.
void timeControlShots(const QString& folder)
{
    using mirla::config::frmZeitsteuerung;
    using mirla::config::toDateSerial;
    modZeitsteuerung::Zeitsteuerung_Create();
    const double never = toDateSerial(QDate(1960, 1, 1));
    TimeControl->Add(1, 0, 1, 7.5 / 24, 2, never);
    TimeControl->Add(1, 1, 1, 18.0 / 24, 3, toDateSerial(QDateTime(QDate(2026, 1, 5), QTime(18, 0, 7))));
    TimeControl->Add(0, 0, 5, 22.0 / 24, 2, toDateSerial(QDate(2026, 1, 2)));
    frmZeitsteuerung* w = frmZeitsteuerung::Instance(nullptr);
    mainshot::save(w, folder, "frmZeitsteuerung");
    if (QTreeWidgetItem* second = w->list()->topLevelItem(1)) {
        w->list()->setCurrentItem(second);
        w->mnuEdit_Click();
    }
    if (w->entryDialog())
        mainshot::save(w->entryDialog(), folder, "frmZeiteintrag");
    else
        mainshot::failed("frmZeiteintrag");
    delete w;
    TimeControl.reset();
}

} // namespace

void konfigShots(const QString& folder)
{
    using mirla::configeditor::frmKonfig;
    mirla::calls::testing::FakeWavduo sound;
    sound.outDevices = 2;
    mirla::calls::setWavduo(&sound);
    modDuoSound::Sound().InDevice = -1;
    modDuoSound::Sound().OutDevice = -1;
    modDuoSound::Sound().FormatRecording = 3;
    Configs = std::make_unique<mirla::config::colConfig>();
    const char* names[] = {"Telefon", "Urlaub", "Wochenende"};
    for (int n = 1; n <= 3; ++n)
        fill(Configs->Add(QString::fromUtf8(names[n - 1]), QStringLiteral("Konfig%1.txt").arg(n)), n);
    // The window at the size and grip a first opening gives it.
    const QString ini = Settings().SettingsFile;
    mirla::ini::deleteSection(ini, QStringLiteral("Konfig"));
    {
        frmKonfig w;
        if (!w.Form_Load()) {
            mainshot::failed("frmKonfig-simple");
        } else {
            mainshot::save(&w, folder, "frmKonfig-simple");
            w.mnuViewExtended_Click();
            mainshot::save(&w, folder, "frmKonfig-extended");
            pageShots(w, folder, "frmKonfig-extended");
            entryDialogShot<mirla::config::frmEintragMSN>(w, "lvListMSN", 1, folder, "frmEintragMSN");
            w.close();
        }
    }
    QApplication::processEvents();
    // The lists' widths as another language's run stored them (the
    // program's own, fitted to that language's titles) and as an earlier
    // build stored them (every width, unasked): no cell shows cut.
    for (const bool otherLanguage : {true, false}) {
        const char* shot = otherLanguage ? "frmKonfig-otherlanguage" : "frmKonfig-oldlayout";
        mirla::ini::deleteSection(ini, QStringLiteral("Konfig"));
        for (const auto& [key, width] : {std::pair{"LM_1", 300}, std::pair{"LM_2", 400}, std::pair{"LM_3", 500},
                                         std::pair{"LM_4", 300}, std::pair{"LM_5", 300}, std::pair{"LM_6", 300},
                                         std::pair{"LM_7", 300}, std::pair{"LS_1", 500}, std::pair{"LS_2", 600}}) {
            mirla::ini::writeInt(ini, QStringLiteral("Konfig"), QLatin1String(key), width);
            if (otherLanguage)
                mirla::ini::writeInt(ini, QStringLiteral("Konfig"), QLatin1String(key) + QStringLiteral("_Fit"), width);
        }
        frmKonfig w;
        if (!w.Form_Load()) {
            mainshot::failed(shot);
            continue;
        }
        w.mnuViewExtended_Click();
        mainshot::save(&w, folder, shot);
        mainshot::expectWhole(shot, w.findChild<QTreeView*>(QStringLiteral("lvListMSN")), {0, 1, 2, 3, 4, 5, 6});
        mainshot::expectWhole(shot, w.findChild<QTreeView*>(QStringLiteral("lvListZiel")), {0, 1});
        w.close();
        QApplication::processEvents();
    }
    {
        // The extended view of an opening after one that stayed in the
        // simple view.
        mirla::ini::deleteSection(ini, QStringLiteral("Konfig"));
        frmKonfig simple;
        if (simple.Form_Load())
            simple.close();
        QApplication::processEvents();
        frmKonfig w;
        if (!w.Form_Load()) {
            mainshot::failed("frmKonfig-extended-after-simple");
        } else {
            w.mnuViewExtended_Click();
            mainshot::save(&w, folder, "frmKonfig-extended-after-simple");
            w.close();
        }
    }
    QApplication::processEvents();
    {
        // The Zadad 22's user page of user B, in the extended view.
        const std::int16_t model = Settings().PhoneType;
        Settings().PhoneType = 4;
        // Its first opening too.
        mirla::ini::deleteSection(ini, QStringLiteral("Konfig"));
        mirla::ini::writeInt(ini, QStringLiteral("Konfig"), QStringLiteral("ViewExtended"), 1);
        mirla::ini::writeInt(ini, QStringLiteral("Konfig"), QStringLiteral("My_ActualKonfig"), 1);
        clsConfig* one = Configs->Item(1);
        for (int u = 1; u <= 3; ++u) {
            one->intUSERMSNVol(u, 2 + u);
            one->intUSERClir(u, u == 2 ? 1 : 0);
        }
        // What a configuration read from the telephone holds besides: its
        // switches and the values of the basic and charges pages.
        for (mirla::config::Integer* present :
             {&one->exSprache, &one->exAmtskennziffer, &one->exContrast, &one->exWaehrung, &one->exECT,
              &one->exECTHangup, &one->exHeadset, &one->exUmleitungKeypad, &one->exAutoKeypad})
            *present = mirla::config::kTrue;
        one->intSprache(0);
        one->strAmtskennziffer(QStringLiteral("0"));
        one->intContrast(3);
        one->strWaehrung(QStringLiteral("EUR"));
        one->intECT(1);
        one->intHeadset(1);
        mirla::configeditor::frmKonfigE22 w;
        if (!w.Form_Load()) {
            mainshot::failed("frmKonfigE22");
        } else {
            auto* tabs = w.findChild<QTabBar*>(QStringLiteral("TabStrip1"));
            for (int i = 0; tabs && i < tabs->count(); ++i)
                if (tabs->tabData(i).toString() == QLatin1String("USERMSN"))
                    tabs->setCurrentIndex(i);
            if (auto* users = w.findChild<QTabBar*>(QStringLiteral("tbsSubTab")))
                users->setCurrentIndex(1);
            mainshot::save(&w, folder, "frmKonfigE22");
            pageShots(w, folder, "frmKonfigE22");
            for (int i = 0; tabs && i < tabs->count(); ++i)
                if (tabs->tabData(i).toString() == QLatin1String("ZIEL"))
                    tabs->setCurrentIndex(i);
            entryDialogShot<mirla::config::frmEintragZiel>(w, "lvListZiel", 1, folder, "frmEintragZiel");
            w.close();
        }
        Settings().PhoneType = model;
    }
    QApplication::processEvents();
    timeControlShots(folder);
    Configs.reset();
    mirla::calls::setWavduo(nullptr);
}
