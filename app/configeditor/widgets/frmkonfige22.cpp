/*
 * Builds and drives a configuration editor for telephones of type 4 on top of the shared
 * KonfigFrame: a basic page, an ISDN page, a fee page, two per-user pages (MSN and ISDN) and the
 * destination list. The two user pages share an inner tab strip that switches between users A, B
 * and C. Values move between the configuration object and the widgets through plain structs
 * (E22Pages, UserPages), filled with put and read back with take. pair_ remembers which
 * configuration and user the user pages currently hold, so that they are stored there before the
 * next user is loaded. The snapshots shownE22_ and shownUser_ hold what was last shown or stored,
 * and pagesEdited and refillChanged compare against them.
 */
#include "frmkonfige22.h"

#include "config/widgets/frmeintragmsn.h"
#include "config/widgets/treelistview.h"
#include "editorparts.h"

#include <common/language.h>
#include <common/log.h>
#include <common/settings.h>
#include <config/colconfig.h>

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirla::configeditor {

using namespace parts;

namespace {

// Log file that receives the begin and end entries of Me_SetKonfig.
const QString kDebug = QStringLiteral("debug.txt");

// Looks up the localised text with this id.
QString L(int id) { return modLanguage::GetLangString(id); }

// One or two heads, for the user tabs.
QIcon heads(int count)
{
    // A 16×16 transparent pixmap, antialiased, so the figures blend with any tab background.
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(40, 90, 170), QColor(200, 120, 40)};
    // Heads are drawn from the last to the first, so head 0 ends up on top. For count 2, the
    // orange head goes at dx +3 and the blue one at dx −3 over it. For count 1 there is only the
    // blue head, centred. The only counts passed are 1 and 2.
    for (int i = count - 1; i >= 0; --i) {
        const qreal dx = count == 1 ? 0 : (i == 0 ? -3 : 3);
        painter.setBrush(colours[i]);
        painter.setPen(colours[i].darker(140));
        painter.drawEllipse(QRectF(5.5 + dx, 1.5, 5, 5));
        painter.drawRoundedRect(QRectF(3.5 + dx, 7.5, 9, 7), 3, 3);
    }
    return QIcon(p);
}

} // namespace

// The two icons go into listIcons under USERS and USER and are also kept for the tab strips in
// Me_InitTabs.
frmKonfigE22::frmKonfigE22(QWidget* parent) : KonfigFrame(parent, 4395, 6300)
{
    setObjectName(QStringLiteral("frmKonfigE22"));
    users_ = heads(2);
    user_ = heads(1);
    listIcons.insert(QStringLiteral("USERS"), users_);
    listIcons.insert(QStringLiteral("USER"), user_);

    // The inner tab strip of the user pages lies between the edit toolbar and
    // the pages.
    tbsSubTab = named<QTabBar>(stack->parentWidget(), "tbsSubTab");
    // The strip does not stretch its tabs, and it stays hidden until pageShown opens a user page.
    tbsSubTab->setExpanding(false);
    tbsSubTab->hide();
    // Index 1 places the strip right after the first widget of that layout. If the layout is not a
    // QVBoxLayout, the strip is not inserted.
    if (auto* l = qobject_cast<QVBoxLayout*>(stack->parentWidget()->layout()))
        l->insertWidget(1, tbsSubTab);
    connect(tbsSubTab, &QTabBar::currentChanged, this, [this] {
        // While Me_InitTabs rebuilds the tabs, currentChanged fires for each removal and addition;
        // filling_ keeps those signals from loading a user.
        if (!filling_)
            tbsSubTab_Click();
    });

    auto label = [this](QWidget* page, const char* name) { return pageLabel(page, name); };

    picBasicTab = named<QWidget>(stack, "picBasicTab");
    {
        QGridLayout* g = grid(picBasicTab);
        cboSprache = named<QComboBox>(picBasicTab, "cboSprache");
        releaseOnChoice(cboSprache);
        txtAmtskennziffer = numberBox(picBasicTab, "txtAmtskennziffer", 6, 4);
        chkUseAmtskennziffer = named<QCheckBox>(picBasicTab, "chkUseAmtskennziffer");
        txtDisplayKontrast = numberBox(picBasicTab, "txtDisplayKontrast", 4);
        g->addWidget(label(picBasicTab, "lblSprache"), 0, 0);
        g->addWidget(cboSprache, 0, 1, 1, 2);
        g->addWidget(label(picBasicTab, "lblAmtskennziffer"), 1, 0);
        g->addWidget(txtAmtskennziffer, 1, 1);
        g->addWidget(chkUseAmtskennziffer, 2, 0, 1, 4);
        g->addWidget(label(picBasicTab, "lblDisplayKontrast"), 3, 0);
        g->addWidget(txtDisplayKontrast, 3, 1);
        // The contrast's buttons stay usable while its box is disabled; a
        // number changed that way is not stored.
        g->addWidget(new SpinButtons(picBasicTab, "VScrollDisplayKontrast", txtDisplayKontrast, 0, 6), 3, 2);
        g->setRowStretch(4, 1);
    }
    picISDNTab = named<QWidget>(stack, "picISDNTab");
    {
        QGridLayout* g = grid(picISDNTab);
        chkVermittelnDisconnect = named<QCheckBox>(picISDNTab, "chkVermittelnDisconnect");
        chkVermittelnAuflegen = named<QCheckBox>(picISDNTab, "chkVermittelnAuflegen");
        chkHeadset = named<QCheckBox>(picISDNTab, "chkHeadset");
        chkRufumleitungKeypad = named<QCheckBox>(picISDNTab, "chkRufumleitungKeypad");
        chkKeypadumschaltung = named<QCheckBox>(picISDNTab, "chkKeypadumschaltung");
        int row = 0;
        for (QCheckBox* c :
             {chkVermittelnDisconnect, chkVermittelnAuflegen, chkHeadset, chkRufumleitungKeypad, chkKeypadumschaltung})
            g->addWidget(c, row++, 0, 1, 4);
        // The stretch row below the last checkbox pushes the checkboxes to the top.
        g->setRowStretch(row, 1);
    }
    picGebühren = named<QWidget>(stack, "picGebühren");
    {
        QGridLayout* g = grid(picGebühren);
        txtGebühreneinheit = numberBox(picGebühren, "txtGebühreneinheit", 5);
        txtWaehrungsstring = numberBox(picGebühren, "txtWaehrungsstring", 6, 4);
        g->addWidget(label(picGebühren, "lblGebühreneinheit"), 0, 0);
        g->addWidget(txtGebühreneinheit, 0, 1);
        g->addWidget(new SpinButtons(picGebühren, "VScrollGebühreneinheit", txtGebühreneinheit, 1, 99), 0, 2);
        g->addWidget(label(picGebühren, "lblWaehrungsstring"), 1, 0);
        g->addWidget(txtWaehrungsstring, 1, 1);
        g->setRowStretch(2, 1);
    }
    picUSERMSN = named<QWidget>(stack, "picUSERMSN");
    {
        QGridLayout* g = grid(picUSERMSN);
        txtMSN = numberBox(picUSERMSN, "txtMSN", 22);
        txtMSNText = numberBox(picUSERMSN, "txtMSNText", 22);
        cboMSNRufmelodie = named<QComboBox>(picUSERMSN, "cboMSNRufmelodie");
        releaseOnChoice(cboMSNRufmelodie);
        sliMSNVol = named<QSlider>(picUSERMSN, "sliMSNVol");
        sliMSNHoererLautstaerke = named<QSlider>(picUSERMSN, "sliMSNHoererLautstaerke");
        // The volume slider runs from 0 to 7 and the earpiece slider from 0 to 6, each moving one
        // step per page click.
        for (auto [s, top] : {std::pair{sliMSNVol, 7}, std::pair{sliMSNHoererLautstaerke, 6}}) {
            s->setOrientation(Qt::Horizontal);
            s->setRange(0, top);
            s->setPageStep(1);
            s->setTickPosition(QSlider::TicksBelow);
            releaseOnChoice(s);
        }
        g->addWidget(label(picUSERMSN, "lblMSN"), 0, 0);
        g->addWidget(txtMSN, 0, 1, 1, 3);
        g->addWidget(label(picUSERMSN, "lblMSNText"), 1, 0);
        g->addWidget(txtMSNText, 1, 1, 1, 3);
        g->addWidget(label(picUSERMSN, "lblMSNRufmelodie"), 2, 0);
        g->addWidget(cboMSNRufmelodie, 2, 1);
        g->addWidget(label(picUSERMSN, "lblMSNVol"), 3, 0);
        g->addWidget(sliMSNVol, 3, 1, 1, 3);
        g->addWidget(label(picUSERMSN, "lblMSNHoererLautstaerke"), 4, 0);
        g->addWidget(sliMSNHoererLautstaerke, 4, 1, 1, 3);
        g->setRowStretch(5, 1);
    }
    picUSERISDN = named<QWidget>(stack, "picUSERISDN");
    {
        QGridLayout* g = grid(picUSERISDN);
        chkCLIR = named<QCheckBox>(picUSERISDN, "chkCLIR");
        chkCOLP = named<QCheckBox>(picUSERISDN, "chkCOLP");
        chkAnklopfen = named<QCheckBox>(picUSERISDN, "chkAnklopfen");
        txtParkkennziffer = numberBox(picUSERISDN, "txtParkkennziffer", 4);
        g->addWidget(chkCLIR, 0, 0, 1, 4);
        g->addWidget(chkCOLP, 1, 0, 1, 4);
        g->addWidget(chkAnklopfen, 2, 0, 1, 4);
        g->addWidget(label(picUSERISDN, "lblParkkennziffer"), 3, 0);
        g->addWidget(txtParkkennziffer, 3, 1);
        g->setRowStretch(4, 1);
    }
    // Every page starts disabled; enabledWithEditor names four of these pages, and the destination
    // list is handled through telephonePages.
    for (QWidget* page : {picBasicTab, picISDNTab, picGebühren, picUSERMSN, picUSERISDN}) {
        page->setEnabled(false);
        stack->addWidget(page);
    }
    lvListZiel->setEnabled(false);
}

// The global open flag is stored as 1 or 0.
void frmKonfigE22::setOpenFlag(bool open) { KonfigE22Open = open ? 1 : 0; }

// --- Tabs and texts -------------------------------------------------------------------

bool frmKonfigE22::Me_InitTabs()
{
    // filling_ stays set for the whole rebuild, so the sub-tab changes below do not call
    // tbsSubTab_Click.
    filling_ = true;
    while (TabStrip1->count() > 0)
        TabStrip1->removeTab(0);
    // Any other phone type leaves TabStrip1 empty and returns false; the sub-tabs are left as they
    // were.
    if (Settings().PhoneType != 4) {
        filling_ = false;
        return false;
    }
    struct Tab {
        const char* key;
        int text;
        bool users;
    };
    // Each tab's data holds the key that pageOf resolves. Only the two user tabs get the two-heads
    // icon. ISDN and USERISDN share text 5005.
    for (const Tab& t : {Tab{"BASIC", 5001, false}, Tab{"ISDN", 5005, false}, Tab{"GEBUEHR", 3203, false},
                         Tab{"USERMSN", 5002, true}, Tab{"USERISDN", 5005, true}, Tab{"ZIEL", 5006, false}}) {
        const int i = t.users ? TabStrip1->addTab(users_, L(t.text)) : TabStrip1->addTab(L(t.text));
        TabStrip1->setTabData(i, QString::fromUtf8(t.key));
    }
    while (tbsSubTab->count() > 0)
        tbsSubTab->removeTab(0);
    for (const char* key : {"USERA", "USERB", "USERC"}) {
        // key[4] is the letter after "USER", so "USERB" becomes "User B".
        const int i = tbsSubTab->addTab(user_, QStringLiteral("User ") + QLatin1Char(key[4]));
        tbsSubTab->setTabData(i, QString::fromUtf8(key));
    }
    TabStrip1->setCurrentIndex(0);
    tbsSubTab->setCurrentIndex(0);
    filling_ = false;
    return true;
}

void frmKonfigE22::Me_Set_Language()
{
    // Each group of texts runs as its own quietStep.
    const auto step = [](auto&& f) { quietStep(f); };
    setFrameTexts();
    auto lbl = [this](const char* name, const QString& t) { setLabelText(name, t); };
    step([&] {
        lbl("lblSprache", L(5010));
        lbl("lblAmtskennziffer", L(5013));
        chkUseAmtskennziffer->setText(L(5014));
        lbl("lblDisplayKontrast", L(5070));
        chkVermittelnDisconnect->setText(L(5054));
        chkVermittelnAuflegen->setText(L(5053));
        chkHeadset->setText(L(5012));
        chkRufumleitungKeypad->setText(L(5055));
        chkKeypadumschaltung->setText(L(5056));
        lbl("lblGebühreneinheit", L(5016));
        lbl("lblWaehrungsstring", L(5071));
        lbl("lblMSN", L(5303));
        lbl("lblMSNText", L(5304));
        lbl("lblMSNRufmelodie", L(5305));
        lbl("lblMSNVol", L(5306));
        lbl("lblMSNHoererLautstaerke", L(5309));
        chkCLIR->setText(L(5050));
        chkCOLP->setText(L(5051));
        chkAnklopfen->setText(L(5052));
        lbl("lblParkkennziffer", L(5015));
    });
    step([&] { fillSprache(cboSprache); });
    // The ring melody choices are the numbers 1 to 6, rebuilt on every language change.
    step([&] {
        cboMSNRufmelodie->clear();
        for (int i = 1; i <= 6; ++i)
            cboMSNRufmelodie->addItem(QString::number(i));
    });
}

// --- Pages ------------------------------------------------------------------------------

QWidget* frmKonfigE22::pageOf(const QString& key) const
{
    // Maps a tab key to its page; an unknown key gives nullptr.
    if (key == QLatin1String("BASIC"))
        return picBasicTab;
    if (key == QLatin1String("ISDN"))
        return picISDNTab;
    if (key == QLatin1String("GEBUEHR"))
        return picGebühren;
    if (key == QLatin1String("USERMSN"))
        return picUSERMSN;
    if (key == QLatin1String("USERISDN"))
        return picUSERISDN;
    if (key == QLatin1String("ZIEL"))
        return lvListZiel;
    return nullptr;
}

QList<QWidget*> frmKonfigE22::telephonePages() const { return {picBasicTab, lvListZiel, picISDNTab}; }

QList<QWidget*> frmKonfigE22::enabledWithEditor() const { return {picBasicTab, picISDNTab, picUSERISDN, picUSERMSN}; }

// The sub-tab strip is hidden before every page switch, and pageShown shows it again only for the
// two user pages.
void frmKonfigE22::beforePageSwitch() { tbsSubTab->hide(); }

void frmKonfigE22::pageShown(const QString& key)
{
    if (key == QLatin1String("USERMSN") || key == QLatin1String("USERISDN")) {
        tbsSubTab->show();
        // Entering a user page loads the user whose sub-tab is selected.
        tbsSubTab_Click();
    }
}

int frmKonfigE22::selectedUser() const
{
    // With no tab selected the key is empty, which falls through to 0.
    const QString key =
        tbsSubTab->currentIndex() < 0 ? QString() : tbsSubTab->tabData(tbsSubTab->currentIndex()).toString();
    if (key == QLatin1String("USERA"))
        return 1;
    if (key == QLatin1String("USERB"))
        return 2;
    if (key == QLatin1String("USERC"))
        return 3;
    return 0;
}

void frmKonfigE22::tbsSubTab_Click()
{
    // Exceptions from loading a user are swallowed, and user 0 loads nothing.
    try {
        if (const int user = selectedUser())
            Me_SetUser(user);
    } catch (...) { }
}

// applyUserPages and readUserPages must name the same fields, since readUserPages builds the
// snapshot that valuesDiffer compares against.
void frmKonfigE22::applyUserPages(const UserPages& u)
{
    put(chkCLIR, u.CLIR);
    put(txtParkkennziffer, u.Parkkennziffer);
    put(chkAnklopfen, u.Anklopfen);
    put(chkCOLP, u.COLP);
    put(txtMSN, u.MSN);
    put(txtMSNText, u.MSNText);
    put(cboMSNRufmelodie, u.MSNRufmelodie);
    put(sliMSNVol, u.MSNVol);
    put(sliMSNHoererLautstaerke, u.MSNHoererLautstaerke);
}

UserPages frmKonfigE22::readUserPages() const
{
    UserPages u;
    u.CLIR = take(chkCLIR);
    u.Parkkennziffer = take(txtParkkennziffer);
    u.Anklopfen = take(chkAnklopfen);
    u.COLP = take(chkCOLP);
    u.MSN = take(txtMSN);
    u.MSNText = take(txtMSNText);
    u.MSNRufmelodie = take(cboMSNRufmelodie);
    u.MSNVol = take(sliMSNVol);
    u.MSNHoererLautstaerke = take(sliMSNHoererLautstaerke);
    return u;
}

void frmKonfigE22::applyE22Pages(const E22Pages& p)
{
    put(cboSprache, p.Sprache);
    put(txtAmtskennziffer, p.Amtskennziffer);
    put(chkUseAmtskennziffer, p.UseAmtskennziffer);
    put(chkRufumleitungKeypad, p.RufumleitungKeypad);
    put(chkVermittelnDisconnect, p.VermittelnDisconnect);
    put(chkVermittelnAuflegen, p.VermittelnAuflegen);
    put(chkKeypadumschaltung, p.Keypadumschaltung);
    put(chkHeadset, p.Headset);
    put(txtDisplayKontrast, p.DisplayKontrast);
    put(txtGebühreneinheit, p.Gebühreneinheit);
    // The fee unit's spin buttons follow the field's enabled flag; they are found by the object
    // name given to them in the constructor.
    picGebühren->findChild<QWidget*>(QStringLiteral("VScrollGebühreneinheit"))->setEnabled(p.Gebühreneinheit.enabled);
    put(txtWaehrungsstring, p.Waehrungsstring);
}

E22Pages frmKonfigE22::readE22Pages() const
{
    E22Pages p;
    p.Sprache = take(cboSprache);
    p.Amtskennziffer = take(txtAmtskennziffer);
    p.UseAmtskennziffer = take(chkUseAmtskennziffer);
    p.RufumleitungKeypad = take(chkRufumleitungKeypad);
    p.VermittelnDisconnect = take(chkVermittelnDisconnect);
    p.VermittelnAuflegen = take(chkVermittelnAuflegen);
    p.Keypadumschaltung = take(chkKeypadumschaltung);
    p.DisplayKontrast = take(txtDisplayKontrast);
    p.Gebühreneinheit = take(txtGebühreneinheit);
    p.Waehrungsstring = take(txtWaehrungsstring);
    p.Headset = take(chkHeadset);
    return p;
}

void frmKonfigE22::fillUserPages(int user)
{
    // pair_ and the snapshot are set after the widgets are filled, so the snapshot holds exactly
    // what is shown.
    applyUserPages(fillUser(*Configs->Item(current_), user));
    pair_ = {current_, user};
    shownUser_ = readUserPages();
}

void frmKonfigE22::Me_SetUser(int user)
{
    // The pages that are still shown are stored to their own configuration and user before the new
    // user is loaded. If the order were reversed, their edits would be lost. Example: with user A
    // of configuration 2 shown, clicking User B first runs Me_GetUser(2, 1) and then fills user
    // 2's B values.
    if (!selectValidKonfig())
        return;
    if (pair_.set())
        Me_GetUser(pair_.config, pair_.user);
    fillUserPages(user);
}

void frmKonfigE22::Me_GetUser(int config, int user)
{
    // Users are numbered 1 to 3; anything else, or an invalid configuration index, stores nothing.
    if (!validIndex(config) || user < 1 || user > 3)
        return;
    // Pages filled before the configuration changed underneath would put
    // the old values back over the new ones.
    if (pagesStale() && config == current_)
        return;
    const UserPages u = readUserPages();
    storeUser(*Configs->Item(config), user, u);
    // The snapshot follows only when the shown configuration was written, so pagesEdited keeps
    // comparing against what is on screen.
    if (config == current_)
        shownUser_ = u;
}

void frmKonfigE22::Me_SetKonfig()
{
    Log_Modul::WriteLog(kDebug, QStringLiteral("frmKonfig Me_SetKonfig Begin"));
    if (!selectValidKonfig())
        return;
    const auto step = [](auto&& f) { loggedFillStep(f); };
    // Each part of the fill runs as its own loggedFillStep.
    step([&] { refillZiel(); });
    step([&] {
        // The language combo's current item count is passed on to fillE22Pages.
        applyE22Pages(fillE22Pages(*Configs->Item(current_), cboSprache->count()));
        shownE22_ = readE22Pages();
    });
    // The user pages show the selected user of this configuration; what they
    // showed before belongs to another fill and is not stored.
    step([&] { fillUserPages(std::max(1, selectedUser())); });
    // Until the first fill, Me_GetKonfig and pagesEdited do nothing.
    filled_ = true;
    Log_Modul::WriteLog(kDebug, QStringLiteral("frmKonfig Me_SetKonfig End"));
}

void frmKonfigE22::Me_GetKonfig()
{
    if (!filled_ || !validIndex(current_) || pagesStale())
        return;
    // The user pages are stored to the pair they belong to, before the E22 pages of the current
    // configuration.
    if (pair_.set())
        Me_GetUser(pair_.config, pair_.user);
    const E22Pages p = readE22Pages();
    storeE22Pages(*Configs->Item(current_), p);
    shownE22_ = p;
}

bool frmKonfigE22::pagesEdited() const
{
    // User-page edits count only when those pages belong to the current configuration.
    return filled_ &&
        (valuesDiffer(readE22Pages(), shownE22_) ||
         (pair_.set() && pair_.config == current_ && valuesDiffer(readUserPages(), shownUser_)));
}

void frmKonfigE22::refillChanged(bool keep)
{
    // The values on screen and their snapshots are taken before the refresh, which replaces the
    // pages' contents.
    const E22Pages now = readE22Pages(), shown = shownE22_;
    const UserPages nowUser = readUserPages(), shownUser = shownUser_;
    const UserPagePair pair = pair_;
    endStale();
    mnuViewRefresh_Click();
    if (!keep)
        return;
    applyE22Pages(keepEdits(shown, now, readE22Pages()));
    // User edits are put back only if the refresh left the same configuration and user on the
    // pages. Otherwise they would land on another user.
    if (pair.set() && pair.config == pair_.config && pair.user == pair_.user)
        applyUserPages(keepEdits(shownUser, nowUser, readUserPages()));
    // The merged values are stored right away, and the snapshots move with them.
    Me_GetKonfig();
    keepConfigs();
}

void frmKonfigE22::editEntry(const QString& key)
{
    // Only the destination list has an entry editor; any other tab key does nothing.
    if (key == QLatin1String("ZIEL"))
        editSelectedRow<mirla::config::frmEintragZiel>(this, Configs->Item(current_), lvListZiel);
}

} // namespace mirla::configeditor
