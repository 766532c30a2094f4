/*
 * Implements a non-modal wizard that imports entries from a text file or exports the phonebook
 * list to one, on six pages in a stack: mode, file and format, column mapping, field choice with
 * progress, result count, and export order. Next and Back go through NextPage and PrevPage, which
 * branch on mode_ (0 import, 1 export) and format_. The per-mode Weiter handlers check the input,
 * call ExpImp, and return the current page when something fails. Wizard_Now keeps one wizard at a
 * time in gCurrent and runs a local event loop until finish stores result_. ListClosing copies a
 * closing phonebook list into keptList_ so an export still has rows to write.
 */
#include "frmexp_imp.h"

#include "entrylist.h"
#include "phonebooks.h"

#include "commondialog.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/twips.h"
#include "widgets/nestedloops.h"
#include "widgets/windowhelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirla::phonebook {
namespace {

// The open wizard, if any. Wizard_Now sets and clears it around its loop; Current and ListClosing
// only read it. Being a QPointer, it also turns null if the dialog object is destroyed.
QPointer<frmExp_Imp> gCurrent;

QString lang(int id) { return modLanguage::GetLangString(id); }

const char* kAllFiles = "Alle Dateien (*.*)|*.*";

// An export without any phonebook list (the window never loaded).
constexpr int kNoListText = 1424;

QWidget* makePage(QWidget* parent, int index)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("picDialog_%1").arg(index));
    return w;
}

QLabel* infoLabel(QWidget* parent, int index)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("lblInfo_%1").arg(index));
    l->setWordWrap(true);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

QListWidget* list(QWidget* parent, const char* name)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The rows of a list with one selected row as an up/down column beside it.
QHBoxLayout* withArrows(QListWidget* l, QPushButton* up, QPushButton* down)
{
    auto* row = new QHBoxLayout;
    row->addWidget(l, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addStretch();
    row->addLayout(arrows);
    return row;
}

} // namespace

frmExp_Imp::frmExp_Imp(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmExp_Imp"));
    // Wizard_Now keeps the wizard on its own stack frame, so deleting it on close would free an
    // object that is not on the heap.
    setAttribute(Qt::WA_DeleteOnClose, false);
    basCommon::SetFormIcon(this);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgPicture"));
    picture->setPixmap(windowIcon().pixmap(96, 96));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picture->setFixedWidth(mirla::twips::toPixels(2160) - 12);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("picDialog"));
    // Page i of the stack is the value page_ holds when ShowPage shows it. Each page owns its
    // lblInfo_ label at the same index.
    for (int i = 0; i < 6; ++i) {
        picDialog_[static_cast<std::size_t>(i)] = makePage(stack_, i);
        lblInfo_[static_cast<std::size_t>(i)] = infoLabel(picDialog_[static_cast<std::size_t>(i)], i);
        stack_->addWidget(picDialog_[static_cast<std::size_t>(i)]);
    }

    // Page 0: import or export.
    {
        auto* v = new QVBoxLayout(picDialog_[0]);
        v->addWidget(lblInfo_[0]);
        for (int i = 0; i < 3; ++i) {
            optSelectMode_[static_cast<std::size_t>(i)] = new QRadioButton(picDialog_[0]);
            optSelectMode_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optSelectMode_%1").arg(i));
            v->addWidget(optSelectMode_[static_cast<std::size_t>(i)]);
        }
        // NextPage treats only option 0 as import. Options 1 and 2 both give mode_ 1 (export), and
        // DoExport tells them apart through its all flag.
        optSelectMode_[0]->setChecked(true);
        v->addStretch();
    }
    // Page 1: file and format.
    {
        auto* v = new QVBoxLayout(picDialog_[1]);
        v->addWidget(lblInfo_[1]);
        auto* pathRow = new QHBoxLayout;
        txtPath_ = new QLineEdit(picDialog_[1]);
        txtPath_->setObjectName(QStringLiteral("txtPath"));
        cmdDurchsuchen_ = button(picDialog_[1], "cmdDurchsuchen");
        pathRow->addWidget(txtPath_, 1);
        pathRow->addWidget(cmdDurchsuchen_);
        v->addLayout(pathRow);
        for (int i = 0; i < 3; ++i) {
            // readFileChoice turns the index of the checked button into format_, so the button
            // order must match ExpImp's format numbers.
            optFileType_[static_cast<std::size_t>(i)] = new QRadioButton(picDialog_[1]);
            optFileType_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optFileType_%1").arg(i));
        }
        v->addWidget(optFileType_[0]);
        v->addWidget(optFileType_[1]);
        auto* sepRow = new QHBoxLayout;
        txtTrennzeichen_ = new QLineEdit(QStringLiteral(";"), picDialog_[1]);
        txtTrennzeichen_->setObjectName(QStringLiteral("txtTrennzeichen"));
        txtTrennzeichen_->setFixedWidth(40);
        sepRow->addWidget(optFileType_[2]);
        sepRow->addWidget(txtTrennzeichen_);
        sepRow->addStretch();
        v->addLayout(sepRow);
        optFileType_[1]->setChecked(true);
        v->addStretch();
    }
    // Page 2: which file column fills which field.
    {
        auto* v = new QVBoxLayout(picDialog_[2]);
        v->addWidget(lblInfo_[2]);
        auto* row = new QHBoxLayout;
        lstFields_ = list(picDialog_[2], "lstFields");
        // A fixed column of target field names. Row k of lstNewFields_ beside it says which file
        // column fills field k+1.
        lstFields_->setEnabled(false);
        lstNewFields_ = list(picDialog_[2], "lstNewFields");
        cmdUp_ = button(picDialog_[2], "cmdUp", QStringLiteral("\u25B2"));
        cmdDown_ = button(picDialog_[2], "cmdDown", QStringLiteral("\u25BC"));
        row->addWidget(lstFields_, 1);
        row->addLayout(withArrows(lstNewFields_, cmdUp_, cmdDown_), 1);
        v->addLayout(row, 1);
    }
    // Page 3: fields, progress.
    {
        auto* v = new QVBoxLayout(picDialog_[3]);
        v->addWidget(lblInfo_[3]);
        lstFieldsSelect_ = list(picDialog_[3], "lstFieldsSelect");
        // FillFieldLists selects every row. DoImport and DoExport read row k-1's selection as
        // layout.selected[k].
        lstFieldsSelect_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->addWidget(lstFieldsSelect_, 1);
        prbImportProgress_ = new QProgressBar(picDialog_[3]);
        prbImportProgress_->setObjectName(QStringLiteral("prbImportProgress"));
        // 0 to 100, matching the percent that the ExpImp progress callbacks pass in.
        prbImportProgress_->setRange(0, 100);
        prbImportProgress_->setValue(0);
        v->addWidget(prbImportProgress_);
    }
    // Page 4: the count.
    {
        auto* v = new QVBoxLayout(picDialog_[4]);
        v->addWidget(lblInfo_[4]);
        auto* row = new QHBoxLayout;
        lblAmounttext_ = new QLabel(picDialog_[4]);
        lblAmounttext_->setObjectName(QStringLiteral("lblAmounttext"));
        lblAmount_ = new QLabel(picDialog_[4]);
        lblAmount_->setObjectName(QStringLiteral("lblAmount"));
        row->addWidget(lblAmounttext_);
        row->addWidget(lblAmount_);
        row->addStretch();
        v->addLayout(row);
        v->addStretch();
    }
    // Page 5: output order.
    {
        auto* v = new QVBoxLayout(picDialog_[5]);
        v->addWidget(lblInfo_[5]);
        lstExportReihe_ = list(picDialog_[5], "lstExportReihe");
        cmdExportUp_ = button(picDialog_[5], "cmdExportUp", QStringLiteral("\u25B2"));
        cmdExportDown_ = button(picDialog_[5], "cmdExportDown", QStringLiteral("\u25BC"));
        v->addLayout(withArrows(lstExportReihe_, cmdExportUp_, cmdExportDown_), 1);
    }

    cmdZurück_ = button(this, "cmdZurück");
    cmdWeiter_ = button(this, "cmdWeiter");
    cmdFertig_ = button(this, "cmdFertig");
    // ShowPage moves the default to Fertig on the last page and back to Weiter on the others.
    cmdWeiter_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdZurück_);
    buttons->addWidget(cmdWeiter_);
    buttons->addWidget(cmdFertig_);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(stack_, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(buttons);

    connect(cmdWeiter_, &QPushButton::clicked, this, &frmExp_Imp::cmdWeiter_Click);
    connect(cmdZurück_, &QPushButton::clicked, this, &frmExp_Imp::cmdZurück_Click);
    connect(cmdFertig_, &QPushButton::clicked, this, &frmExp_Imp::cmdFertig_Click);
    connect(cmdDurchsuchen_, &QPushButton::clicked, this, &frmExp_Imp::cmdDurchsuchen_Click);
    connect(cmdUp_, &QPushButton::clicked, this, &frmExp_Imp::cmdUp_Click);
    connect(cmdDown_, &QPushButton::clicked, this, &frmExp_Imp::cmdDown_Click);
    connect(cmdExportUp_, &QPushButton::clicked, this, &frmExp_Imp::cmdExportUp_Click);
    connect(cmdExportDown_, &QPushButton::clicked, this, &frmExp_Imp::cmdExportDown_Click);

    // Texts are set before the size is computed, so sizeHint reflects the current language's
    // labels.
    SetLanguage();
    FillFieldLists();
    // 6525 x 4185 twips, grown where the texts of the language need more.
    const QSize wanted(mirla::twips::toPixels(6525), mirla::twips::toPixels(4185));
    resize(wanted.expandedTo(sizeHint()));
    ShowPage();
}

frmExp_Imp::~frmExp_Imp() = default;

// A hook, filled from outside, that yields the list to export. DoExport falls back to keptList_
// when the hook is empty or returns null.
std::function<EntryListView*()>& frmExp_Imp::ExportList()
{
    static std::function<EntryListView*()> source;
    return source;
}

frmExp_Imp* frmExp_Imp::Current() { return gCurrent.data(); }

// Does nothing without an open wizard. Otherwise it replaces keptList_ with a copy of every item
// (text, seven sub-items, icon, tag, entry, mark) and the selection, so DoExport can still use the
// list after its window is gone.
void frmExp_Imp::ListClosing(EntryListView& list)
{
    frmExp_Imp* wizard = gCurrent.data();
    if (!wizard)
        return;
    auto copy = std::make_unique<MemoryEntryList>();
    for (int i = 1; i <= list.count(); ++i) {
        EntryListItem* from = list.item(i);
        // The row is added before the null check, so a missing source item still leaves an empty
        // row and later rows keep their positions.
        EntryListItem* to = copy->addItem();
        if (!from)
            continue;
        to->setText(from->text());
        for (int n = 1; n <= 7; ++n)
            to->setSubItem(n, from->subItem(n));
        to->setIcon(from->icon());
        to->setTag(from->tag());
        to->setEntry(from->entry());
        to->setMarked(from->marked());
    }
    copy->setSelectedIndex(list.selectedIndex());
    wizard->keptList_ = std::move(copy);
}

// A second call while a wizard is open only brings that wizard forward and returns false.
// Otherwise the wizard lives in this frame until its loop ends, and the function returns true only
// for finish(1), the Fertig button on page 4.
bool frmExp_Imp::Wizard_Now(QWidget* owner)
{
    if (gCurrent) {
        gCurrent->show();
        gCurrent->raise();
        gCurrent->activateWindow();
        return false;
    }
    frmExp_Imp wizard(owner);
    // A normal window over its owner, not modal: the other windows stay usable.
    wizard.setWindowModality(Qt::NonModal);
    gCurrent = &wizard;
    QEventLoop loop;
    wizard.loop_ = &loop;
    wizard.result_ = 0;
    wizard.show();
    wizard.activateWindow();
    // The program's end closes the wizard as its close box does.
    const mirla::LoopEnd end([&wizard] { wizard.close(); });
    // When result_ is already set, finish ran before the loop existed to receive its quit, and a
    // later exec would not end. In that case the loop is skipped.
    if (wizard.result_ == 0)
        loop.exec();
    // Cleared before the wizard is destroyed, so Current and ListClosing stop seeing it, and a
    // later finish does not call quit on a dead loop.
    gCurrent = nullptr;
    wizard.loop_ = nullptr;
    wizard.hide();
    return wizard.result_ == 1;
}

void frmExp_Imp::SetLanguage()
{
    setWindowTitle(lang(3300));
    lblInfo_[0]->setText(lang(3301));
    optSelectMode_[0]->setText(lang(3302));
    optSelectMode_[1]->setText(lang(3303));
    optSelectMode_[2]->setText(lang(3304));
    cmdZurück_->setText(lang(9));
    cmdWeiter_->setText(lang(8));
    cmdFertig_->setText(lang(10));
    cmdDurchsuchen_->setText(lang(3311));
    optFileType_[0]->setText(lang(3312));
    optFileType_[1]->setText(lang(3313));
    optFileType_[2]->setText(lang(3314));
    SetImportTexts();
}

void frmExp_Imp::FillFieldLists()
{
    // Eight field names in a fixed order. Text 972 appears three times, told apart by the suffixes
    // " 2" and " 3".
    const QStringList names{
        lang(971), lang(972), lang(972) + QStringLiteral(" 2"), lang(972) + QStringLiteral(" 3"), lang(973), lang(974),
        lang(975), lang(976)};
    lstFields_->clear();
    lstFieldsSelect_->clear();
    lstExportReihe_->clear();
    for (int k = 0; k < names.size(); ++k) {
        lstFields_->addItem(names[k]);
        lstFieldsSelect_->addItem(names[k]);
        auto* item = new QListWidgetItem(names[k], lstExportReihe_);
        // Each export row carries its 1-based field number, so after the rows are reordered
        // DoExport still knows which field each row stands for.
        item->setData(Qt::UserRole, k + 1);
    }
    lstFieldsSelect_->selectAll();
}

// A path already typed or chosen is kept. Example: an import fills in the program folder plus
// "import.txt"; if the user goes back and picks export, the path stays "import.txt" and does not
// become "export.txt".
void frmExp_Imp::setDefaultPath(const char* fileName)
{
    if (txtPath_->text().isEmpty())
        txtPath_->setText(Phonebook::ProgramFolder() + QString::fromLatin1(fileName));
}

void frmExp_Imp::SetImportTexts()
{
    lblInfo_[1]->setText(lang(3310));
    lblInfo_[2]->setText(lang(3322));
    lblInfo_[3]->setText(lang(3323));
    lblInfo_[4]->setText(lang(3324));
    lblAmounttext_->setText(lang(3325));
}

// lblInfo_[2] keeps its import text because the export route (1, 5, 3, 4, or 1, 3, 4 for Pabx)
// never shows page 2.
void frmExp_Imp::SetExportTexts()
{
    lblInfo_[1]->setText(lang(3330));
    lblInfo_[3]->setText(lang(3333));
    lblInfo_[4]->setText(lang(3331));
    lblInfo_[5]->setText(lang(3332));
    lblAmounttext_->setText(lang(3325));
}

// Back is off on page 0 and on page 4, once the import or export has run. On page 4 Fertig
// replaces Weiter and becomes the default button.
void frmExp_Imp::ShowPage()
{
    stack_->setCurrentIndex(page_);
    cmdZurück_->setEnabled(page_ != 0 && page_ != 4);
    const bool last = page_ == 4;
    cmdFertig_->setVisible(last);
    cmdWeiter_->setVisible(!last);
    cmdWeiter_->setEnabled(!last);
    (last ? cmdFertig_ : cmdWeiter_)->setDefault(true);
}

void frmExp_Imp::cmdWeiter_Click()
{
    page_ = NextPage();
    ShowPage();
}

void frmExp_Imp::cmdZurück_Click()
{
    page_ = PrevPage();
    ShowPage();
}

void frmExp_Imp::cmdFertig_Click()
{
    // Fertig only counts on the result page, because finish(1) is what makes Wizard_Now return
    // true.
    if (page_ == 4)
        finish(1);
}

// From page 0 the mode is read and the next page is always 1. From other pages the per-mode
// handler decides and returns the same page on failure. Texts and the default path are refreshed
// on every step, so changing the mode on page 0 relabels the later pages.
int frmExp_Imp::NextPage()
{
    int next = 1;
    if (page_ == 0)
        mode_ = optSelectMode_[0]->isChecked() ? 0 : 1;
    else
        next = mode_ == 0 ? Import_Action_Weiter() : Export_Action_Weiter();
    if (mode_ == 0) {
        SetImportTexts();
        setDefaultPath("import.txt");
    } else {
        SetExportTexts();
        setDefaultPath("export.txt");
    }
    return next;
}

// Back retraces the jumps of the Weiter handlers. An import with Pabx went from 1 straight to 3.
// An export reaches 3 by way of 5, or directly for Pabx, and Back from 3 or 5 always lands on 1.
// Other pages go one back, never below 0.
int frmExp_Imp::PrevPage()
{
    if (mode_ == 0)
        return format_ == ExpImp::Pabx && page_ == 3 ? 1 : std::max(0, page_ - 1);
    if (page_ == 3 || page_ == 5)
        return 1;
    return std::max(0, page_ - 1);
}

bool frmExp_Imp::readFileChoice()
{
    // Tab when no file-type button is checked. Otherwise the index of the first checked one.
    format_ = ExpImp::Tab;
    for (int i = 0; i < 3; ++i)
        if (optFileType_[static_cast<std::size_t>(i)]->isChecked()) {
            format_ = i;
            break;
        }
    separator_ = ExpImp::SeparatorFor(format_, txtTrennzeichen_->text());
    // Without a separator no line could be split into its fields.
    if (separator_.isEmpty()) {
        mirla::prompt().message(lang(3321), PromptButtons::Ok, PromptIcon::None, {}, this);
        return false;
    }
    return true;
}

// Page 1 needs an existing file and a usable separator. Pabx skips the column page, and other
// formats go to it only if the file's first line could be read. Page 3 runs the import: success
// shows the count on page 4, failure stays on page 3.
int frmExp_Imp::Import_Action_Weiter()
{
    switch (page_) {
    case 1: {
        const QString path = txtPath_->text().trimmed();
        // Text 3321 covers both a missing file here and an empty separator in readFileChoice.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            mirla::prompt().message(lang(3321), PromptButtons::Ok, PromptIcon::None, {}, this);
            return 1;
        }
        if (!readFileChoice())
            return 1;
        if (format_ == ExpImp::Pabx)
            return 3;
        return ReadFirstLine() ? 2 : 1;
    }
    case 2:
        return 3;
    case 3:
        return DoImport() ? 4 : 3;
    default:
        return page_;
    }
}

// Page 1 needs a path and a separator, and an existing file is overwritten only after Yes to text
// 3334. Pabx goes straight to field choice (page 3), other formats first to the order page 5. Page
// 3 writes the file.
int frmExp_Imp::Export_Action_Weiter()
{
    switch (page_) {
    case 1: {
        const QString path = txtPath_->text().trimmed();
        if (path.isEmpty()) {
            mirla::prompt().message(lang(3321), PromptButtons::Ok, PromptIcon::None, {}, this);
            return 1;
        }
        if (!readFileChoice())
            return 1;
        if (QFileInfo::exists(path) &&
            mirla::prompt().message(lang(3334), PromptButtons::YesNo, PromptIcon::Question, {}, this) !=
                PromptResult::Yes)
            return 1;
        return format_ == ExpImp::Pabx ? 3 : 5;
    }
    case 5:
        return 3;
    case 3:
        return DoExport() ? 4 : 3;
    default:
        return page_;
    }
}

// Each field of the file's first line becomes a row carrying its 1-based column number. Example:
// for the first line "A;B;C", moving C to the top gives row 0 the value 3, so DoImport reads field
// 1 from column 3.
bool frmExp_Imp::ReadFirstLine()
{
    lstNewFields_->clear();
    const auto fields = ExpImp::ReadFirstLine(txtPath_->text().trimmed(), separator_);
    if (!fields)
        return false;
    for (int i = 0; i < fields->size(); ++i) {
        auto* item = new QListWidgetItem(fields->at(i), lstNewFields_);
        item->setData(Qt::UserRole, i + 1);
    }
    return true;
}

bool frmExp_Imp::DoImport()
{
    ExpImp::ImportLayout layout = ExpImp::ImportLayout::preset(format_, separator_);
    for (int k = 1; k <= ExpImp::kFields; ++k) {
        layout.selected[k] = lstFieldsSelect_->item(k - 1)->isSelected();
        // For Pabx the columns stay as the preset set them. Otherwise a file with fewer columns
        // than fields leaves the missing rows' fields at column 0.
        if (format_ != ExpImp::Pabx) {
            QListWidgetItem* row = lstNewFields_->item(k - 1);
            layout.column[k] = row ? row->data(Qt::UserRole).toInt() : 0;
        }
    }
    prbImportProgress_->setValue(0);
    const auto out = ExpImp::DoImport(
        txtPath_->text().trimmed(), layout, [this](int percent) { prbImportProgress_->setValue(percent); }, nullptr,
        this);
    if (!out.ok)
        return false;
    lblAmount_->setText(QString::number(out.count));
    return true;
}

bool frmExp_Imp::DoExport()
{
    const QString path = txtPath_->text().trimmed();
    EntryListView* listView = ExportList() ? ExportList()() : nullptr;
    // The phonebook window was closed since the wizard opened: its list as
    // the user last saw it.
    if (!listView)
        listView = keptList_.get();
    if (!listView) {
        mirla::prompt().message(lang(kNoListText), PromptButtons::Ok, PromptIcon::Information, {}, this);
        return false;
    }
    ExpImp::ExportLayout layout = ExpImp::ExportLayout::preset(format_, separator_);
    for (int k = 1; k <= ExpImp::kFields; ++k) {
        layout.selected[k] = lstFieldsSelect_->item(k - 1)->isSelected();
        // order[k] is the field number of the row now at position k in the export-order list.
        layout.order[k] = lstExportReihe_->item(k - 1)->data(Qt::UserRole).toInt();
    }
    prbImportProgress_->setValue(0);
    // Option 1 exports with all set. Option 2 also exports, with all cleared.
    const bool all = optSelectMode_[1]->isChecked();
    // The file may be a pipe whose reader the export waits on.
    const mirla::WindowHeldWhileWriting held(this);
    const auto out =
        ExpImp::DoExport(path, *listView, all, layout, [this](int percent) { prbImportProgress_->setValue(percent); });
    if (!out.ok)
        return false;
    lblAmount_->setText(QString::number(out.count));
    return true;
}

void frmExp_Imp::cmdDurchsuchen_Click()
{
    const QString path = txtPath_->text();
    // The open dialog for import, the save dialog for export; both start from the current path.
    // Cancel returns empty text, and the path stays as it was.
    const QString chosen = mode_ == 0
        ? Zadad30::FileOpenDialog(this, path, lang(3335), QString::fromLatin1(kAllFiles))
        : basCommon::ShowSaveDialog(this, path, lang(3336), QString::fromLatin1(kAllFiles));
    if (!chosen.isEmpty())
        txtPath_->setText(chosen);
}

// Moves the first selected row one step and keeps it selected. The search skips the edge row in
// the direction of travel. Example: three rows with only row 0 selected and direction -1 search
// rows 1 and 2, find nothing, and leave the list unchanged. Fewer than two rows: nothing to move.
void frmExp_Imp::moveRow(QListWidget* l, int direction)
{
    const int rows = l->count();
    if (rows < 2)
        return;
    int at = -1;
    for (int i = direction < 0 ? 1 : 0; i < (direction < 0 ? rows : rows - 1); ++i)
        if (l->item(i)->isSelected()) {
            at = i;
            break;
        }
    if (at < 0)
        return;
    QListWidgetItem* item = l->takeItem(at);
    l->insertItem(at + direction, item);
    l->clearSelection();
    l->setCurrentItem(item);
    item->setSelected(true);
}

void frmExp_Imp::cmdUp_Click() { moveRow(lstNewFields_, -1); }
void frmExp_Imp::cmdDown_Click() { moveRow(lstNewFields_, 1); }
void frmExp_Imp::cmdExportUp_Click() { moveRow(lstExportReihe_, -1); }
void frmExp_Imp::cmdExportDown_Click() { moveRow(lstExportReihe_, 1); }

// Stores the outcome for Wizard_Now and ends its loop while that loop is running.
void frmExp_Imp::finish(int result)
{
    result_ = result;
    if (loop_)
        loop_->quit();
}

// The close box, and Escape through reject, count as a cancel (result 2) unless finish already
// stored an outcome. The close is always accepted.
void frmExp_Imp::closeEvent(QCloseEvent* e)
{
    if (result_ == 0)
        finish(2);
    e->accept();
}

// Escape goes through close, so closeEvent records the cancel instead of QDialog's own reject
// handling.
void frmExp_Imp::reject() { close(); }

} // namespace mirla::phonebook
