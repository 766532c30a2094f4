// The phonebook-to-telephone wizard: compares phonebook 1 with the mirror of
// the telephone's phonebook, shows what will be added, deleted and changed
// (or, with the whole-phonebook box ticked, every entry), and on Finish has
// the telephone link write it. Five pages in one dialog; the three lists of
// changes live in temporary telephone books "Add.dbf", "Del.dbf" and
// "update.dbf" in the phonebook folder, made afresh by each analysis and
// deleted with their index files when the wizard unloads.
//
// Nothing reaches the telephone before Finish, nor when the lists could not
// be written whole. Closing the window is Cancel, and so is the program's
// shutdown, unless a save runs: the shutdown then waits for its end. The analysis reads phonebook 1 and the
// mirror as their tables hold them; a table that cannot be read ends the
// wizard with a message.
//
// Thread: user-interface thread.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <cstdint>
#include <array>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class clsPhonebook;
class EntryListView;

namespace mirla::phonelink {

class Zadad30;

class frmBericht : public QDialog {
public:
    explicit frmBericht(Zadad30& link, QWidget* owner = nullptr);
    ~frmBericht() override;

    // Shows the wizard modeless and lets events run until it ends; the
    // window is unloaded then. True when it ended through Finish (whether
    // the save succeeded or not), false when cancelled or closed.
    static bool Wizard_Now(Zadad30& link, QWidget* owner = nullptr);
    // Ends the wizard that Wizard_Now runs as Cancel does (the window goes
    // and its temporary books with it; nothing is sent). The program's
    // shutdown calls it before the link and the phonebooks go.
    static void EndWizard();

    // The window's own steps (public so tests can drive a wizard without the
    // waiting loop).
    void Form_Load();
    void Form_Unload();
    void cmdWeiter_Click();
    void cmdZurück_Click();
    void cmdFertig_Click();
    void cmdCancel_Click();

    // Current page 0..4; 0 while running, 1 finished, 2 cancelled or closed.
    std::int16_t Page = 0;
    std::int16_t Result = 0;
    std::shared_ptr<clsPhonebook> AddBook, DelBook, UpdateBook;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Columns without a stored width, fitted to their texts after each fill.
    std::array<bool, 6> fitColumn_{};
    void SetColumns();
    void SetLanguage();
    void ShowPage();
    void placeFirstPage();
    void placeButtons();
    bool AnalyseChanges();
    bool AnalyseAll();
    // Makes the three temporary books afresh: the table of the first that
    // cannot be made, or empty.
    QString makeBooks();
    // Copies the entries of the keys from one book into another; false, and
    // failed names the target's table, when one did not reach it (nothing
    // more is copied once failed is set).
    static bool copied(const std::shared_ptr<clsPhonebook>& from, const std::shared_ptr<clsPhonebook>& to,
                       const QList<double>& keys, QString& failed);
    // True when nothing failed; otherwise the temporary books go and the
    // user is told (language text 1338 and the table).
    bool prepared(const QString& failed);
    void releaseBooks();
    void showBooks();
    bool saveAllTicked() const;
    // Opens phonebook 1 and the mirror where they are closed; false (with a
    // message) when one cannot be read.
    bool openBooks();

    Zadad30& link_;
    bool unloaded_ = false;
    bool saving_ = false;
    // A Zadad 40 whose mirror is out of step: the whole phonebook is saved
    // without changing the user's stored choice.
    bool wholeForced_ = false;
    QFrame* picStrip_ = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* picDialog_[5] = {};
    QLabel* lblSeite1 = nullptr;
    QCheckBox* chkSaveAll = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblSeite2 = nullptr;
    QTreeWidget* lvListViewAdd = nullptr;
    QLabel* lblSeite3 = nullptr;
    QTreeWidget* lvListViewDel = nullptr;
    QLabel* lblSeite3_2 = nullptr;
    QTreeWidget* lvListViewupdate = nullptr;
    QLabel* lblSeite4 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdZurück = nullptr;
    QPushButton* cmdWeiter = nullptr;
    QPushButton* cmdFertig = nullptr;
    std::unique_ptr<EntryListView> addList_, delList_, updateList_;
};

// Binds the link's wizardNow() to this wizard (start-up, once).
void InstallPhonebookWizard(Zadad30& link);

} // namespace mirla::phonelink
