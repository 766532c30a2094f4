// The standard configuration editor frmKonfig: the frame of konfigframe.h
// with the MSN list, the PC answering machine's list, the PC's ISDN page
// (remote-query PIN, CAPI block size) and the sound page as tabs, and the
// telephone's basic, destination-key, answering-machine and ISDN pages, which
// are filled and stored but get no tab.
//
// Thread: user-interface thread.
#pragma once

#include "konfigframe.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class ctlDateiAuswahl;

namespace mirla::configeditor {

class frmKonfig : public KonfigFrame {
    Q_OBJECT
public:
    explicit frmKonfig(QWidget* parent = nullptr);
    // A window deleted while loaded unloads first.
    ~frmKonfig() override
    {
        if (loaded_)
            Form_Unload();
    }

    void Me_Set_Language() override;
    void mnuEditSelectAll_Click() override;
    // Drops the selected MSN rows on a node of the tree.
    void Me_DropMSNOnNode(QTreeWidgetItem* node);

    mirla::LinkWindow::Kind linkWindowKind() const override { return mirla::LinkWindow::Kind::Konfig; }

protected:
    bool Me_InitTabs() override;
    void Me_InitLists() override;
    void Me_SetKonfig() override;
    void Me_GetKonfig() override;
    void refillChanged(bool keepEdits) override;
    QWidget* pageOf(const QString& key) const override;
    QList<QWidget*> telephonePages() const override;
    QList<QWidget*> enabledWithEditor() const override;
    void editEntry(const QString& tabKey) override;
    int selectedMsnRow() const override;
    void setOpenFlag(bool open) override;
    void writeColumnWidths() override;
    void dropMsnRows(QTreeWidgetItem* node) override { Me_DropMSNOnNode(node); }
    void prepareOpening() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyTelephonePages(const TelephonePages& p);
    TelephonePages readTelephonePages() const;

    QTreeWidget* lvListMSN = nullptr;
    QTreeWidget* lvListABCAPI = nullptr;
    QWidget* picBasicTab = nullptr;
    QWidget* picABTab = nullptr;
    QWidget* picISDNTab = nullptr;
    QWidget* picISDNCAPI = nullptr;
    QWidget* picAudio = nullptr;
    bool filled_ = false;

    QCheckBox *chkCLIR, *chkCOLP, *chkAnklopfen, *chkVermitteln;
    QComboBox* cboSprache = nullptr;
    QCheckBox *chkFehlerTon, *chkHeadset, *chkUseAmtskennziffer;
    QLineEdit *txtGebühreneinheit, *txtParkkennziffer, *txtAmtskennziffer;
    QCheckBox *chkABON, *chkMithören, *chkSparfunktion;
    QLineEdit *txtPinNummer, *txtAnzRufsignale, *txtMaxTime;
    QLineEdit* txtCAPIAbPin = nullptr;
    QComboBox *cboBlocksize, *cboOutDevice, *cboInDevice, *cboFormatRecording;
    ctlDateiAuswahl* ctlSoundVerzeichnis;
};

} // namespace mirla::configeditor
