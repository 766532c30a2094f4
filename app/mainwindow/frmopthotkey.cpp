// The small dialog that edits hotkey 1's number rewriting in memory; the
// values reach the settings file at shutdown.
#include "common/keep.h"
#include "common/language.h"
#include "common/twips.h"
#include "modhotkey.h"
#include "widgets/captionfit.h"
#include "widgets/windowhelpers.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace frmOptHotkey {
namespace {

using mirla::twips::toPixels;

// Each of position and size goes through toPixels on its own, so a control's right edge is the
// rounded left plus the rounded width.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

class Dialog : public QDialog {
public:
    // WA_DeleteOnClose frees the dialog when it closes, and that clears the QPointer in
    // instance(), so the next Show builds a new one.
    explicit Dialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    {
        setObjectName(QStringLiteral("frmOptHotkey"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(toPixels(4365), toPixels(2865));
        setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);

        // Geometry is in twips throughout. Only the two captions left of the text boxes are
        // right-aligned and kept to one line.
        lblHotkey3 = label(QStringLiteral("lblHotkey3"), 60, 60, 4215, 435, false);
        lblHotkeyPrefix = label(QStringLiteral("lblHotkeyPrefix"), 120, 660, 2655, 255, true);
        txtHotPrefix = edit(QStringLiteral("txtHotPrefix"), 2880, 660);
        lblHotkeyreplace = label(QStringLiteral("lblHotkeyreplace"), 120, 1020, 2655, 255, true);
        txtHotReplace = edit(QStringLiteral("txtHotReplace"), 2880, 1020);
        chkHotLandPlus = new QCheckBox(this);
        chkHotLandPlus->setObjectName(QStringLiteral("chkHotLandPlus"));
        place(chkHotLandPlus, 60, 1440, 4215, 435);
        txtHotReplacePlus = edit(QStringLiteral("txtHotReplacePlus"), 2880, 1920);
        cmdCancel = new QPushButton(this);
        cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
        place(cmdCancel, 1560, 2400, 1335, 375);
        cmdCancel->setAutoDefault(false);
        cmdOK = new QPushButton(this);
        cmdOK->setObjectName(QStringLiteral("cmdOK"));
        place(cmdOK, 2940, 2400, 1335, 375);
        // Enter triggers OK; Cancel is kept from taking over as the default when it has focus.
        cmdOK->setDefault(true);

        // The tab order runs top to bottom and ends on OK; the labels take no focus.
        setTabOrder(txtHotPrefix, txtHotReplace);
        setTabOrder(txtHotReplace, chkHotLandPlus);
        setTabOrder(chkHotLandPlus, txtHotReplacePlus);
        setTabOrder(txtHotReplacePlus, cmdCancel);
        setTabOrder(cmdCancel, cmdOK);

        connect(chkHotLandPlus, &QCheckBox::toggled, this, [this] { chkHotLandPlus_Click(); });
        connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
        connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });

        basCommon::SetFormIcon(this);
        // Captions come first: SetLanguage may grow the check box and move the "+" box, and
        // ShowSettings then sets their values and enabled state.
        SetLanguage();
        ShowSettings();
    }

    void SetLanguage()
    {
        using modLanguage::GetLangString;
        setWindowTitle(GetLangString(660));
        lblHotkey3->setText(GetLangString(3237));
        lblHotkeyPrefix->setText(GetLangString(3238));
        lblHotkeyreplace->setText(GetLangString(3239));
        // A long caption wraps inside the window; where its lines need more
        // height than designed, the box grows and the "+" text box below it
        // moves down, as far as the buttons allow.
        place(chkHotLandPlus, 60, 1440, 4215, 435);
        place(txtHotReplacePlus, 2880, 1920, 675, 285);
        mirla::captions::SetWrappedText(chkHotLandPlus, GetLangString(3241));
        // The growth is the lesser of what the wrapped caption wants and the gap between the "+"
        // box and the buttons. geometry().bottom() is its last pixel row, hence the -1, and 2
        // pixels stay free above OK. With a box 29 px high that wants 50, and a gap of 12 px, the
        // growth is 12.
        const int grow = std::min(chkHotLandPlus->sizeHint().height() - chkHotLandPlus->height(),
                                  cmdOK->y() - 2 - txtHotReplacePlus->geometry().bottom() - 1);
        // Zero or less (the caption fits, or no room is left) keeps the designed layout.
        if (grow > 0) {
            chkHotLandPlus->resize(chkHotLandPlus->width(), chkHotLandPlus->height() + grow);
            txtHotReplacePlus->move(txtHotReplacePlus->x(), txtHotReplacePlus->y() + grow);
        }
        cmdCancel->setText(GetLangString(2));
        cmdOK->setText(GetLangString(1));
    }

    void ShowSettings()
    {
        // Reads the entry at index 1; cmdOK_Click writes back to the same entry.
        const modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[1];
        txtHotPrefix->setText(e.Prefix);
        txtHotReplace->setText(e.Replace);
        // Only the stored value 1 counts as checked; any other number shows unchecked.
        chkHotLandPlus->setChecked(e.ReplacePlus == 1);
        txtHotReplacePlus->setText(e.ReplacePlusString);
        // The handler also runs when the value did not change.
        chkHotLandPlus_Click();
    }

private:
    QLabel* label(const QString& name, int left, int top, int width, int height, bool right)
    {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        // Left-aligned labels wrap within their width; right-aligned ones stay on one line.
        l->setWordWrap(!right);
        l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        place(l, left, top, width, height);
        return l;
    }
    // Every text box is 675 by 285 twips; only its position varies.
    QLineEdit* edit(const QString& name, int left, int top)
    {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        place(e, left, top, 675, 285);
        return e;
    }

    void chkHotLandPlus_Click() { txtHotReplacePlus->setEnabled(chkHotLandPlus->isChecked()); }

    void cmdOK_Click()
    {
        modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[1];
        e.Prefix = txtHotPrefix->text();
        e.Replace = txtHotReplace->text();
        e.ReplacePlusString = txtHotReplacePlus->text();
        // The check box goes back as 1 or 0, the two values ShowSettings tells apart.
        e.ReplacePlus = chkHotLandPlus->isChecked() ? 1 : 0;
        // The entry is already updated in memory before modHotKey::SaveSettings is handed to
        // mirla::keep::Now.
        mirla::keep::Now(this, {modHotKey::SaveSettings});
        close();
    }

    QLabel* lblHotkey3;
    QLabel* lblHotkeyPrefix;
    QLineEdit* txtHotPrefix;
    QLabel* lblHotkeyreplace;
    QLineEdit* txtHotReplace;
    QCheckBox* chkHotLandPlus;
    QLineEdit* txtHotReplacePlus;
    QPushButton* cmdCancel;
    QPushButton* cmdOK;
};

QPointer<Dialog>& instance()
{
    // One dialog at a time: the guarded pointer becomes null once the dialog is deleted.
    static QPointer<Dialog> d;
    return d;
}

} // namespace

QWidget* Show(QWidget* owner)
{
    QPointer<Dialog>& d = instance();
    // An open dialog is only brought to the front; it is not centred or rebuilt, and a different
    // owner is ignored.
    if (!d) {
        d = new Dialog(owner);
        if (owner) {
            const QRect o = owner->frameGeometry();
            // Centres on the owner's frame: a centre of (500, 400) and a 300 by 200 dialog put its
            // top-left at (350, 300).
            d->move(o.center() - QPoint(d->width() / 2, d->height() / 2));
        }
    }
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

// Null when no dialog is open.
QWidget* Instance() { return instance().data(); }

} // namespace frmOptHotkey
