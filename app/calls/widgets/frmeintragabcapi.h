// The answering machine's settings of one MSN row of a configuration, for the
// configuration editor: machine on, rings, maximum recording time, listen-in
// and announcement file. Shown modeless, owned by the editor; nothing is
// written before OK. OK switches the row's machine off when the announcement
// file does not exist, since the machine could not play it.
//
// The configuration is kept only while it exists: once it is removed from
// Configs, OK writes nothing.
//
// Thread: user-interface thread.
#pragma once

#include "config/clsconfig.h"
#include "config/widgets/dialogparts.h"

#include <common/widgets/keptvalue.h>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ctlDateiAuswahl;
class ctlNummerText;

namespace mirla::calls {

class frmEintragABCapi : public QDialog {
    Q_OBJECT
public:
    explicit frmEintragABCapi(QWidget* owner = nullptr);
    // The one dialog, created (owned by owner) when it does not exist.
    static frmEintragABCapi* Instance(QWidget* owner = nullptr);

    // The row is the list item's tag (the row number the answering-machine
    // list carries), not its position, which names the wrong row when a row
    // is missing from the list.
    void Set_Values(mirla::config::clsConfig* XclsConfig, const mirla::config::ListItem& XEntry);
    void Me_SetLanguage();

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    mirla::config::dialogparts::KeptConfig config_;
    int row_ = 0;
    // A control the user left alone keeps the stored value, also one it
    // cannot show: counts beyond the boxes' ranges, a switch other than 0
    // and 1, a path the chooser shows relative to its folder.
    mirla::KeptValue<int> keptOn_, keptRings_, keptTime_, keptMithoeren_;
    mirla::KeptValue<QString> keptFile_;

    QLabel* lblDescription_;
    QLabel* lblMSNNr_;
    QLineEdit* txtMSNNr_;
    QLabel* lblMSN_;
    QLineEdit* txtMSN_;
    QCheckBox* chkABON_;
    QLabel* lblMSNAnsage_;
    ctlDateiAuswahl* ctlAnsage_;
    QLabel* lblAnzRufsignale_;
    ctlNummerText* ctlAnzRufsignale_;
    QLabel* lblMaxTime_;
    ctlNummerText* ctlMaxTime_;
    QCheckBox* chkMithoeren_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

} // namespace mirla::calls
