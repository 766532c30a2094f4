// The time-control windows: the list of entries (frmZeitsteuerung) and the
// dialog for one entry (frmZeiteintrag). Both edit TimeControl directly; the
// list reaches the settings file with OK or at program exit.
//
// The entry dialog holds a weak reference to the entry it edits; deleting
// that entry in the list window closes the dialog, so a deleted entry is
// never used.
//
// Thread: user-interface thread.
#pragma once

#include "config/zeitsteuerung.h"

#include <common/widgets/keptvalue.h>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace mirla::config {

class frmZeiteintrag;

class frmZeitsteuerung : public QWidget {
    Q_OBJECT
public:
    explicit frmZeitsteuerung(QWidget* owner = nullptr);
    ~frmZeitsteuerung() override;
    // The one window, created when it does not exist; shown modeless.
    static frmZeitsteuerung* Instance(QWidget* owner = nullptr);

    void Me_SetLanguage();
    void Me_SetEntrys();

    void cmdOK_Click();
    void cmdHelp_Click();
    void mnuHinzufuegen_Click();
    void mnuEdit_Click();
    void mnuLoeschen_Click();
    void mnuBeenden_Click();

    QTreeWidget* list() const { return lvListView_; }
    frmZeiteintrag* entryDialog() const { return dialog_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    frmZeiteintrag* openDialog();
    void layoutControls();
    void fitColumns();

    QMenuBar* menuBar_;
    QMenu* mnuZeitsteuerung_;
    QAction* mnuHinzufuegen_;
    QAction* mnuEdit_;
    QAction* mnuLoeschen_;
    QAction* mnuBeenden_;
    QTreeWidget* lvListView_;
    QLabel* lblDescription_;
    QPushButton* cmdOK_;
    QPushButton* cmdHelp_;
    QPointer<frmZeiteintrag> dialog_;
    // The stored twips, written back unchanged while the pixels stay.
    int storedWidth_ = 0, storedHeight_ = 0, storedLeft_ = 0, storedTop_ = 0;
};

class frmZeiteintrag : public QDialog {
    Q_OBJECT
public:
    explicit frmZeiteintrag(frmZeitsteuerung* owner);

    void SetValues(const std::shared_ptr<clsSteuereintrag>& entry);
    void Me_SetLanguage();
    void cmdOK_Click();
    void cmdCancel_Click();
    // The entry being edited (null for a new one or once it was deleted).
    std::shared_ptr<clsSteuereintrag> entry() const { return entry_.lock(); }
    bool editing() const { return editingExisting_; }

    // Parses a time of day as typed: hours and minutes, seconds allowed;
    // nothing for an empty text, a date or anything else. The result is whole
    // minutes as a fraction of a day.
    static std::optional<double> parseTime(const QString& text);

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void optTypeClick(int index);
    // What the check box, the option buttons and the weekday list read, as
    // the entry's Aktiv, Typ and Tag.
    std::int16_t aktivReading() const;
    std::int16_t typReading() const;
    std::int16_t tagReading() const;

    frmZeitsteuerung* owner_;
    std::weak_ptr<clsSteuereintrag> entry_;
    bool editingExisting_ = false;
    // An entry's values these controls cannot show (Aktiv other than 0, 1
    // and 2, Typ other than 0 and 1, Tag outside the week) stay as stored
    // while the user leaves the control alone.
    mirla::KeptValue<std::int16_t> keptAktiv_, keptTyp_, keptTag_;

    QLabel* lblKonfigTyp_;
    QComboBox* cboTagNacht_;
    QLabel* lblOptionen_;
    QRadioButton* optType_[2];
    QLabel* lblTag_;
    QComboBox* cboWochentage_;
    QLabel* lblZeit_;
    QLineEdit* txtZeit_;
    QCheckBox* chkEnabled_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

} // namespace mirla::config
