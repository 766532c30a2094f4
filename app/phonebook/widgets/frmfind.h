// The find dialog of the phonebook window: a search text, all fields or one
// column, and all books or the shown list. Modeless, one instance, owned by
// the phonebook window; its choices are kept in [Find] of "Mirla.ini"
// between two openings.
//
// Thread: user-interface thread.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirla::phonebook {

class frmPhone;

class frmFind final : public QDialog {
public:
    explicit frmFind(frmPhone* owner);

    // Loads the dialog when it is not loaded, shows it and puts the focus
    // into the search text.
    void ShowDialog();
    void Form_Load();
    void Form_Unload();
    bool isLoaded() const { return loaded_; }

    void cmdFind_Click();
    void cmdFindNext_Click();
    void cmdCancel_Click();

    QLineEdit* txtfindtext() const { return txtfindtext_; }
    QComboBox* cboWhere() const { return cboWhere_; }
    QRadioButton* optFindWhere(int i) const { return i == 0 ? optAll_ : optColumn_; }
    QCheckBox* chkSearchAllBooks() const { return chkSearchAllBooks_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void placeButtonColumn();
    void search(std::int32_t flags);

    frmPhone* owner_;
    bool loaded_ = false;
    QLabel* lblFind_;
    QLineEdit* txtfindtext_;
    QPushButton *cmdFind_, *cmdFindNext_, *cmdCancel_;
    QGroupBox* frame_;
    QRadioButton *optAll_, *optColumn_;
    QComboBox* cboWhere_;
    QCheckBox* chkSearchAllBooks_;
    // Kept and written back, never shown.
    QLabel* lblReplace_;
    QLineEdit* txtReplace_;
    QPushButton *cmdReplace_, *cmdReplaceAll_;
};

} // namespace mirla::phonebook
