// The dialogs that edit one MSN row and one destination key of a
// configuration for the configuration editor. Shown modeless, owned by the
// editor; nothing is written before OK, and then only through the
// configuration's setters, so the telephone model's limits apply and only
// real changes are marked.
//
// Each dialog keeps its configuration only while it exists: once the
// configuration is removed from Configs (destroyed), OK writes nothing.
//
// A control that cannot show the stored value as it is (a list or slider
// after a hand-edited file or on a model with another range, the sound file
// chooser that shows a path relative to its folder) keeps that value unless
// the user changes the control.
//
// Thread: user-interface thread.
#pragma once

#include "config/clsconfig.h"
#include "dialogparts.h"

#include <common/widgets/keptvalue.h>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class ctlDateiAuswahl;

namespace mirla::config {

class frmEintragMSN : public QDialog {
    Q_OBJECT
public:
    explicit frmEintragMSN(QWidget* owner = nullptr);
    // The one dialog, created (owned by owner) when it does not exist.
    static frmEintragMSN* Instance(QWidget* owner = nullptr);

    // The row number is the numeric value of the list row's text.
    void Set_Values(clsConfig* XclsConfig, const ListItem& XEntry);
    void Me_SetLanguage();

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    dialogparts::KeptConfig config_;
    int row_ = 0;
    // A control the user left alone keeps the stored value, also one the
    // control could not show (or one the setter would cut or trim).
    mirla::KeptValue<int> keptMelody_, keptVol_, keptRufart_, keptAnsage_;
    mirla::KeptValue<QString> keptMSN_, keptMSNText_, keptFile_;

    QLabel* lblMSNNr_;
    QLabel* lblMSN_;
    QLabel* lblMSNText_;
    QLabel* lblRufmelodie_;
    QLabel* lblMSNVol_;
    QLabel* lblMSNRufart_;
    QLabel* lblMSNAnsage_;
    QLabel* lblDescription_;
    QLineEdit* txtMSNNr_;
    QLineEdit* txtMSN_;
    QLineEdit* txtMSNText_;
    ctlDateiAuswahl* ctlRufmelodie_;
    QComboBox* cboMSNRufmelodie_;
    QSlider* sliMSNVol_;
    QComboBox* cboMSNRufart_;
    QComboBox* cboMSNAnsage_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

class frmEintragZiel : public QDialog {
    Q_OBJECT
public:
    explicit frmEintragZiel(QWidget* owner = nullptr);
    static frmEintragZiel* Instance(QWidget* owner = nullptr);

    // The key number is the list row's tag.
    void Set_Values(clsConfig* XclsConfig, const ListItem& XEntry);
    void Me_SetLanguage();

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    dialogparts::KeptConfig config_;
    int key_ = 0;
    mirla::KeptValue<QString> keptZiel_;

    QLabel* lblZielNr_;
    QLabel* lblZiel_;
    QLabel* lblDescription_;
    QLineEdit* txtZielNr_;
    QLineEdit* txtZiel_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

} // namespace mirla::config
