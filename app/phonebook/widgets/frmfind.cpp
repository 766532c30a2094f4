// The find dialog of the phonebook window.
#include "frmfind.h"

#include "frmphone.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/twips.h"
#include "common/widgets/captionfit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace mirla::phonebook {

namespace {

namespace twips = mirla::twips;
// Every setting of the dialog lives in this one section of the settings file; Form_Load reads it
// and Form_Unload writes it back.
const QString kSection = QStringLiteral("Find");

// Every caption and message of the dialog is looked up by number in the current language's texts.
QString T(int id) { return modLanguage::GetLangString(id); }

// Positions and sizes in this file are written in twips and turned into pixels only here, so the
// design numbers below stay as they are.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), twips::toPixels(width), twips::toPixels(height));
}

} // namespace

// Builds every control once. Captions come only from Form_Load, which ShowDialog runs on the first
// showing and again after each unload.
frmFind::frmFind(frmPhone* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      owner_(owner)
{
    setObjectName(QStringLiteral("frmFind"));
    // Modeless: the phonebook window stays usable, and each click searches whatever list that
    // window shows at that moment.
    setModal(false);
    setFixedSize(twips::toPixels(5835), twips::toPixels(2865));

    lblFind_ = new QLabel(this);
    lblFind_->setObjectName(QStringLiteral("lblFind"));
    place(lblFind_, 120, 120, 1260, 315);
    txtfindtext_ = new QLineEdit(this);
    txtfindtext_->setObjectName(QStringLiteral("txtfindtext"));

    cmdFind_ = new QPushButton(this);
    cmdFind_->setObjectName(QStringLiteral("cmdFind"));
    // Return in the search text runs Find, which starts from the first book or row, not Find next.
    cmdFind_->setDefault(true);
    cmdFindNext_ = new QPushButton(this);
    cmdFindNext_->setObjectName(QStringLiteral("cmdFindNext"));
    cmdCancel_ = new QPushButton(this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));

    frame_ = new QGroupBox(this);
    frame_->setObjectName(QStringLiteral("fraFind"));
    // The names ending in _0 and _1 match the index that optFindWhere takes.
    optAll_ = new QRadioButton(frame_);
    optAll_->setObjectName(QStringLiteral("optFindWhere_0"));
    optColumn_ = new QRadioButton(frame_);
    optColumn_->setObjectName(QStringLiteral("optFindWhere_1"));
    cboWhere_ = new QComboBox(frame_);
    cboWhere_->setObjectName(QStringLiteral("cboWhere"));
    cboWhere_->setEditable(false);
    chkSearchAllBooks_ = new QCheckBox(frame_);
    chkSearchAllBooks_->setObjectName(QStringLiteral("chkSearchAllBooks"));
    // Called here while the captions are still empty, so the buttons keep their designed width;
    // Form_Load calls it again once the texts are known.
    placeButtonColumn();

    lblReplace_ = new QLabel(this);
    lblReplace_->setObjectName(QStringLiteral("lblReplace"));
    txtReplace_ = new QLineEdit(this);
    txtReplace_->setObjectName(QStringLiteral("txtReplace"));
    cmdReplace_ = new QPushButton(this);
    cmdReplace_->setObjectName(QStringLiteral("cmdReplace"));
    cmdReplaceAll_ = new QPushButton(this);
    cmdReplaceAll_->setObjectName(QStringLiteral("cmdReplaceAll"));
    place(lblReplace_, 120, 540, 1260, 315);
    place(txtReplace_, 1440, 540, 2715, 315);
    // The replace controls are loaded and saved with the other settings but never shown.
    for (QWidget* w : std::initializer_list<QWidget*>{lblReplace_, txtReplace_, cmdReplace_, cmdReplaceAll_})
        w->hide();

    connect(cmdFind_, &QPushButton::clicked, this, [this] { cmdFind_Click(); });
    connect(cmdFindNext_, &QPushButton::clicked, this, [this] { cmdFindNext_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmFind::placeButtonColumn()
{
    // Each call puts every control back at its designed place first, so the widening below is
    // applied once per call and never piles up over repeated loads.
    place(txtfindtext_, 1440, 120, 2715, 315);
    place(cmdFind_, 4320, 120, 1440, 405);
    place(cmdFindNext_, 4320, 600, 1440, 405);
    place(cmdCancel_, 4320, 1080, 1440, 405);
    place(frame_, 120, 960, 4035, 1755);
    place(optAll_, 180, 240, 3700, 315);
    place(optColumn_, 180, 600, 3700, 315);
    place(cboWhere_, 480, 960, 3375, 330);
    place(chkSearchAllBooks_, 180, 1380, 3700, 315);
    // Where a language's words need wider buttons, their column grows to the
    // left and the text box and the frame give up that room: the window
    // keeps its size.
    int needed = 0;
    for (const QPushButton* b : {cmdFind_, cmdFindNext_, cmdCancel_})
        needed = std::max(needed, mirla::captions::NeededButtonWidth(b));
    // Example: a widest caption needing 110 pixels on 96-pixel buttons gives extra 14. The three
    // buttons' left edges move 14 pixels left, and the text box, the frame and its contents lose
    // 14 pixels of width.
    const int extra = needed - cmdFind_->width();
    if (extra <= 0)
        return;
    for (QPushButton* b : {cmdFind_, cmdFindNext_, cmdCancel_})
        b->setGeometry(b->geometry().adjusted(-extra, 0, 0, 0));
    for (QWidget* w :
         std::initializer_list<QWidget*>{txtfindtext_, frame_, optAll_, optColumn_, cboWhere_, chkSearchAllBooks_})
        w->resize(w->width() - extra, w->height());
}

void frmFind::ShowDialog()
{
    // A second showing while still loaded keeps what the user typed or chose since the last load.
    if (!loaded_)
        Form_Load();
    show();
    raise();
    activateWindow();
    txtfindtext_->setFocus();
}

void frmFind::Form_Load()
{
    loaded_ = true;
    setWindowTitle(T(3900));
    cmdFind_->setText(T(16).remove(QLatin1Char('.')));
    cmdFindNext_->setText(T(18));
    cmdCancel_->setText(T(2));
    QString find = T(16) + QStringLiteral(":");
    // The label reuses the Find caption plus a colon, without the '&' and '.' the button text may
    // carry.
    lblFind_->setText(find.remove(QLatin1Char('&')).remove(QLatin1Char('.')));
    optAll_->setText(T(3901));
    optColumn_->setText(T(3903));
    chkSearchAllBooks_->setText(T(3902));
    frame_->setTitle(QString());
    lblReplace_->setText(T(19));
    cmdReplace_->setText(T(19));
    cmdReplaceAll_->setText(T(20));
    // The buttons are measured again now that the language's words are in them.
    placeButtonColumn();

    const QString file = Settings().SettingsFile;
    const QString number = T(972);
    cboWhere_->clear();
    // The items follow the list's column order, so the current index is the column number FindEx
    // receives.
    cboWhere_->addItems(
        {T(971), number, number + QStringLiteral(" 2"), number + QStringLiteral(" 3"), T(973), T(974), T(975), T(976)});
    // An index outside the list selects nothing.
    const std::int32_t index = mirla::ini::readInt(file, kSection, QStringLiteral("Index"), 0);
    // Example: a stored 9 against 8 items gives -1. FindEx then searches no single column and
    // finds nothing unless all fields are chosen.
    cboWhere_->setCurrentIndex(index >= 0 && index < cboWhere_->count() ? index : -1);

    // Only a stored 1 chooses all fields; any other number chooses the single column.
    if (mirla::ini::readInt(file, kSection, QStringLiteral("AllFields"), 1) == 1)
        optAll_->setChecked(true);
    else
        optColumn_->setChecked(true);
    chkSearchAllBooks_->setChecked(mirla::ini::readInt(file, kSection, QStringLiteral("AllBooks"), 1) != 0);
    txtfindtext_->setText(mirla::ini::readString(file, kSection, QStringLiteral("String")));
    txtReplace_->setText(mirla::ini::readString(file, kSection, QStringLiteral("Replace")));
}

// Does nothing unless loaded, so a cancel followed by a close writes once. Clearing loaded_ makes
// the next ShowDialog read the file again.
void frmFind::Form_Unload()
{
    if (!loaded_)
        return;
    const QString file = Settings().SettingsFile;
    auto put = [&](const QString& key, const QString& value) {
        mirla::ini::writeStringOrLog(QStringLiteral("frmFind"), file, kSection, key, value);
    };
    // An empty choice is written as -1, which Form_Load turns back into no selection.
    put(QStringLiteral("Index"), QString::number(cboWhere_->currentIndex()));
    put(QStringLiteral("String"), txtfindtext_->text());
    put(QStringLiteral("AllFields"), optAll_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put(QStringLiteral("AllBooks"), chkSearchAllBooks_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put(QStringLiteral("Replace"), txtReplace_->text());
    loaded_ = false;
}

// A flags value of 1 searches from the first book and row; 0 continues after the selected row.
// FindEx may change flags, but only this call's copy.
void frmFind::search(std::int32_t flags)
{
    setCursor(Qt::WaitCursor);
    QString text = txtfindtext_->text();
    // Find lowercases the text it is given; this is a copy, so the box keeps the user's case.
    const int found =
        owner_->FindEx(text, cboWhere_->currentIndex(), optAll_->isChecked(), chkSearchAllBooks_->isChecked(), flags);
    if (!found)
        mirla::prompt().message(T(3960), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, this);
    unsetCursor();
}

void frmFind::cmdFind_Click() { search(1); }
void frmFind::cmdFindNext_Click() { search(0); }

// Saves the choices and only hides the dialog; the owner keeps the object for the next showing.
void frmFind::cmdCancel_Click()
{
    Form_Unload();
    hide();
}

// Escape takes the same path, so it saves the choices too.
void frmFind::reject() { cmdCancel_Click(); }

// A close from the title bar saves the choices like Cancel before it is accepted.
void frmFind::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    e->accept();
}

} // namespace mirla::phonebook
