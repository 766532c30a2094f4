/*
 * Builds the standard configuration editor on top of KonfigFrame: two report lists (MSN rows and
 * answering-machine rows) and five setting pages in the frame's stack, reached through the key
 * that pageOf maps to a widget. Me_Set_Language labels the controls and fills the choice lists.
 * Me_SetKonfig then puts the current configuration's page values and the program's sound settings
 * into them, and Me_GetKonfig reads them back through readTelephonePages and shownData, storing
 * the telephone values only when the pages are not stale. The event filter turns a press and move
 * on the MSN list into a drag, and Me_DropMSNOnNode copies the selected rows onto a node's
 * configuration.
 */
#include "frmkonfig.h"

#include "editorparts.h"
#include "frmeintragabcapi.h"
#include "config/widgets/frmeintragmsn.h"
#include "config/widgets/treelistview.h"
#include "common/widgets/captionfit.h"

#include <calls/modduosound.h>
#include <common/keep.h>
#include <common/inifile.h>
#include <common/paths.h>
#include <common/language.h>
#include <common/log.h>
#include <common/settings.h>
#include <common/twips.h>
#include <config/colconfig.h>
#include <ctldateiauswahl.h>
#include <widgets/windowhelpers.h>

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>

namespace mirla::configeditor {

using namespace parts;
using mirla::twips::fromPixels;
using mirla::twips::toPixels;

namespace {

const QString kSection = QStringLiteral("Konfig");
// The drag carries no data under this type. Me_DropMSNOnNode reads the rows from lvListMSN's
// selection instead.
const QString kMsnRowsMime = QStringLiteral("application/x-mirla-msn-rows");
const QString kDebug = QStringLiteral("debug.txt");

QString L(int id) { return modLanguage::GetLangString(id); }

// A flat list with whole-row focus and no label editing, tagged with the given name under kTag.
QTreeWidget* reportList(QWidget* parent, const char* name, const char* tag)
{
    auto* l = named<QTreeWidget>(parent, name);
    l->setProperty(kTag, QString::fromUtf8(tag));
    l->setRootIsDecorated(false);
    l->setAllColumnsShowFocus(true);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers); // no label editing
    return l;
}

// Selects the entry whose item data equals the value; none (held) when no
// entry has it.
void selectByData(QComboBox* box, std::int32_t value)
{
    const int i = box->findData(value);
    box->setProperty("held", i < 0);
    // The value the list lacks is shown as a placeholder, so an OutDevice of 3 with no such device
    // reads "(3)".
    box->setPlaceholderText(i < 0 ? QStringLiteral("(%1)").arg(value) : QString());
    box->setCurrentIndex(i);
}
// Gives no value for a held box or one with no current entry, and storeProgramSettings then leaves
// that stored setting alone, as the held block size in the tests shows.
std::optional<std::int32_t> shownData(const QComboBox* box)
{
    if (box->property("held").toBool() || box->currentIndex() < 0)
        return std::nullopt;
    return box->currentData().toInt();
}

} // namespace

// Every list and page created here goes into the frame's stack. The event filter must cope with
// events that arrive before all of them exist.
frmKonfig::frmKonfig(QWidget* parent) : KonfigFrame(parent, 4155, 6000)
{
    setObjectName(QStringLiteral("frmKonfig"));

    // --- Lists ---------------------------------------------------------------------
    lvListMSN = reportList(stack, "lvListMSN", "ListMSN");
    lvListMSN->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvListMSN->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list itself is watched for keys and its viewport for mouse events, both handled in
    // eventFilter.
    lvListMSN->installEventFilter(this);
    lvListMSN->viewport()->installEventFilter(this);
    // The context menu and double-click commands are ignored while busy_ is set.
    connect(lvListMSN, &QTreeWidget::customContextMenuRequested, this, [this] {
        if (!busy_)
            popup(mnuEdit);
    });
    // The answering-machine list's commands act on its own rows: it is none of
    // the lists Copy, Paste and Delete entry know.
    lvListABCAPI = reportList(stack, "lvListABCAPI", "ListABCAPI");
    // Only the viewport is watched here, so this list gets the busy block and the press beside a
    // row, but no key handling and no drag.
    lvListABCAPI->viewport()->installEventFilter(this);
    for (QTreeWidget* l : {lvListMSN, lvListABCAPI})
        connect(l, &QTreeWidget::itemDoubleClicked, this, [this] {
            if (!busy_)
                mnuEintragBearbeiten_Click();
        });
    stack->addWidget(lvListMSN);
    stack->addWidget(lvListABCAPI);

    auto label = [this](QWidget* page, const char* name) { return pageLabel(page, name); };

    // --- ISDN page with tab: remote-query PIN and block size --------------------------------
    picISDNCAPI = named<QWidget>(stack, "picISDNCAPI");
    {
        QGridLayout* g = grid(picISDNCAPI);
        txtCAPIAbPin = numberBox(picISDNCAPI, "txtCAPIAbPin", 8);
        txtCAPIAbPin->setEchoMode(QLineEdit::Password);
        cboBlocksize = named<QComboBox>(picISDNCAPI, "cboBlocksize");
        // releaseOnChoice clears the held mark once the user picks an entry, so a value the list
        // cannot show is replaced only by a real choice.
        releaseOnChoice(cboBlocksize);
        g->addWidget(label(picISDNCAPI, "lblCAPIABPin"), 0, 0);
        g->addWidget(txtCAPIAbPin, 0, 1);
        g->addWidget(label(picISDNCAPI, "lblBlocksize"), 1, 0);
        g->addWidget(cboBlocksize, 1, 1, 1, 2);
        g->setRowStretch(2, 1);
    }
    // --- Sound page ---------------------------------------------------------------------------
    picAudio = named<QWidget>(stack, "picAudio");
    {
        QGridLayout* g = grid(picAudio);
        cboOutDevice = named<QComboBox>(picAudio, "cboOutDevice");
        cboInDevice = named<QComboBox>(picAudio, "cboInDevice");
        cboFormatRecording = named<QComboBox>(picAudio, "cboFormatRecording");
        ctlSoundVerzeichnis = named<ctlDateiAuswahl>(picAudio, "ctlSoundVerzeichnis");
        int row = 0;
        for (auto [lbl, box] : {std::pair{"lblOutDevice", cboOutDevice}, std::pair{"lblInDevice", cboInDevice},
                                std::pair{"lblFormatRecording", cboFormatRecording}}) {
            releaseOnChoice(box);
            g->addWidget(label(picAudio, lbl), row, 0);
            g->addWidget(box, row++, 1, 1, 3);
        }
        g->addWidget(label(picAudio, "Label1"), row, 0);
        g->addWidget(ctlSoundVerzeichnis, row++, 1, 1, 3);
        g->setRowStretch(row, 1);
    }
    // --- Telephone pages without tab ----------------------------------------------------------
    picBasicTab = named<QWidget>(stack, "picBasicTab");
    {
        QGridLayout* g = grid(picBasicTab);
        cboSprache = named<QComboBox>(picBasicTab, "cboSprache");
        releaseOnChoice(cboSprache);
        chkFehlerTon = named<QCheckBox>(picBasicTab, "chkFehlerTon");
        chkHeadset = named<QCheckBox>(picBasicTab, "chkHeadset");
        txtGebühreneinheit = numberBox(picBasicTab, "txtGebühreneinheit", 5);
        txtParkkennziffer = numberBox(picBasicTab, "txtParkkennziffer", 4);
        txtAmtskennziffer = numberBox(picBasicTab, "txtAmtskennziffer", 6);
        chkUseAmtskennziffer = named<QCheckBox>(picBasicTab, "chkUseAmtskennziffer");
        g->addWidget(label(picBasicTab, "lblSprache"), 0, 0);
        g->addWidget(cboSprache, 0, 1, 1, 2);
        g->addWidget(chkFehlerTon, 1, 0, 1, 3);
        g->addWidget(chkHeadset, 2, 0, 1, 3);
        g->addWidget(label(picBasicTab, "lblGebühreneinheit"), 3, 0);
        g->addWidget(txtGebühreneinheit, 3, 1);
        // The buttons go through spinStep within 1..99, so pressing toward a limit the box has
        // reached changes nothing.
        g->addWidget(new SpinButtons(picBasicTab, "VScrollGebühreneinheit", txtGebühreneinheit, 1, 99), 3, 2);
        g->addWidget(label(picBasicTab, "lblParkkennziffer"), 4, 0);
        g->addWidget(txtParkkennziffer, 4, 1);
        g->addWidget(label(picBasicTab, "lblAmtskennziffer"), 5, 0);
        g->addWidget(txtAmtskennziffer, 5, 1);
        g->addWidget(chkUseAmtskennziffer, 6, 0, 1, 3);
        g->setRowStretch(7, 1);
    }
    picISDNTab = named<QWidget>(stack, "picISDNTab");
    {
        QGridLayout* g = grid(picISDNTab);
        chkCLIR = named<QCheckBox>(picISDNTab, "chkCLIR");
        chkCOLP = named<QCheckBox>(picISDNTab, "chkCOLP");
        chkAnklopfen = named<QCheckBox>(picISDNTab, "chkAnklopfen");
        chkVermitteln = named<QCheckBox>(picISDNTab, "chkVermitteln");
        int row = 0;
        for (QCheckBox* c : {chkCLIR, chkCOLP, chkAnklopfen, chkVermitteln})
            g->addWidget(c, row++, 0, 1, 4);
        g->setRowStretch(row, 1);
    }
    picABTab = named<QWidget>(stack, "picABTab");
    {
        QGridLayout* g = grid(picABTab);
        chkABON = named<QCheckBox>(picABTab, "chkABON");
        txtPinNummer = numberBox(picABTab, "txtPinNummer", 6);
        txtPinNummer->setEchoMode(QLineEdit::Password);
        txtAnzRufsignale = numberBox(picABTab, "txtAnzRufsignale", 4);
        txtMaxTime = numberBox(picABTab, "txtMaxTime", 4);
        chkMithören = named<QCheckBox>(picABTab, "chkMithören");
        chkSparfunktion = named<QCheckBox>(picABTab, "chkSparfunktion");
        g->addWidget(chkABON, 0, 0, 1, 3);
        g->addWidget(label(picABTab, "lblABPin"), 1, 0);
        g->addWidget(txtPinNummer, 1, 1);
        g->addWidget(label(picABTab, "lblAnzRufsignale"), 2, 0);
        g->addWidget(txtAnzRufsignale, 2, 1);
        // Ring count steps within 3..9 and recording time within 3..255, the same limits the tests
        // step against.
        g->addWidget(new SpinButtons(picABTab, "VScrollAnzRufsignale", txtAnzRufsignale, 3, 9), 2, 2);
        g->addWidget(label(picABTab, "lblMaxTime"), 3, 0);
        g->addWidget(txtMaxTime, 3, 1);
        g->addWidget(new SpinButtons(picABTab, "VScrollMaxTime", txtMaxTime, 3, 255), 3, 2);
        g->addWidget(chkMithören, 4, 0, 1, 3);
        g->addWidget(chkSparfunktion, 5, 0, 1, 3);
        g->setRowStretch(6, 1);
    }
    // All five pages start disabled, like the three lists below.
    for (QWidget* page : {picISDNCAPI, picAudio, picBasicTab, picISDNTab, picABTab}) {
        page->setEnabled(false);
        stack->addWidget(page);
    }
    lvListMSN->setEnabled(false);
    lvListABCAPI->setEnabled(false);
    lvListZiel->setEnabled(false);
    // The frame's action map must already hold this name here; the Delete key then triggers
    // deleting an entry.
    actions_.value(QStringLiteral("mnuEintragLöschen"))->setShortcut(QKeySequence(Qt::Key_Delete));
}

// --- Opening ----------------------------------------------------------------------------

void frmKonfig::prepareOpening()
{
    ctlSoundVerzeichnis->SetDialogHeader(QStringLiteral("Sound Verzeichnis auswählen ..."));
    ctlSoundVerzeichnis->SetOnlyFolders(true);
    ctlSoundVerzeichnis->SetShowPlayButton(false);
}

// KonfigOpen is the flag Editors checks before it forwards any call to this window.
void frmKonfig::setOpenFlag(bool open) { KonfigOpen = open ? 1 : 0; }

void frmKonfig::Me_InitLists()
{
    KonfigFrame::Me_InitLists();
    // The seven MSN columns keep their widths under LM_1..LM_7 with the defaults below, and column
    // 1's needed width is measured from the numbers it holds.
    lvListMSN->setColumnCount(7);
    lvListMSN->setHeaderLabels({QStringLiteral("Nr."), L(5020), L(5021), L(5022), L(5023), L(5024), L(5025)});
    const int msnDefaults[] = {600, 500, 900, 500, 500, 600, 500};
    lvListMSN->header()->setStretchLastSection(false);
    QList<mirla::columns::Column> msn;
    for (int c = 0; c < 7; ++c)
        msn << mirla::columns::Column{QStringLiteral("LM_%1").arg(c + 1), msnDefaults[c], {}};
    msn[1].needs = [list = lvListMSN] { return mirla::captions::NumberColumnWidth(list, 1); };
    loadWidths(lvListMSN, msn);
    lvListABCAPI->setColumnCount(4);
    lvListABCAPI->setHeaderLabels(
        {QStringLiteral("MSN"), QStringLiteral("Ansage"), QStringLiteral("Dauer"), QStringLiteral("Max. Aufnahme")});
    const int abDefaults[] = {1100, 2000, 2000, 2000};
    lvListABCAPI->header()->setStretchLastSection(false);
    QList<mirla::columns::Column> ab;
    for (int c = 0; c < 4; ++c)
        ab << mirla::columns::Column{QStringLiteral("LA_%1").arg(c + 1), abDefaults[c], {}};
    // The MSN after its row's icon and number ("1:  ").
    ab[0].needs = [list = lvListABCAPI] {
        // Sized as if the widest prefix were a two-digit row number.
        return mirla::captions::NumberColumnWidth(list, 0, QStringLiteral("10:  "), true);
    };
    loadWidths(lvListABCAPI, ab);
}

void frmKonfig::writeColumnWidths()
{
    // The answering machine's widths are only read.
    saveWidths(lvListMSN);
    KonfigFrame::writeColumnWidths();
}

bool frmKonfig::Me_InitTabs()
{
    // filling_ stays set while the tabs are torn down and rebuilt, and is cleared only after tab 0
    // is current, so every tab change on the way happens under it.
    filling_ = true;
    while (TabStrip1->count() > 0)
        TabStrip1->removeTab(0);
    const std::pair<const char*, QString> tabs[] = {
        {"MSN", L(5002)}, {"ABCAPI", L(5003)}, {"ISDNCAPI", L(5005)}, {"SOUNDCAPI", QStringLiteral("Sound")}};
    // Each tab's data is its key, the string pageOf maps to a page.
    for (const auto& [key, text] : tabs)
        TabStrip1->setTabData(TabStrip1->addTab(text), QString::fromUtf8(key));
    TabStrip1->setCurrentIndex(0);
    filling_ = false;
    return true;
}

void frmKonfig::Me_Set_Language()
{
    // Through quietStep, a group that throws stops only itself, and the other groups still get
    // their texts.
    const auto step = [](auto&& f) { quietStep(f); };
    setFrameTexts();
    auto lbl = [this](const char* name, const QString& t) { setLabelText(name, t); };
    step([&] {
        chkABON->setText(L(5030));
        lbl("lblABPin", L(5031));
        lbl("lblAnzRufsignale", L(5032));
        lbl("lblMaxTime", L(5033));
        chkMithören->setText(L(5034));
        chkSparfunktion->setText(L(5035));
        lbl("lblSprache", L(5010));
        chkFehlerTon->setText(L(5011));
        chkHeadset->setText(L(5012));
        lbl("lblGebühreneinheit", L(5016));
        lbl("lblParkkennziffer", L(5015));
        lbl("lblAmtskennziffer", L(5013));
        chkUseAmtskennziffer->setText(L(5014));
        chkCLIR->setText(L(5050));
        chkCOLP->setText(L(5051));
        chkAnklopfen->setText(L(5052));
        chkVermitteln->setText(L(5053));
        fillSprache(cboSprache);
    });
    step([&] {
        lbl("lblCAPIABPin", L(5031));
        lbl("lblBlocksize", QStringLiteral("Blocksize"));
        lbl("lblOutDevice", QStringLiteral("Wiedergabe:"));
        lbl("lblInDevice", QStringLiteral("Aufnahme:"));
        lbl("lblFormatRecording", QStringLiteral("Aufnahmeformat:"));
        lbl("Label1", QStringLiteral("Aufnahme:"));
    });
    // Each entry carries its data value, which selectByData later uses to find the stored setting.
    auto fill = [](QComboBox* box, const QList<modDuoSound::ListEntry>& entries) {
        box->clear();
        for (const auto& e : entries)
            box->addItem(e.name, e.data);
    };
    step([&] { fill(cboOutDevice, modDuoSound::WaveOutDeviceEntries()); });
    step([&] { fill(cboInDevice, modDuoSound::WaveInDeviceEntries()); });
    step([&] { fill(cboFormatRecording, modDuoSound::RecordFormatEntries()); });
    // Items carry the byte count as data. Any other stored number matches none and is held,
    // including the 0 that blockSize() gives for a damaged file.
    step([&] {
        cboBlocksize->clear();
        for (int size : {128, 256, 512, 1024})
            cboBlocksize->addItem(QStringLiteral("%1 Bytes").arg(size), size);
    });
}

// --- Pages ----------------------------------------------------------------------------

QWidget* frmKonfig::pageOf(const QString& key) const
{
    // Keys not listed here give nullptr.
    if (key == QLatin1String("MSN"))
        return lvListMSN;
    if (key == QLatin1String("ABCAPI"))
        return lvListABCAPI;
    if (key == QLatin1String("ISDNCAPI"))
        return picISDNCAPI;
    if (key == QLatin1String("SOUNDCAPI"))
        return picAudio;
    if (key == QLatin1String("ZIEL"))
        return lvListZiel;
    if (key == QLatin1String("BASIC"))
        return picBasicTab;
    if (key == QLatin1String("AB"))
        return picABTab;
    if (key == QLatin1String("ISDN"))
        return picISDNTab;
    return nullptr;
}

QList<QWidget*> frmKonfig::telephonePages() const { return {picBasicTab, lvListZiel, picABTab, lvListMSN, picISDNTab}; }

QList<QWidget*> frmKonfig::enabledWithEditor() const { return {lvListMSN, picABTab, picBasicTab, picISDNTab}; }

// Sets only the four ISDN check boxes; Me_SetKonfig puts the other telephone controls one group at
// a time.
void frmKonfig::applyTelephonePages(const TelephonePages& p)
{
    put(chkCLIR, p.CLIR);
    put(chkCOLP, p.COLP);
    put(chkAnklopfen, p.Anklopfen);
    put(chkVermitteln, p.Vermitteln);
}

// Reads every telephone control, including those applyTelephonePages leaves alone. take uses each
// control's own enabled state, so a page disabled as a whole does not mark its controls disabled.
TelephonePages frmKonfig::readTelephonePages() const
{
    TelephonePages p;
    p.CLIR = take(chkCLIR);
    p.COLP = take(chkCOLP);
    p.Anklopfen = take(chkAnklopfen);
    p.Vermitteln = take(chkVermitteln);
    p.Sprache = take(cboSprache);
    p.FehlerTon = take(chkFehlerTon);
    p.Headset = take(chkHeadset);
    p.Gebühreneinheit = take(txtGebühreneinheit);
    p.Parkkennziffer = take(txtParkkennziffer);
    p.Amtskennziffer = take(txtAmtskennziffer);
    p.UseAmtskennziffer = take(chkUseAmtskennziffer);
    p.ABON = take(chkABON);
    p.PinNummer = take(txtPinNummer);
    p.AnzRufsignale = take(txtAnzRufsignale);
    p.MaxTime = take(txtMaxTime);
    p.Mithören = take(chkMithören);
    p.Sparfunktion = take(chkSparfunktion);
    return p;
}

void frmKonfig::Me_SetKonfig()
{
    Log_Modul::WriteLog(kDebug, QStringLiteral("frmKonfig Me_SetKonfig Begin"));
    // Returns before touching any control when no valid configuration is selected, and filled_
    // then keeps its earlier value.
    if (!selectValidKonfig())
        return;
    const clsConfig& c = *Configs->Item(current_);
    // The language list's entry count tells fillTelephonePages how many languages the box can
    // show: 4 once fillSprache has run (ids 5210..5213).
    const TelephonePages p = fillTelephonePages(c, cboSprache->count());
    // Through loggedFillStep, a step that throws is logged to debug.txt and the later steps still
    // run, so filled_ is set even after a failed step.
    const auto step = [](auto&& f) { loggedFillStep(f); };
    step([&] { applyTelephonePages(p); });
    step([&] {
        // The key list is refilled, and both report lists are drawn by the configuration through
        // TreeListView views over them.
        refillZiel();
        mirla::config::TreeListView msn(lvListMSN, listIcons);
        c.MSN_DisplayInList(&msn);
        mirla::config::TreeListView ab(lvListABCAPI, listIcons);
        c.ABCAPI_DisplayInList(&ab);
    });
    step([&] {
        const modDuoSound::SoundSettings& s = modDuoSound::Sound();
        ctlSoundVerzeichnis->SetFilePath(s.DefaultSoundPath);
        selectByData(cboFormatRecording, s.FormatRecording);
        selectByData(cboInDevice, s.InDevice);
        selectByData(cboOutDevice, s.OutDevice);
    });
    step([&] { txtCAPIAbPin->setText(c.strCAPIPIN()); });
    // blockSize() reads the settings file. A value the list lacks, such as 0 from a damaged entry,
    // leaves the box held.
    step([&] { selectByData(cboBlocksize, blockSize()); });
    step([&] {
        put(cboSprache, p.Sprache);
        put(chkFehlerTon, p.FehlerTon);
        put(chkHeadset, p.Headset);
        put(txtGebühreneinheit, p.Gebühreneinheit);
        // Each pair of spin buttons follows its box's enabled state; findChild finds it by the
        // name given in the constructor.
        picBasicTab->findChild<QWidget*>(QStringLiteral("VScrollGebühreneinheit"))
            ->setEnabled(p.Gebühreneinheit.enabled);
        put(txtParkkennziffer, p.Parkkennziffer);
        put(txtAmtskennziffer, p.Amtskennziffer);
        put(chkUseAmtskennziffer, p.UseAmtskennziffer);
    });
    step([&] {
        put(chkABON, p.ABON);
        put(txtPinNummer, p.PinNummer);
        put(txtAnzRufsignale, p.AnzRufsignale);
        picABTab->findChild<QWidget*>(QStringLiteral("VScrollAnzRufsignale"))->setEnabled(p.AnzRufsignale.enabled);
        put(txtMaxTime, p.MaxTime);
        picABTab->findChild<QWidget*>(QStringLiteral("VScrollMaxTime"))->setEnabled(p.MaxTime.enabled);
        put(chkMithören, p.Mithören);
        put(chkSparfunktion, p.Sparfunktion);
    });
    // The columns the program sizes show the rows they hold now whole.
    for (QTreeWidget* list : {lvListMSN, lvListABCAPI, lvListZiel})
        growWidths(list);
    filled_ = true;
    Log_Modul::WriteLog(kDebug, QStringLiteral("frmKonfig Me_SetKonfig End"));
}

void frmKonfig::Me_GetKonfig()
{
    // Before the first fill the pages hold nothing of any configuration.
    if (!filled_ || !validIndex(current_))
        return;
    clsConfig& c = *Configs->Item(current_);
    const TelephonePages p = readTelephonePages();
    SoundChoice shown;
    shown.soundFolder = ctlSoundVerzeichnis->FilePath();
    shown.inDevice = shownData(cboInDevice);
    shown.outDevice = shownData(cboOutDevice);
    shown.format = shownData(cboFormatRecording);
    shown.blockSize = shownData(cboBlocksize);
    // The PIN is stored with its blanks trimmed before the program settings are stored.
    c.strCAPIPIN(basCommon::TrimBlanks(txtCAPIAbPin->text()));
    QStringList notWritten;
    // storeProgramSettings returns true only when a value changed, and the settings it could not
    // write are collected for keep::Tell.
    if (storeProgramSettings(shown, &notWritten))
        showRestartNotice();
    mirla::keep::Tell(this, notWritten);
    // Telephone pages filled before the configuration changed underneath
    // would put the old values back over the new ones.
    if (!pagesStale())
        storeTelephonePages(c, p);
}

void frmKonfig::refillChanged(bool)
{
    // The telephone pages get no tab here, so the user has no changes on
    // them; what the user typed on the PC's pages (the switch leaves the
    // PC's settings alone) is stored as a page switch stores it, and the
    // pages are filled anew from the switched configuration.
    Me_GetKonfig();
    // endStale runs only after Me_GetKonfig, so pages still stale at that call are not stored over
    // the switched configuration. The refresh below then fills them anew.
    endStale();
    mnuViewRefresh_Click();
    keepConfigs();
}

// --- Commands ---------------------------------------------------------------------------

int frmKonfig::selectedMsnRow() const
{
    // Column 0 holds the row number. The result is 0 when nothing is selected or that text is no
    // number.
    QTreeWidgetItem* row = selectedRow(lvListMSN);
    return row ? row->text(0).trimmed().toInt() : 0;
}

// Only the MSN, answering-machine and key lists have entry dialogs. Other keys do nothing, and so
// does a list with no selected row.
void frmKonfig::editEntry(const QString& key)
{
    clsConfig* config = Configs->Item(current_);
    if (key == QLatin1String("MSN"))
        editSelectedRow<mirla::config::frmEintragMSN>(this, config, lvListMSN);
    else if (key == QLatin1String("ABCAPI"))
        editSelectedRow<mirla::calls::frmEintragABCapi>(this, config, lvListABCAPI);
    else if (key == QLatin1String("ZIEL"))
        editSelectedRow<mirla::config::frmEintragZiel>(this, config, lvListZiel);
}

// Select all acts on the MSN list only.
void frmKonfig::mnuEditSelectAll_Click() { lvListMSN->selectAll(); }

void frmKonfig::Me_DropMSNOnNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    QList<int> rows;
    for (QTreeWidgetItem* row : lvListMSN->selectedItems())
        rows << row->text(0).trimmed().toInt();
    // The node's key becomes its configuration number, so "C4" gives 4. A key without a number
    // gives 0, which dropMsnRowsOnNode refuses. Only a successful drop keeps the configurations
    // and refreshes the window.
    if (dropMsnRowsOnNode(nodeIndex(node->data(0, Qt::UserRole).toString()), current_, rows)) {
        keepConfigs();
        mnuViewRefresh_Click();
    }
}

bool frmKonfig::eventFilter(QObject* watched, QEvent* e)
{
    // lvListMSN installs this filter before lvListABCAPI exists, so events that arrive earlier go
    // straight to the frame.
    if (!lvListMSN || !lvListABCAPI)
        return KonfigFrame::eventFilter(watched, e);
    // Every key press on the MSN list goes to enterEdits, and its result decides whether the list
    // still sees the key.
    if (watched == lvListMSN && e->type() == QEvent::KeyPress)
        return enterEdits(e);
    if (watched == lvListMSN->viewport() || watched == lvListABCAPI->viewport()) {
        const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
            e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseMove;
        // While busy_ is set, every mouse event on either viewport is swallowed.
        if (busy_ && mouse)
            return true;
        auto* list = static_cast<QTreeWidget*>(watched->parent());
        // A press beside a row that selects that row is consumed. On the MSN list it is still
        // recorded as a left press, so a move after it can start a drag.
        if (e->type() == QEvent::MouseButtonPress && selectRowBeside(list, static_cast<QMouseEvent*>(e))) {
            if (list == lvListMSN) {
                lastButton_ = Qt::LeftButton;
                msnDown_ = static_cast<QMouseEvent*>(e)->position().toPoint();
            }
            return true;
        }
        // Only mouse events on the MSN viewport go on to the drag tracking; everything else falls
        // through to the frame.
        if (watched != lvListMSN->viewport() || !mouse)
            return KonfigFrame::eventFilter(watched, e);
        auto* me = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonPress) {
            lastButton_ = me->button();
            msnDown_ = me->position().toPoint();
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // A release ends any drag that was waiting to start.
            lastButton_ = Qt::NoButton;
        } else if (e->type() == QEvent::MouseMove && (me->buttons() & Qt::LeftButton) &&
                   lastButton_ == Qt::LeftButton) {
            // The move from the press point is measured in twips through fromPixels, so a drag
            // starts only once either distance passes 20 twips.
            const QPoint d = me->position().toPoint() - msnDown_;
            if (dragStarts(fromPixels(d.x()), fromPixels(d.y())) && !lvListMSN->selectedItems().isEmpty()) {
                // Cleared first so that one press starts only one drag. exec runs the drag to its
                // end before the filter returns.
                lastButton_ = Qt::NoButton;
                auto* drag = new QDrag(lvListMSN);
                auto* data = new QMimeData;
                data->setData(kMsnRowsMime, QByteArray());
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
                return true;
            }
        }
        // Returning false lets the list handle the mouse itself, so selecting rows still works
        // alongside the drag tracking.
        return false;
    }
    return KonfigFrame::eventFilter(watched, e);
}

} // namespace mirla::configeditor
