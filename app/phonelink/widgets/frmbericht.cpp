/*
 * Builds and runs a five-page wizard that compares phonebook 1 with the telephone mirror, shows
 * the resulting adds, deletes and updates in three tree lists, and on Finish hands them to the
 * link's save. Wizard_Now creates the form, calls Form_Load, then runs the event loop until Result
 * leaves 0. The buttons move Page, and ShowPage slides the matching panel into view. Leaving page
 * 0 opens the source books and runs AnalyseAll or AnalyseChanges; both fill fresh temporary books
 * through makeBooks, copied, prepared and showBooks. Form_Unload stores the check box choice,
 * clears the lists and releases the books; EndWizard finds the running form through g_running.
 */
#include "frmbericht.h"

#include "treeentrylist.h"

#include <phonelink/zadad30.h>

#include <eintrag.h>
#include <phonebook.h>
#include <phonebooks.h>

#include <common/inifile.h>
#include <common/language.h>
#include <common/log.h>
#include <widgets/nestedloops.h>
#include <common/numbers.h>
#include <common/pdb.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <common/twips.h>
#include <common/writenotice.h>
#include <common/widgets/captionfit.h>
#include <common/widgets/windowhelpers.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <array>

#include <cmath>

namespace mirla::phonelink {

namespace {

using mirla::twips::toPixels;

QString lang(int id) { return modLanguage::GetLangString(id); }

// Every trace line goes to debug.txt; the text is read as Latin-1.
void trace(const char* text) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), QString::fromLatin1(text)); }

// Each edge value is converted from twips on its own, so the width and height are rounded
// separately from the position.
QRect twipRect(int x, int y, int w, int h) { return QRect(toPixels(x), toPixels(y), toPixels(w), toPixels(h)); }

// Twip x of the visible page panel: the picture strip is 1995 twips wide, so 2040 leaves a 45-twip
// gap.
constexpr int kPageX = 2040;
// Hidden pages are parked this far left instead of being hidden; ShowPage only moves them.
constexpr int kOutOfSight = -20000;

// The wizard's picture: a phonebook whose entries flow into a telephone,
// drawn in the strip's own colours.
QPixmap wizardPicture(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(QColor(0x00, 0x80, 0x80));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is a fraction of the size, so the picture scales with whatever size
    // Image1 has when Form_Load draws it.
    const qreal w = size.width(), h = size.height();
    // The book.
    const QRectF book(w * 0.18, h * 0.12, w * 0.5, h * 0.34);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xf0, 0xe6, 0xc8));
    p.drawRoundedRect(book, 3, 3);
    p.setBrush(QColor(0x80, 0x20, 0x20));
    p.drawRect(QRectF(book.left(), book.top(), w * 0.07, book.height()));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    // i runs 1..4, giving four ruled lines at fifths of the book's height and none on its top or
    // bottom edge.
    for (int i = 1; i <= 4; ++i) {
        const qreal y = book.top() + book.height() * i / 5.0;
        p.drawLine(QPointF(book.left() + w * 0.12, y), QPointF(book.right() - w * 0.05, y));
    }
    // The arrow into the telephone.
    p.setPen(QPen(Qt::white, 3));
    // The arrow runs from 4% of the height below the book down to 60% of the height; its head is
    // an open V whose tip lies 2% below that end.
    const QPointF from(w * 0.45, book.bottom() + h * 0.04), to(w * 0.45, h * 0.6);
    p.drawLine(from, to);
    QPainterPath head;
    head.moveTo(to + QPointF(-w * 0.07, -h * 0.03));
    head.lineTo(to + QPointF(0, h * 0.02));
    head.lineTo(to + QPointF(w * 0.07, -h * 0.03));
    p.drawPath(head);
    // The telephone.
    const QRectF body(w * 0.15, h * 0.64, w * 0.7, h * 0.24);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRoundedRect(body, 6, 6);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    // Handset bar, wider than the body by 3% of the width on each side and starting 5% of the
    // height above it.
    p.drawRoundedRect(QRectF(body.left() - w * 0.03, body.top() - h * 0.05, body.width() + w * 0.06, h * 0.06), 4, 4);
    p.setBrush(Qt::white);
    // A 3 by 3 keypad: columns step 12% of the width and rows 6% of the height.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(
                QRectF(body.left() + w * (0.2 + c * 0.12), body.top() + h * (0.04 + r * 0.06), w * 0.07, h * 0.035));
    return pm;
}

// Keeps entry order; an empty vector gives an empty list, which copied treats as nothing to copy.
QList<double> keysOf(const std::vector<std::unique_ptr<clsEintrag>>& entries)
{
    QList<double> keys;
    for (const auto& e : entries)
        keys << e->Key;
    return keys;
}

} // namespace

// Only builds the widgets, placed absolutely in twips; texts, sizes and contents come from
// Form_Load.
frmBericht::frmBericht(Zadad30& link, QWidget* owner) : QDialog(owner), link_(link)
{
    setObjectName(QStringLiteral("frmBericht"));
    // Title bar and close button only; closing goes through closeEvent, which cancels.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Modeless: Wizard_Now waits in its own event loop instead of exec().
    setModal(false);

    picStrip_ = new QFrame(this);
    picStrip_->setGeometry(twipRect(0, 0, 1995, 3075));
    picStrip_->setAutoFillBackground(true);
    QPalette teal = picStrip_->palette();
    teal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    picStrip_->setPalette(teal);
    Image1 = new QLabel(picStrip_);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(picStrip_->rect());

    // The panel index equals Page; all five start out of sight until ShowPage moves one in.
    for (int i = 0; i < 5; ++i) {
        picDialog_[i] = new QFrame(this);
        picDialog_[i]->setObjectName(QStringLiteral("picDialog_") + QString::number(i));
        picDialog_[i]->setFrameShape(QFrame::NoFrame);
        picDialog_[i]->setGeometry(twipRect(kOutOfSight, 0, 3735, 3075));
    }
    // The page widgets below are placed in pixels inside a panel, with a 4-pixel margin.
    const int pageW = toPixels(3735);
    const int pageH = toPixels(3075);
    auto label = [&](QWidget* parent, const char* name, int height) {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(4, 4, pageW - 8, height);
        return l;
    };
    // A list fills its panel from top to 2 pixels above the bottom, e.g. top 38 gives a height of
    // pageH - 40.
    auto list = [&](QWidget* parent, const char* name, int top) {
        auto* t = new QTreeWidget(parent);
        t->setObjectName(QString::fromLatin1(name));
        t->setRootIsDecorated(false);
        t->setAlternatingRowColors(false);
        t->setSelectionMode(QAbstractItemView::ExtendedSelection);
        t->setGeometry(4, top, pageW - 8, pageH - top - 2);
        return t;
    };

    // Page 0 holds the greeting, the whole-book box and the analysis bar, which sits 22 pixels
    // above the panel bottom; placeFirstPage later moves the box to fit the texts.
    lblSeite1 = label(picDialog_[0], "lblSeite1", 112);
    chkSaveAll = new QCheckBox(picDialog_[0]);
    chkSaveAll->setObjectName(QStringLiteral("chkSaveAll"));
    chkSaveAll->setGeometry(4, 120, pageW - 8, 56);
    ProgressBar1 = new QProgressBar(picDialog_[0]);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(4, pageH - 22, pageW - 8, 16);

    // Pages 1 to 3 hold the add, delete and update lists, which show AddBook, DelBook and
    // UpdateBook.
    lblSeite2 = label(picDialog_[1], "lblSeite2", 30);
    lvListViewAdd = list(picDialog_[1], "lvListViewAdd", 38);
    lblSeite3 = label(picDialog_[2], "lblSeite3", 30);
    lvListViewDel = list(picDialog_[2], "lvListViewDel", 38);
    lblSeite3_2 = label(picDialog_[3], "lblSeite3_2", 30);
    lvListViewupdate = list(picDialog_[3], "lvListViewupdate", 38);

    // Page 4 holds the closing text and ProgressBar2, which the save advances.
    lblSeite4 = label(picDialog_[4], "lblSeite4", 60);
    ProgressBar2 = new QProgressBar(picDialog_[4]);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setTextVisible(false);
    ProgressBar2->setGeometry(4, 72, pageW - 8, 16);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Separator at 3120 twips, just above the button row at 3180, across the full 5910-twip width.
    line->setGeometry(0, toPixels(3120) - 1, toPixels(5910), 3);

    // Buttons are 1200 by 375 twips, 1260 twips apart; autoDefault is off so only ShowPage chooses
    // the default button.
    auto button = [&](const char* name, int x) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromUtf8(name));
        b->setGeometry(twipRect(x, 3180, 1200, 375));
        b->setAutoDefault(false);
        return b;
    };
    cmdCancel = button("cmdCancel", 780);
    cmdZurück = button("cmdZurück", 2040);
    cmdWeiter = button("cmdWeiter", 3300);
    cmdFertig = button("cmdFertig", 4560);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdZurück, &QPushButton::clicked, this, [this] { cmdZurück_Click(); });
    connect(cmdWeiter, &QPushButton::clicked, this, [this] { cmdWeiter_Click(); });
    connect(cmdFertig, &QPushButton::clicked, this, [this] { cmdFertig_Click(); });

    // Each analysis fills these through DisplayInList; Form_Unload clears them before the books
    // go.
    addList_ = std::make_unique<TreeEntryList>(lvListViewAdd);
    delList_ = std::make_unique<TreeEntryList>(lvListViewDel);
    updateList_ = std::make_unique<TreeEntryList>(lvListViewupdate);
}

// Form_Unload is guarded by unloaded_, so a form that EndWizard already unloaded is not unloaded
// twice.
frmBericht::~frmBericht()
{
    if (!unloaded_)
        Form_Unload();
}

namespace {
// The wizard Wizard_Now runs, for EndWizard.
QPointer<frmBericht> g_running;
} // namespace

bool frmBericht::Wizard_Now(Zadad30& link, QWidget* owner)
{
    trace("frmBericht: Wizard_Now begin");
    // Held as a QPointer so the loop sees null if the form is destroyed by someone else while
    // events run.
    QPointer<frmBericht> form = new frmBericht(link, owner);
    // Closing only sets Result through closeEvent; the form is deleted here, after the loop.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Form_Load();
    form->Result = 0;
    // g_running is a QPointer too, so it turns null once the form is deleted.
    g_running = form;
    // The program's end ends the wizard as Cancel does.
    const mirla::LoopEnd end([] { frmBericht::EndWizard(); });
    // WaitForMoreEvents blocks between events, so the loop does not spin; Result changes through
    // Finish, Cancel, closeEvent, reject, EndWizard or a failed openBooks.
    while (form && form->Result == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    trace("frmBericht: Wizard_Now end");
    // A form destroyed elsewhere counts as not finished and is not deleted again.
    if (!form)
        return false;
    // Only cmdFertig_Click sets Result to 1, whether or not its save succeeded.
    const bool finished = form->Result == 1;
    form->hide();
    // The destructor runs Form_Unload unless EndWizard already did.
    delete form.data();
    return finished;
}

void frmBericht::Form_Load()
{
    trace("frmBericht: Form_Load begin");
    basCommon::SetFormIcon(this);
    // The dialog is 5910 by 3960 twips and cannot be resized.
    setFixedSize(toPixels(5910), toPixels(3960));
    Image1->setPixmap(wizardPicture(Image1->size()));
    // Only the Zadad 40 saves the changes alone, and only while the mirror
    // stands for what the telephone holds.
    wholeForced_ = ::Settings().PhoneType == 2 && link_.mirrorOutOfStep();
    if (::Settings().PhoneType == 2 && !wholeForced_) {
        // A missing key reads as 1, so the box starts ticked.
        const int saveAll =
            mirla::ini::readInt(::Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"), 1);
        chkSaveAll->setChecked(saveAll == 1);
        chkSaveAll->setVisible(true);
    } else {
        // Hidden and ticked here, so only a type-2 phone with its mirror in step can ever run
        // AnalyseChanges.
        chkSaveAll->setChecked(true);
        chkSaveAll->setVisible(false);
    }
    trace("frmBericht: Form_Load Me_Setcoloums");
    SetColumns();
    trace("frmBericht: Form_Load Set_Language");
    // SetLanguage places page 0 and the buttons from the text sizes, so it must follow the widget
    // setup above.
    SetLanguage();
    trace("frmBericht: Form_Load Show");
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        // Puts the dialog's centre on the owner's frame centre, e.g. owner centre (500,400) and
        // size 394 by 264 give a top-left of (304,269).
        move(owner.center() - rect().center());
    }
    show();
    trace("frmBericht: Form_Load Set_AcutualDialogPic");
    // Set after show() so the focus calls in ShowPage reach a visible window.
    Page = 0;
    ShowPage();
    trace("frmBericht: Form_Load End");
}

void frmBericht::SetColumns()
{
    const QString file = ::Settings().SettingsFile;
    // Each column pairs a language text for its header with the ini key of its stored width in
    // section Nummern_Namen.
    static const struct {
        int text;
        const char* key;
    } columns[] = {{971, "S_Name"}, {972, "S_Nummer"}, {973, "S_Adress"},
                   {974, "S_PLZ"},  {975, "S_Ort"},    {976, "S_Beschr"}};
    for (QTreeWidget* tree : {lvListViewAdd, lvListViewDel, lvListViewupdate}) {
        // Resetting to 0 first drops any earlier columns before the six are made.
        tree->setColumnCount(0);
        tree->setColumnCount(6);
        QStringList headers;
        for (const auto& c : columns)
            headers << lang(c.text);
        tree->setHeaderLabels(headers);
        for (int i = 0; i < 6; ++i) {
            const int stored =
                mirla::ini::readInt(file, QStringLiteral("Nummern_Namen"), QString::fromLatin1(columns[i].key), -1);
            // -1 means no stored width; all three trees read the same keys, so fitColumn_ holds
            // the same flags for each.
            fitColumn_[static_cast<std::size_t>(i)] = stored == -1;
            // Stored widths are in twips; a missing one starts at 900 twips before it is fitted.
            tree->setColumnWidth(i, toPixels(stored == -1 ? 900 : stored));
            if (stored == -1)
                mirla::captions::FitColumnToTitle(tree, i);
            // The number column, column 1, is also fitted to a number's width.
            if (stored == -1 && i == 1)
                mirla::captions::FitColumnToNumber(tree, i);
        }
    }
}

void frmBericht::SetLanguage()
{
    setWindowTitle(lang(3650));
    cmdWeiter->setText(lang(8));
    cmdZurück->setText(lang(9));
    cmdFertig->setText(lang(10));
    cmdCancel->setText(lang(2));
    lblSeite1->setText(lang(3651));
    QString caption;
    // Type 2 gets a longer caption; other types outside the listed cases leave caption null and
    // the box keeps its old text.
    switch (::Settings().PhoneType) {
    case 0:
    case 1:
    case 4:
        caption = lang(3657);
        break;
    case 2:
        caption = lang(3657) + QLatin1Char(' ') + lang(3658);
        break;
    default:
        break;
    }
    if (!caption.isNull()) {
        mirla::captions::SetWrappedText(chkSaveAll, caption);
        chkSaveAll->setToolTip(caption);
    }
    // Runs after lblSeite1 gets its text, because placement uses the label's wrapped height.
    placeFirstPage();
    lblSeite2->setText(lang(3653));
    lblSeite3->setText(lang(3652));
    lblSeite3_2->setText(lang(3655));
    lblSeite4->setText(lang(3654));
    // Runs after all four button texts are set, since their widths depend on them.
    placeButtons();
}

void frmBericht::placeButtons()
{
    // The row keeps its right edge and its gaps; where a language's words
    // need wider buttons, all four grow alike into the room at the left.
    const std::array<QPushButton*, 4> row{cmdCancel, cmdZurück, cmdWeiter, cmdFertig};
    // Starts from the 1200-twip design width and grows to the widest caption's need.
    int width = toPixels(1200);
    for (const QPushButton* b : row)
        width = std::max(width, mirla::captions::NeededButtonWidth(b));
    const int gap = toPixels(60);
    // Finish's original right edge, 5760 twips, stays fixed.
    const int right = toPixels(4560 + 1200);
    // With right 384, gap 4 and width 80 (pixels), left is 52; with width 100, left clamps to 4
    // and the next line shrinks width to (384-4-12)/4 = 92.
    const int left = std::max(gap, right - 4 * width - 3 * gap);
    width = std::min(width, (right - left - 3 * gap) / 4);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i]->setGeometry(left + static_cast<int>(i) * (width + gap), row[i]->y(), width, row[i]->height());
}

void frmBericht::placeFirstPage()
{
    // The check box goes below the greeting as long as the language makes
    // it, and is as high as its caption's lines, above the progress bar.
    const int gap = 4;
    // heightForWidth returns -1 for labels without height-for-width, hence the max with 0.
    const int labelHeight = lblSeite1->heightForWidth(lblSeite1->width());
    lblSeite1->resize(lblSeite1->width(), std::max(labelHeight, 0));
    // bottom() is inclusive, so +1 is the first row below the label; a label bottom of 59 gives
    // top 64.
    const int top = lblSeite1->geometry().bottom() + 1 + gap;
    const int bottom = ProgressBar1->geometry().top() - gap;
    // The height is the box's preferred height, capped at the room above the bar and never
    // negative.
    chkSaveAll->setGeometry(chkSaveAll->x(), top, chkSaveAll->width(),
                            std::max(0, std::min(chkSaveAll->sizeHint().height(), bottom - top)));
}

void frmBericht::ShowPage()
{
    for (int i = 0; i < 5; ++i) {
        QFrame* panel = picDialog_[i];
        const bool current = i == Page;
        // Pages are moved, not hidden; disabling the off-screen ones keeps their widgets out of
        // keyboard focus.
        panel->move(toPixels(current ? kPageX : kOutOfSight), 0);
        panel->setEnabled(current);
    }
    if (Page == 0) {
        cmdZurück->setEnabled(false);
        cmdWeiter->setFocus();
    } else {
        cmdZurück->setEnabled(true);
    }
    // On page 4 Finish replaces Next as the enabled default button; on every other page Finish is
    // disabled.
    if (Page == 4) {
        cmdFertig->setEnabled(true);
        cmdFertig->setDefault(true);
        cmdWeiter->setDefault(false);
        cmdWeiter->setEnabled(false);
        cmdFertig->setFocus();
    } else {
        cmdWeiter->setEnabled(true);
        cmdWeiter->setDefault(true);
        cmdFertig->setDefault(false);
        cmdFertig->setEnabled(false);
    }
}

bool frmBericht::saveAllTicked() const { return chkSaveAll->isChecked(); }

void frmBericht::cmdWeiter_Click()
{
    if (Page >= 4)
        return;
    // The source tables are opened only when leaving page 0, before any temporary book is made.
    if (Page == 0 && !openBooks()) {
        // Nothing to compare with: the wizard ends as Cancel does.
        Result = 2;
        hide();
        return;
    }
    // The page being left decides what runs.
    const std::int16_t old = Page;
    Page = static_cast<std::int16_t>(Page + 1);
    switch (old) {
    case 0: {
        lblSeite2->setText(lang(saveAllTicked() ? 3656 : 3653));
        // The analysis runs to its end before the new page is shown.
        const bool ready = saveAllTicked() ? AnalyseAll() : AnalyseChanges();
        if (!ready) {
            // Lists that did not reach their tables whole would send a part
            // of the book as the whole: the wizard stays at its start.
            Page = 0;
            ProgressBar1->setValue(0);
        }
        break;
    }
    // With the box ticked only AddBook is filled, so Next from page 1 or 2 jumps to 4: old 1 gives
    // Page 4.
    case 1:
    case 2:
        if (saveAllTicked())
            Page = 4;
        break;
    default:
        break;
    }
    ShowPage();
}

void frmBericht::cmdZurück_Click()
{
    if (Page <= 0)
        return;
    Page = static_cast<std::int16_t>(Page - 1);
    // Mirrors the skip: from 4 with the box ticked, 3 becomes 1; from 3, 2 becomes 1.
    if ((Page == 2 || Page == 3) && saveAllTicked())
        Page = 1;
    ShowPage();
}

// Empty pointers are skipped, so calling this again or before any analysis does nothing.
void frmBericht::releaseBooks()
{
    for (auto* book : {&AddBook, &DelBook, &UpdateBook}) {
        if (*book) {
            (*book)->DBClose();
            (*book)->DeleteDBFiles(0);
            book->reset();
        }
    }
}

// Checks phonebook 1 first, then the mirror, and stops at the first that fails.
bool frmBericht::openBooks()
{
    // Start-up leaves both tables closed until a transfer opens them; the
    // analysis must see what they hold.
    const std::shared_ptr<clsPhonebook> books[] = {Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(1) : nullptr,
                                                   Phonebook::PhoneMirror};
    for (const auto& book : books) {
        // A missing book counts as code -1; its message then names an empty file.
        const std::int32_t code = !book ? -1 : book->OpenIfClosed();
        if (code == 0)
            continue;
        const QString file = book ? book->FileName() : QString();
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("frmBericht: cannot read ") + file);
        mirla::prompt().message(QStringLiteral("Open Database :") + file + QStringLiteral(" failed! ") +
                                    mirla::pdb::ErrorText(code),
                                mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, this);
        return false;
    }
    return true;
}

// Releases the previous set first, so every analysis starts from new, empty tables.
QString frmBericht::makeBooks()
{
    releaseBooks();
    const struct {
        std::shared_ptr<clsPhonebook>* book;
        const char* file;
    } books[] = {{&AddBook, "Add.dbf"}, {&DelBook, "Del.dbf"}, {&UpdateBook, "update.dbf"}};
    QString failed;
    for (const auto& b : books) {
        auto book = std::make_shared<clsPhonebook>();
        book->IsZadadPhb = 1;
        book->FileName(QString::fromLatin1(b.file));
        // Leftover files of the same name are removed before the open, so each table starts empty.
        book->DeleteDBFiles(0);
        // Only the first failing table is kept; every book is stored anyway so releaseBooks cleans
        // it up later.
        if (book->DBOpen(0) != 0 && failed.isEmpty())
            failed = book->TablePath();
        *b.book = book;
    }
    return failed;
}

bool frmBericht::copied(const std::shared_ptr<clsPhonebook>& from, const std::shared_ptr<clsPhonebook>& to,
                        const QList<double>& keys, QString& failed)
{
    // No source or no keys counts as success; once failed is set, nothing more is copied.
    if (!from || keys.isEmpty() || !failed.isEmpty())
        return failed.isEmpty();
    std::int32_t flags = 2;
    QList<double> written;
    from->CopyToBook(to, keys, flags, &written);
    // Success is judged by count: 10 keys with 9 written sets failed to the target's table.
    if (written.size() != keys.size())
        failed = to->TablePath();
    return failed.isEmpty();
}

bool frmBericht::prepared(const QString& failed)
{
    if (failed.isEmpty())
        return true;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("frmBericht: cannot write ") + failed);
    releaseBooks();
    mirla::prompt().message(lang(1338) + QStringLiteral("\r\n") + QDir::toNativeSeparators(failed),
                            mirla::PromptButtons::Ok, mirla::PromptIcon::Critical, {}, this);
    return false;
}

void frmBericht::showBooks()
{
    // The bar continues from the analysis's 85 to 100 over the three fills.
    AddBook->DisplayInList(addList_.get(), 0);
    ProgressBar1->setValue(90);
    DelBook->DisplayInList(delList_.get(), 0);
    ProgressBar1->setValue(95);
    UpdateBook->DisplayInList(updateList_.get(), 0);
    ProgressBar1->setValue(100);
    // Without a stored width a column fits its texts (at least the default):
    // the default cuts most names and numbers to a few letters.
    for (QTreeWidget* tree : {lvListViewAdd, lvListViewDel, lvListViewupdate})
        for (int i = 0; i < 6; ++i)
            if (fitColumn_[static_cast<std::size_t>(i)])
                mirla::captions::FitColumn(tree, i);
}

// Entries are matched by name: a phonebook-1 name missing from the mirror is an add, a present one
// flagged changed is an update, and a mirror name missing from phonebook 1 is a delete.
bool frmBericht::AnalyseChanges()
{
    // The wizard tells a table it cannot write itself, once.
    const mirla::writenotice::CallerTells tells;
    QString failed = makeBooks();
    const auto book1 = Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(1) : nullptr;
    const auto mirror = Phonebook::PhoneMirror;
    std::vector<std::unique_ptr<clsEintrag>> adds, deletes, updates;

    auto pcEntries = entriesOf(book1.get());
    // Held as double so n / pcCount is not integer division; an empty book never enters the loop,
    // so nothing is divided by zero.
    const double pcCount = static_cast<double>(pcEntries.size());
    int n = 0;
    for (auto& e : pcEntries) {
        auto onPhone = mirror ? mirror->clsEintragByName(e->Name()) : nullptr;
        if (!onPhone)
            adds.push_back(std::move(e));
        else if (e->ISChanged() == 1)
            updates.push_back(std::move(e));
        ++n;
        // The first pass takes the bar from 0 to 35, e.g. 2 of 4 entries gives 17.5 before
        // percent.
        ProgressBar1->setValue(percent(n / pcCount * 35));
    }
    auto phoneEntries = entriesOf(mirror.get());
    const double phoneCount = static_cast<double>(phoneEntries.size());
    n = 0;
    for (auto& e : phoneEntries) {
        if (!book1 || !book1->clsEintragByName(e->Name()))
            deletes.push_back(std::move(e));
        ++n;
        // The second pass covers 35 to 70.
        ProgressBar1->setValue(percent(35 + n / phoneCount * 35));
    }

    // Adds and updates are copied from phonebook 1, deletes from the mirror; only failed carries
    // errors forward.
    copied(book1, AddBook, keysOf(adds), failed);
    ProgressBar1->setValue(75);
    copied(mirror, DelBook, keysOf(deletes), failed);
    ProgressBar1->setValue(80);
    copied(book1, UpdateBook, keysOf(updates), failed);
    ProgressBar1->setValue(85);
    if (!prepared(failed))
        return false;
    showBooks();
    return true;
}

// Every phonebook-1 entry goes into AddBook; DelBook and UpdateBook stay empty.
bool frmBericht::AnalyseAll()
{
    const mirla::writenotice::CallerTells tells;
    QString failed = makeBooks();
    const auto book1 = Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(1) : nullptr;
    auto all = entriesOf(book1.get());
    const double count = static_cast<double>(all.size());
    // Only moves the bar, ending at 99: with 3 entries it shows 33, 66, 99.
    for (std::size_t n = 1; n <= all.size(); ++n)
        ProgressBar1->setValue(percent(n / count * 99));
    copied(book1, AddBook, keysOf(all), failed);
    // From here the bar follows the same 75, 80, 85 steps as AnalyseChanges.
    ProgressBar1->setValue(75);
    ProgressBar1->setValue(80);
    ProgressBar1->setValue(85);
    if (!prepared(failed))
        return false;
    showBooks();
    return true;
}

void frmBericht::cmdFertig_Click()
{
    // Finish does nothing while Num_module::TransferIdle() returns false.
    if (!Num_module::TransferIdle())
        return;
    cmdFertig->setEnabled(false);
    cmdCancel->setEnabled(false);
    cmdZurück->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // While set, EndWizard leaves the wizard running so the save can finish.
    saving_ = true;
    bool saved = false;
    {
        // A mirror that refuses an entry is told below, in the wizard.
        const mirla::writenotice::CallerTells tells;
        // Progress goes to ProgressBar2; 1 asks for the whole book, 0 for the three change lists.
        saved = link_.phonebookSave([this](int value) { ProgressBar2->setValue(value); }, DelBook.get(), AddBook.get(),
                                    UpdateBook.get(), saveAllTicked() ? 1 : 0);
    }
    saving_ = false;
    if (saved) {
        // Clearing the change marks keeps the next AnalyseChanges from listing the same updates
        // again.
        if (const auto book1 = Phonebook::Phonebooks ? Phonebook::Phonebooks->Item(1) : nullptr) {
            book1->MarkAllChanged(0);
            book1->Changed(0);
        }
    } else if (!link_.saveFailedAtEnd()) {
        // A save that failed while the program ends is told at the next
        // start: a box now would be closed by the end unread. The telephone
        // answered a save the mirror stopped: its table is named instead.
        if (!link_.mirrorRefused().isEmpty())
            mirla::prompt().message(mirla::writenotice::Text(link_.mirrorRefused()), mirla::PromptButtons::Ok,
                                    mirla::PromptIcon::Critical, {}, this);
        else
            mirla::prompt().message(lang(2003), mirla::PromptButtons::Ok, mirla::PromptIcon::None);
    }
    cmdFertig->setEnabled(true);
    cmdCancel->setEnabled(true);
    cmdZurück->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Set after the buttons come back, so Wizard_Now's loop ends on Finish whatever the save gave.
    Result = 1;
}

// Only sets Result; Wizard_Now's loop then hides and deletes the form.
void frmBericht::cmdCancel_Click() { Result = 2; }

void frmBericht::closeEvent(QCloseEvent* event)
{
    // The window closes but is not deleted, because WA_DeleteOnClose is off.
    Result = 2;
    event->accept();
}

void frmBericht::reject()
{
    // Escape comes here and cancels like the Cancel button.
    Result = 2;
    QDialog::reject();
}

void frmBericht::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // The choice is stored only when the user could make it.
    if (!wholeForced_)
        mirla::ini::writeStringOrLog(QStringLiteral("frmBericht"), ::Settings().SettingsFile, QStringLiteral("Setup"),
                                     QStringLiteral("SaveAll"), QString::number(chkSaveAll->isChecked() ? 1 : 0));
    // The lists point into the books' rows no more once they are gone.
    addList_->clear();
    delList_->clear();
    updateList_->clear();
    // Runs after the lists are cleared, so no list still shows a released book's rows.
    releaseBooks();
}

void frmBericht::EndWizard()
{
    frmBericht* form = g_running.data();
    // Does nothing when no wizard runs or it has already ended.
    if (!form || form->Result != 0)
        return;
    // A save under way runs to its end before the program ends, with the
    // window showing its progress; Finish then ends the wizard.
    if (form->saving_)
        return;
    trace("frmBericht: ended by the shutdown");
    // Hides and unloads but does not delete; Wizard_Now's loop sees 2, deletes the form, and the
    // destructor skips Form_Unload.
    form->Result = 2;
    form->hide();
    form->Form_Unload();
}

void InstallPhonebookWizard(Zadad30& link)
{
    // The lambda keeps a reference to link, so the link must outlive this registration; the owner
    // is whichever window is active when the wizard starts, possibly none.
    link.setWizard([&link] {
        QWidget* owner = QApplication::activeWindow();
        return frmBericht::Wizard_Now(link, owner);
    });
    link.setWizardEnd([] { frmBericht::EndWizard(); });
}

} // namespace mirla::phonelink
