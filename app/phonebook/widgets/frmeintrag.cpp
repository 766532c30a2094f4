// The entry dialog.
#include "frmeintrag.h"

#include "frmphone.h"

#include "common/language.h"
#include "common/pdb.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/twips.h"
#include "common/writenotice.h"
#include "ctldateiauswahl.h"
#include "phonebook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace mirla::phonebook {

namespace {

namespace twips = mirla::twips;

// The one entry dialog: Instance() creates it when needed, and Release() and the destructor set
// this back to null.
frmEintrag* g_dialog = nullptr;

// The current language's text for id.
QString T(int id) { return modLanguage::GetLangString(id); }

// Every position and size in this file is given in twips and is turned into pixels only here.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), twips::toPixels(width), twips::toPixels(height));
}

// The dialog's inner width when no label is wider than its column; Form_Resize adds shift to it.
constexpr int kInnerWidth = 5430;
// What the user may type into the postcode and number boxes.
constexpr int kPostcodeTyped = 10;
constexpr int kNumberTyped = 30;
// Labels start at 120 and are 1200 wide, so the boxes begin at 1320, right where the label column
// ends, and with kBoxWidth they end at 5310.
constexpr int kBoxLeft = 1320;
constexpr int kBoxWidth = 3990;
// The height of a single-line box; the rows themselves are 300 apart, which leaves 15 between
// them.
constexpr int kLineHeight = 285;
constexpr int kDescriptionHeight = 1065;
// A number row with its dial button puts the box at 1320 + 315 + 50 = 1685 and makes it 3990 - 365
// = 3625 wide, so it ends at 5310 like the other boxes.
constexpr int kDialWidth = 315;

// The dial buttons' picture: a green telephone.
QIcon dialIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = p.font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(QColor(0x10, 0x80, 0x10));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("\u260E"));
    return QIcon(pm);
}

// The entry of the key, none when it is gone or marked deleted, so typed
// values are never written into a deleted record.
std::unique_ptr<clsEintrag> liveEntry(const std::shared_ptr<clsPhonebook>& book, double key)
{
    // A key of 0 stands for no entry here, so nothing is looked up in the book for it.
    if (!book || key == 0)
        return nullptr;
    return book->LiveEntryByKey(key);
}

// Fills a box whose typing is limited. The limit is for typing only: a
// stored value that is longer (numbers arrive longer by import, the old text
// book, a prefix or the telephone) is shown and kept whole, and the box then
// takes no more than that.
void fillLimited(QLineEdit* box, const QString& stored, int typed)
{
    // A stored number of 35 characters makes the box's limit 35, while an empty value leaves the
    // typing limit of 30.
    box->setMaxLength(std::max(typed, static_cast<int>(stored.size())));
    box->setText(stored);
}

} // namespace

// Creates the dialog on the first call and returns the same one until Release().
frmEintrag* frmEintrag::Instance()
{
    if (!g_dialog)
        g_dialog = new frmEintrag;
    return g_dialog;
}

// Returns the dialog only when it already exists, and never creates one.
frmEintrag* frmEintrag::Existing() { return g_dialog; }

void frmEintrag::Release()
{
    delete g_dialog;
    g_dialog = nullptr;
}

// Clears the environment's pointer and the global only when they point to this dialog, so that
// neither is left pointing to a deleted one.
frmEintrag::~frmEintrag()
{
    if (Phonebook::Env().entryDialog == this)
        Phonebook::Env().entryDialog = nullptr;
    if (g_dialog == this)
        g_dialog = nullptr;
}

// Creates every child and connects the buttons, but sets no texts and places nothing: Form_Load
// sets the texts and Form_Resize sets the geometry. The dialog is modeless.
frmEintrag::frmEintrag()
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEintrag"));
    setModal(false);
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto line = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDragEnabled(true);
        return e;
    };
    lblName_ = label("lblName");
    lblAdresse_ = label("lblAdresse");
    lblPLZOrt_ = label("lblPLZOrt");
    lblNummer_ = label("lblNummer");
    lblNummer2_ = label("lblNummer2");
    lblNummer3_ = label("lblNummer3");
    lblDescription_ = label("lblDescription");
    lblAnsage_ = label("lblAnsage");
    txtName_ = line("txtName");
    txtAdresse_ = line("txtAdresse");
    txtPLZ_ = line("txtPLZ");
    txtPLZ_->setMaxLength(kPostcodeTyped);
    txtOrt_ = line("txtOrt");
    const char* numberNames[] = {"txtNummer", "txtNummer2", "txtNummer3"};
    // Three number boxes, each with its own dial button; the index given to cmdDial_Click counts
    // from 1.
    for (int i = 0; i < 3; ++i) {
        txtNummer_[static_cast<std::size_t>(i)] = line(numberNames[i]);
        txtNummer_[static_cast<std::size_t>(i)]->setMaxLength(kNumberTyped);
        auto* dial = new QToolButton(this);
        dial->setObjectName(QStringLiteral("cmdDial_%1").arg(i + 1));
        dial->setText(QString());
        dial->setIcon(dialIcon());
        dial->setAutoRaise(false);
        cmdDial_[static_cast<std::size_t>(i)] = dial;
        connect(dial, &QToolButton::clicked, this, [this, i] { cmdDial_Click(i + 1); });
    }
    txtDescription_ = new QPlainTextEdit(this);
    txtDescription_->setObjectName(QStringLiteral("txtDescription"));
    // Tab moves the focus on instead of putting a tab into the description.
    txtDescription_->setTabChangesFocus(true);
    ctlAnsage_ = new ctlDateiAuswahl(this);
    ctlAnsage_->setObjectName(QStringLiteral("ctlAnsage"));
    cmdHelp_ = new QPushButton(this);
    cmdHelp_->setObjectName(QStringLiteral("cmdHelp"));
    cmdCancel_ = new QPushButton(this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdOK_ = new QPushButton(this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    // Enter in any box presses OK.
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp_, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
}

// Sets the language texts and sets up the announcement picker, whose default folder comes from the
// call handling service and stays empty when there is none. loaded_ stays true until Form_Unload,
// so the next Prepare after an unload runs this again.
void frmEintrag::Form_Load()
{
    loaded_ = true;
    setWindowIcon(QApplication::windowIcon());
    lblName_->setText(T(971));
    lblAdresse_->setText(T(973));
    lblPLZOrt_->setText(T(983));
    lblNummer_->setText(T(972));
    lblNummer2_->setText(T(972) + QStringLiteral(" 2"));
    lblNummer3_->setText(T(972) + QStringLiteral(" 3"));
    lblDescription_->setText(T(976));
    lblAnsage_->setText(QStringLiteral("AB Ansage"));
    cmdHelp_->setText(T(3));
    cmdCancel_->setText(T(2));
    cmdOK_->setText(T(1));
    setWindowTitle(T(981));

    QString soundFolder;
    if (auto* calls = mirla::Services().callHandling)
        soundFolder = calls->defaultSoundPath();
    ctlAnsage_->SetDefaultPath(soundFolder);
    ctlAnsage_->SetDialogFileSelect(QStringLiteral("Sound Dateien (*.wav)|*.wav"));
    ctlAnsage_->SetDialogHeader(QStringLiteral("Ansage auswählen ..."));
    ctlAnsage_->SetOnlyFolders(false);
    ctlAnsage_->SetShowPlayButton(true);
    ctlAnsage_->SetEnabled(true);
    lblAnsage_->show();
    ctlAnsage_->show();
    // The placement depends on how wide the labels are, so it runs only after their texts have
    // been set.
    Form_Resize();
    if (isVisible())
        txtName_->setFocus();
}

// Fills the dialog through Prepare and shows it only when that succeeds. Only a dialog that is not
// yet shown is centred over the active window, so one already open keeps its place.
void frmEintrag::SetEintrag(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                            EntryListView* XListView, int IsNewEntry)
{
    if (!Prepare(std::move(XBook), dblEntryKey, Xitem, XListView, IsNewEntry))
        return;
    QWidget* owner = QApplication::activeWindow();
    if (!isVisible() && owner && owner != this) {
        const QPoint c = owner->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    show();
    raise();
    activateWindow();
    txtName_->setFocus();
}

// Returns false, after unloading and hiding the dialog, when an existing entry cannot be found.
// Otherwise it fills every box, the kept values, the title and the layout for the book given.
bool frmEintrag::Prepare(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                         EntryListView* XListView, int IsNewEntry)
{
    if (!loaded_)
        Form_Load();
    book_ = std::move(XBook);
    key_ = dblEntryKey;
    record_ = 0;
    new_ = static_cast<std::int16_t>(IsNewEntry);
    // Only the window's own list is looked up again later; any other list
    // or row is not kept.
    frmPhone* window = frmPhone::Existing();
    PhoneListView* list = window ? window->lvListView() : nullptr;
    // The row is kept only when it is a row of the phone window's list, and the list only when it
    // is that window's list; the generation read below lets liveItem() and liveList() notice when
    // that list was rebuilt in the meantime.
    hadItem_ = Xitem != nullptr && list != nullptr && dynamic_cast<PhoneListItem*>(Xitem) != nullptr;
    hadList_ = XListView != nullptr && list != nullptr && XListView == static_cast<EntryListView*>(list);
    listGeneration_ = list ? list->generation() : 0;

    if (new_ != 0) {
        for (QLineEdit* e : {txtName_, txtAdresse_, txtOrt_})
            e->clear();
        fillLimited(txtPLZ_, {}, kPostcodeTyped);
        for (QLineEdit* e : txtNummer_)
            fillLimited(e, {}, kNumberTyped);
        txtDescription_->clear();
        ctlAnsage_->SetText(QString());
        for (auto& k : kept_)
            k.clear();
        setWindowTitle(T(980));
    } else {
        std::unique_ptr<clsEintrag> entry;
        // Any exception thrown during the lookup counts as an entry that was not found.
        try {
            // The row's own entry, where one is given: its key may be
            // shared with another record.
            if (Xitem && Xitem->tag() == key_)
                entry = book_->EntryOfRow(clsPhonebook::RowOf(*Xitem));
            if (!entry)
                entry = liveEntry(book_, key_);
        } catch (...) { }
        if (!entry) {
            Form_Unload();
            hide();
            return false;
        }
        txtName_->setText(entry->Name());
        txtAdresse_->setText(entry->Adresse());
        fillLimited(txtPLZ_, entry->PLZ(), kPostcodeTyped);
        txtOrt_->setText(entry->Ort());
        fillLimited(txtNummer_[0], entry->Number(), kNumberTyped);
        fillLimited(txtNummer_[1], entry->Number2(), kNumberTyped);
        fillLimited(txtNummer_[2], entry->Number3(), kNumberTyped);
        QString description = entry->Description();
        // A "|" in the stored description is shown as a line break; readings() gives the line
        // breaks back as CR LF.
        txtDescription_->setPlainText(description.replace(QLatin1Char('|'), QLatin1Char('\n')));
        ctlAnsage_->SetFilePath(entry->Ansage());
        // The entry's identity and record number single out this very record again in cmdOK_Click
        // and liveItem(), even when another record shares its key.
        entryRead_ = entry->Identity();
        record_ = entry->RecordNr;
        const QStringList stored = entry->XColGet();
        const QStringList shown = readings();
        // Each of the nine fields keeps its stored value together with what the boxes show right
        // after filling, in the order of readings(); cmdOK_Click passes each field's current
        // reading through value() to get the value it writes.
        for (std::size_t i = 0; i < kept_.size(); ++i)
            kept_[i].fill(stored.value(static_cast<qsizetype>(i)), shown.value(static_cast<qsizetype>(i)));
        setWindowTitle(T(981));
    }
    applyLayout();
    Form_Resize();
    return true;
}

// A book with IsMacroPhb set shows only the name and one number box labelled "Macro". A book with
// IsZadadPhb set hides numbers 2 and 3 and the dial buttons, and shows address and description
// only when PhoneType is 2. Every other book shows all the rows. The announcement row shows only
// when IsNormalHardDiskBook() returns -1. Each case also picks its help topic.
void frmEintrag::applyLayout()
{
    if (!book_)
        return;
    bool address = true, description = true, numbers23 = true, dial = true;
    QString numberLabel = T(972);
    if (book_->IsMacroPhb == 1) {
        address = description = numbers23 = dial = false;
        numberLabel = QStringLiteral("Macro");
        helpTopic_ = 151;
    } else if (book_->IsZadadPhb == 1) {
        const bool model40 = Settings().PhoneType == 2;
        address = description = model40;
        numbers23 = dial = false;
        helpTopic_ = 30;
    } else {
        helpTopic_ = 29;
    }
    lblNummer_->setText(numberLabel);
    for (QWidget* w : std::initializer_list<QWidget*>{lblAdresse_, txtAdresse_, lblPLZOrt_, txtPLZ_, txtOrt_})
        w->setVisible(address);
    for (QWidget* w : std::initializer_list<QWidget*>{lblDescription_, txtDescription_})
        w->setVisible(description);
    for (QWidget* w : std::initializer_list<QWidget*>{lblNummer2_, txtNummer_[1], lblNummer3_, txtNummer_[2]})
        w->setVisible(numbers23);
    for (QToolButton* b : cmdDial_)
        b->setVisible(dial);
    const bool announcement = book_->IsNormalHardDiskBook() == -1;
    lblAnsage_->setVisible(announcement);
    ctlAnsage_->setVisible(announcement);
}

void frmEintrag::Form_Resize()
{
    // The dial buttons of a book with IsZadadPhb set are hidden here as well, so no resize ever
    // places them.
    if (book_ && book_->IsZadadPhb == 1)
        for (QToolButton* b : cmdDial_)
            b->setVisible(false);
    // Rows stack from the top: a single-line row takes 300, the description
    // its box's height; end is the bottom of the last box placed.
    // A language whose labels are wider than their column moves everything
    // right of the labels over, keeping the rows and their spacing.
    int widest = 0;
    for (QLabel* l :
         {lblName_, lblAdresse_, lblPLZOrt_, lblNummer_, lblNummer2_, lblNummer3_, lblDescription_, lblAnsage_})
        widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()) + 4);
    // With a widest label that needs 1500 twips the shift is 300: every box and button right of
    // the labels moves 300 to the right and the dialog grows to 5730.
    const int shift = std::max(0, twips::fromPixels(widest) - 1200);
    auto right = [&](QWidget* w, int left, int top, int width, int height) {
        place(w, left + shift, top, width, height);
    };
    int next = 120;
    int end = 120;
    // Places a label at the next free top and returns that top. A row of one line moves next on by
    // 300, a taller box by its own height; end is the bottom of the box, so a description at top T
    // gives next = end = T + 1065.
    auto row = [&](QLabel* label, int boxHeight) {
        const int top = next;
        place(label, 120, top, 1200 + shift, kLineHeight);
        next = top + (boxHeight > kLineHeight ? boxHeight : 300);
        end = top + boxHeight;
        return top;
    };
    int top = row(lblName_, kLineHeight);
    right(txtName_, kBoxLeft, top, kBoxWidth, kLineHeight);
    // isHidden() tells whether applyLayout hid the row even before the dialog is shown, when
    // isVisible() would still be false for every box.
    if (!txtAdresse_->isHidden()) {
        top = row(lblAdresse_, kLineHeight);
        right(txtAdresse_, kBoxLeft, top, kBoxWidth, kLineHeight);
    }
    if (!txtPLZ_->isHidden()) {
        top = row(lblPLZOrt_, kLineHeight);
        right(txtPLZ_, kBoxLeft, top, 780, kLineHeight);
        // The postcode box is 780 wide, and the city box starts 30 after it at 2130; its 3180
        // twips end at 5310 like the full boxes.
        right(txtOrt_, 2130, top, 3180, kLineHeight);
    }
    for (int i = 0; i < 3; ++i) {
        QLabel* label = i == 0 ? lblNummer_ : (i == 1 ? lblNummer2_ : lblNummer3_);
        QLineEdit* box = txtNummer_[static_cast<std::size_t>(i)];
        QToolButton* dial = cmdDial_[static_cast<std::size_t>(i)];
        if (box->isHidden())
            continue;
        top = row(label, kLineHeight);
        if (!dial->isHidden()) {
            right(dial, kBoxLeft, top, kDialWidth, kLineHeight);
            right(box, kBoxLeft + kDialWidth + 50, top, kBoxWidth - (kDialWidth + 50), kLineHeight);
        } else {
            right(box, kBoxLeft, top, kBoxWidth, kLineHeight);
        }
    }
    if (!txtDescription_->isHidden()) {
        top = row(lblDescription_, kDescriptionHeight);
        right(txtDescription_, kBoxLeft, top, kBoxWidth, kDescriptionHeight);
    }
    if (!ctlAnsage_->isHidden()) {
        // The announcement row starts 30 below the last box; its label sits 15 lower so that it
        // lines up with the 315-high picker.
        top = end + 30;
        place(lblAnsage_, 120, top + 15, 1200 + shift, kLineHeight);
        right(ctlAnsage_, 1260, top, 4035, 315);
        end = top + 315;
    }
    // The buttons sit 200 below the last row, and the dialog ends 100 below their 375-high faces.
    const int buttons = end + 200;
    place(cmdHelp_, 120, buttons, 1095, 375);
    right(cmdCancel_, 3060, buttons, 1095, 375);
    right(cmdOK_, 4215, buttons, 1095, 375);
    setFixedSize(twips::toPixels(kInnerWidth + shift), twips::toPixels(buttons + 375 + 100));
}

// Gives the window's current row for the entry only when the dialog was opened from that window's
// list and the list has not been rebuilt since. The row is looked up again by key and record
// number, so an old row is never handed out.
EntryListItem* frmEintrag::liveItem() const
{
    if (!hadItem_)
        return nullptr;
    frmPhone* window = frmPhone::Existing();
    if (!window || !window->loaded() || window->lvListView()->generation() != listGeneration_)
        return nullptr;
    return window->lvListView()->row(window->lvListView()->indexOfKey(key_, record_));
}

EntryListView* frmEintrag::liveList() const
{
    if (!hadList_)
        return nullptr;
    frmPhone* window = frmPhone::Existing();
    if (!window || !window->loaded() || window->lvListView()->generation() != listGeneration_)
        return nullptr;
    return window->lvListView();
}

// Name and number are required. An entry still found by key, identity and record is changed in
// place. When its key now holds another entry, the user is told, the window is refreshed and the
// dialog stays open. Otherwise the values are added, after a check for an entry with the same name
// (in a book with IsZadadPhb set) or the same number (in any other book). The dialog closes only
// after a write that succeeded.
void frmEintrag::cmdOK_Click()
{
    if (!book_)
        return;
    const QStringList now = readings();
    QStringList values;
    for (std::size_t i = 0; i < kept_.size(); ++i)
        values << kept_[i].value(now.value(static_cast<qsizetype>(i)));
    const QString& name = values.at(0);
    // values follows readings(): name, address, postcode, city, description, number, number 2,
    // number 3, announcement; index 5 is therefore the first number.
    const QString& number = values.at(5);
    if (name.isEmpty() || number.isEmpty()) {
        mirla::prompt().message(T(984), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, this);
        return;
    }
    const bool phoneBook = book_->IsZadadPhb == 1;
    std::unique_ptr<clsEintrag> entry;
    if (new_ == 0 && key_ != 0) {
        entry = book_->EntryOfRow({key_, entryRead_, record_});
        if (!entry && book_->FindLiveKey(key_)) {
            // Its key holds another entry now: the typed values stay here,
            // and nothing is written over that entry.
            clsPhonebook::TellRowsGone(this);
            if (frmPhone* window = frmPhone::Existing())
                window->mnuViewRefresh_Click();
            return;
        }
    }
    if (!entry) {
        // False when the book refused the entry: that is told here, the
        // dialog stays open with the values and the list gets no row (the
        // last key would name the entry stored before).
        auto add = [&] {
            // XColAdd returns -1 for an entry it stored; any other result counts as refused.
            int written = 0;
            {
                mirla::writenotice::CallerTells tells;
                written = book_->XColAdd(values);
            }
            if (written != -1) {
                tellRefused();
                return false;
            }
            // The new row goes into the window's list only while that list is still the one the
            // dialog was opened from, and only when the book gives a new key other than 0.
            if (EntryListView* list = liveList()) {
                const double key = book_->NewKey();
                if (key != 0)
                    if (auto added = book_->clsEintragByIndexKey(key))
                        added->AddEintrag(list, -1);
            }
            return true;
        };
        std::unique_ptr<clsEintrag> same =
            phoneBook ? book_->clsEintragByName(name) : book_->clsEintragByNumber(number);
        if (!same) {
            if (!add())
                return;
        } else {
            // Yes changes the entry that has the same name or number, No adds another entry beside
            // it, and Cancel leaves the dialog open with the values.
            const auto answer = mirla::prompt().message(T(phoneBook ? 1195 : 1193), mirla::PromptButtons::YesNoCancel,
                                                        mirla::PromptIcon::Question, {}, this);
            if (answer == mirla::PromptResult::Cancel)
                return;
            if (answer == mirla::PromptResult::No) {
                // A book with IsZadadPhb set takes no second entry of the same name, so No keeps
                // the dialog open there.
                if (phoneBook || !add())
                    return;
            } else if (!changed(*same, values)) {
                return;
            }
        }
    } else {
        // In a book with IsZadadPhb set, renaming an entry to a name that another entry already
        // has is refused, and the dialog stays open.
        if (phoneBook && name != entry->Name() && book_->clsEintragByName(name)) {
            mirla::prompt().message(T(1196), mirla::PromptButtons::Ok, mirla::PromptIcon::Question, {}, this);
            return;
        }
        if (!changed(*entry, values))
            return;
    }
    Form_Unload();
    hide();
}

// Writes the values over the entry. A nonzero code from XColChange is logged with the table's
// error text, the user is told, and false keeps the dialog open. A change that succeeded also
// updates the window's row, while that row is still live.
bool frmEintrag::changed(clsEintrag& entry, const QStringList& values)
{
    // The row shows the entry as the table holds it: a change the book
    // refused is told here, and the dialog stays open with the values.
    const std::int32_t code = entry.XColChange(values);
    if (code != 0) {
        {
            const mirla::writenotice::CallerTells tells; // logged only: the box below tells it
            mirla::writenotice::WriteFailed(book_->TablePath(),
                                            QStringLiteral("frmEintrag cmdOK_Click: change of ") + book_->TablePath() +
                                                QStringLiteral(" failed: ") + mirla::pdb::ErrorText(code));
        }
        tellRefused();
        return false;
    }
    if (EntryListItem* item = liveItem())
        entry.AktualizeEntry(item);
    return true;
}

// A critical box with the write notice's text for this book's table.
void frmEintrag::tellRefused()
{
    mirla::prompt().message(mirla::writenotice::Text(book_->TablePath()), mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Critical, {}, this);
}

// Gives the nine fields in the order that kept_ and XColAdd use. A relative announcement path is
// made absolute against the picker's default folder, when there is one, and the description's line
// breaks become CR LF.
QStringList frmEintrag::readings() const
{
    QString announcement = ctlAnsage_->Text();
    if (!announcement.isEmpty() && QDir::isRelativePath(announcement) && !ctlAnsage_->DefaultPath().isEmpty())
        announcement = QDir(ctlAnsage_->DefaultPath()).absoluteFilePath(announcement);
    QString description = txtDescription_->toPlainText();
    description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return {txtName_->text(),      txtAdresse_->text(),   txtPLZ_->text(),       txtOrt_->text(), description,
            txtNummer_[0]->text(), txtNummer_[1]->text(), txtNummer_[2]->text(), announcement};
}

// Escape (through reject()) and the close button (through closeEvent) take this same unload as
// Cancel does.
void frmEintrag::cmdCancel_Click()
{
    Form_Unload();
    hide();
}

void frmEintrag::cmdHelp_Click() { modLanguage::ShowHelpContext(this, helpTopic_); }

// index counts from 1, as the dial buttons pass it. The box's text is dialled only when the call
// handling service is there, and the focus then goes back to the box.
void frmEintrag::cmdDial_Click(int index)
{
    QLineEdit* box = txtNummer(index);
    if (auto* calls = mirla::Services().callHandling)
        calls->dial(box->text());
    box->setFocus();
}

// Drops the book and forgets the list ties, and clearing loaded_ makes the next Prepare run
// Form_Load again.
void frmEintrag::Form_Unload()
{
    book_.reset();
    hadItem_ = hadList_ = false;
    loaded_ = false;
}

void frmEintrag::reject() { cmdCancel_Click(); }

void frmEintrag::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    e->accept();
}

} // namespace mirla::phonebook
