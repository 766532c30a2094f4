// The entry dialog: one phonebook entry for adding or editing, its rows
// adapted to the kind of book. Modeless and one instance; preparing it again
// while it is open replaces what it shows.
//
// The dialog holds the book it was given. Of the list row and the list it
// was given it keeps only the entry's key and whether a row or a list was
// given; on OK it looks the row up by key in the phonebook window's current
// list, so a list refilled meanwhile or a vanished row counts as none and no
// stale row is ever touched.
//
// Thread: user-interface thread.
#pragma once

#include "environment.h"

#include "common/widgets/keptvalue.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

class clsEintrag;
class clsPhonebook;
class ctlDateiAuswahl;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace mirla::phonebook {

class frmEintrag final : public QDialog, public Phonebook::EntryDialog {
public:
    // The one dialog, made on first use.
    static frmEintrag* Instance();
    static frmEintrag* Existing();
    static void Release();
    ~frmEintrag() override;

    // Prepares and shows the dialog; an entry that is gone closes it and
    // nothing is shown.
    void SetEintrag(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                    EntryListView* XListView, int IsNewEntry) override;
    // Prepares only: false when the entry is gone (the dialog is closed).
    bool Prepare(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                 EntryListView* XListView, int IsNewEntry);

    void Form_Load();
    void Form_Resize();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    void cmdDial_Click(int index);

    int helpTopic() const { return helpTopic_; }
    std::shared_ptr<clsPhonebook> book() const { return book_; }
    double entryKey() const { return key_; }

    QLineEdit* txtName() const { return txtName_; }
    QLineEdit* txtAdresse() const { return txtAdresse_; }
    QLineEdit* txtPLZ() const { return txtPLZ_; }
    QLineEdit* txtOrt() const { return txtOrt_; }
    QLineEdit* txtNummer(int n) const { return txtNummer_[static_cast<std::size_t>((n - 1) % 3)]; }
    QPlainTextEdit* txtDescription() const { return txtDescription_; }
    ctlDateiAuswahl* ctlAnsage() const { return ctlAnsage_; }
    QToolButton* cmdDial(int n) const { return cmdDial_[static_cast<std::size_t>((n - 1) % 3)]; }
    QLabel* lblNummer() const { return lblNummer_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    frmEintrag();
    void Form_Unload();
    void applyLayout();
    EntryListItem* liveItem() const;
    EntryListView* liveList() const;
    // The nine values as the boxes read now, in the entry's field order.
    QStringList readings() const;
    // Gives the stored entry the values and rewrites its row; false (told,
    // the row as it was) when the book refused the change.
    bool changed(clsEintrag& entry, const QStringList& values);
    // Tells that the book's table refused what the dialog saves.
    void tellRefused();

    std::shared_ptr<clsPhonebook> book_;
    double key_ = 0;
    // What the edited entry held when the dialog read it: another entry
    // under its key at OK (the book replaced meanwhile) is never written.
    QByteArray entryRead_;
    // The record the entry was read from: another may share its key.
    std::int32_t record_ = 0;
    bool hadItem_ = false;
    bool hadList_ = false;
    std::uint64_t listGeneration_ = 0;
    std::int16_t new_ = 0;
    int helpTopic_ = 29;
    bool loaded_ = false;
    // The stored entry's nine values beside the boxes' readings when filled:
    // a box the user left alone gives the stored value back on OK.
    std::array<mirla::KeptValue<QString>, 9> kept_{};

    QLabel *lblName_, *lblAdresse_, *lblPLZOrt_, *lblNummer_, *lblNummer2_, *lblNummer3_, *lblDescription_, *lblAnsage_;
    QLineEdit *txtName_, *txtAdresse_, *txtPLZ_, *txtOrt_;
    std::array<QLineEdit*, 3> txtNummer_{};
    std::array<QToolButton*, 3> cmdDial_{};
    QPlainTextEdit* txtDescription_;
    ctlDateiAuswahl* ctlAnsage_;
    QPushButton *cmdHelp_, *cmdCancel_, *cmdOK_;
};

} // namespace mirla::phonebook
