// The import and export wizard: six pages on one stack (choice, file and
// format, column order of the file, fields, result, output order). An import
// reads a text file into a new book; an export writes the phonebook window's
// list (all rows or the marked ones). The file work is ExpImp's.
//
// Wizard_Now runs it as a normal window on a nested event loop, so the rest
// of the program (timers included) goes on while it is open. One wizard at a
// time; nothing survives between runs.
//
// Thread: user-interface thread.
#pragma once

#include "expimp.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class EntryListView;
class MemoryEntryList;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace mirla::phonebook {

class frmExp_Imp : public QDialog {
    Q_OBJECT
public:
    explicit frmExp_Imp(QWidget* owner = nullptr);
    ~frmExp_Imp() override;

    // True when the user ended with Finish, false when the window was closed.
    // While a wizard runs, a second call activates it and returns false.
    static bool Wizard_Now(QWidget* owner = nullptr);
    // The running wizard (none outside Wizard_Now).
    static frmExp_Imp* Current();
    // The phonebook window's list while that window is loaded, else null;
    // the export reads it. Filled by the phonebook window's start-up.
    static std::function<EntryListView*()>& ExportList();
    // The phonebook window unloads while a wizard runs: the wizard keeps a
    // copy of the list's rows and marks as the user last saw them, and an
    // export after that writes the copy.
    static void ListClosing(EntryListView& list);

    void cmdWeiter_Click();
    void cmdZurück_Click();
    void cmdFertig_Click();
    void cmdDurchsuchen_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdExportUp_Click();
    void cmdExportDown_Click();

    int page() const { return page_; }
    int mode() const { return mode_; }
    int fileFormat() const { return format_; }
    // 0 running, 1 finished, 2 closed.
    int result() const { return result_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void SetLanguage();
    void FillFieldLists();
    void ShowPage();
    int NextPage();
    int PrevPage();
    int Import_Action_Weiter();
    int Export_Action_Weiter();
    bool ReadFirstLine();
    bool DoImport();
    bool DoExport();
    void SetImportTexts();
    void SetExportTexts();
    void setDefaultPath(const char* fileName);
    // The format of the first set option, the separator, and whether page 1
    // may go on (message 3321 otherwise).
    bool readFileChoice();
    void finish(int result);
    static void moveRow(QListWidget* list, int direction);

    QStackedWidget* stack_ = nullptr;
    std::array<QWidget*, 6> picDialog_{};
    std::array<QLabel*, 6> lblInfo_{};
    std::array<QRadioButton*, 3> optSelectMode_{};
    std::array<QRadioButton*, 3> optFileType_{};
    QLineEdit* txtPath_ = nullptr;
    QLineEdit* txtTrennzeichen_ = nullptr;
    QPushButton* cmdDurchsuchen_ = nullptr;
    QListWidget* lstFields_ = nullptr;
    QListWidget* lstNewFields_ = nullptr;
    QListWidget* lstFieldsSelect_ = nullptr;
    QListWidget* lstExportReihe_ = nullptr;
    QPushButton* cmdUp_ = nullptr;
    QPushButton* cmdDown_ = nullptr;
    QPushButton* cmdExportUp_ = nullptr;
    QPushButton* cmdExportDown_ = nullptr;
    QProgressBar* prbImportProgress_ = nullptr;
    QLabel* lblAmounttext_ = nullptr;
    QLabel* lblAmount_ = nullptr;
    QPushButton* cmdZurück_ = nullptr;
    QPushButton* cmdWeiter_ = nullptr;
    QPushButton* cmdFertig_ = nullptr;

    int page_ = 0;
    int mode_ = 0;
    int format_ = ExpImp::Tab;
    QString separator_ = QStringLiteral("\t");
    int result_ = 0;
    QPointer<QEventLoop> loop_;
    std::unique_ptr<MemoryEntryList> keptList_; // see ListClosing
};

} // namespace mirla::phonebook
