// The Zadad 22's configuration editor frmKonfigE22: the frame of
// konfigframe.h with the Zadad 22's pages (basic settings, ISDN features,
// charges, the MSN and ISDN settings of one of its users A, B, C chosen on an
// inner tab strip, and the destination keys). It opens only for telephone
// model 4 and keeps the view it was closed in.
//
// The user pages always write back into the configuration and user they were
// filled from (the user-page pair), before they show another.
//
// Thread: user-interface thread.
#pragma once

#include "konfigframe.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

namespace mirla::configeditor {

class frmKonfigE22 : public KonfigFrame {
    Q_OBJECT
public:
    explicit frmKonfigE22(QWidget* parent = nullptr);
    // A window deleted while loaded unloads first.
    ~frmKonfigE22() override
    {
        if (loaded_)
            Form_Unload();
    }

    void Me_Set_Language() override;
    void tbsSubTab_Click();
    void Me_SetUser(int user);
    void Me_GetUser(int config, int user);
    const UserPagePair& userPagePair() const { return pair_; }

    mirla::LinkWindow::Kind linkWindowKind() const override { return mirla::LinkWindow::Kind::KonfigE22; }

protected:
    bool Me_InitTabs() override;
    void Me_SetKonfig() override;
    void Me_GetKonfig() override;
    QWidget* pageOf(const QString& key) const override;
    QList<QWidget*> telephonePages() const override;
    QList<QWidget*> enabledWithEditor() const override;
    void editEntry(const QString& tabKey) override;
    void setOpenFlag(bool open) override;
    bool opensSimple() const override { return false; }
    void beforePageSwitch() override;
    void pageShown(const QString& key) override;
    bool pagesEdited() const override;
    void refillChanged(bool keepEdits) override;

private:
    void fillUserPages(int user);
    void applyE22Pages(const E22Pages& p);
    E22Pages readE22Pages() const;
    void applyUserPages(const UserPages& u);
    UserPages readUserPages() const;
    // The pages' values as last filled or stored: what differs from them
    // the user has not stored yet.
    E22Pages shownE22_;
    UserPages shownUser_;
    int selectedUser() const;

    QTabBar* tbsSubTab = nullptr;
    QWidget* picBasicTab = nullptr;
    QWidget* picISDNTab = nullptr;
    QWidget* picGebühren = nullptr;
    QWidget* picUSERMSN = nullptr;
    QWidget* picUSERISDN = nullptr;
    UserPagePair pair_;
    bool filled_ = false;

    QComboBox* cboSprache = nullptr;
    QLineEdit *txtAmtskennziffer = nullptr, *txtDisplayKontrast = nullptr;
    QCheckBox* chkUseAmtskennziffer = nullptr;
    QCheckBox *chkVermittelnDisconnect = nullptr, *chkVermittelnAuflegen = nullptr, *chkHeadset = nullptr,
              *chkRufumleitungKeypad = nullptr, *chkKeypadumschaltung = nullptr;
    QLineEdit *txtGebühreneinheit = nullptr, *txtWaehrungsstring = nullptr;
    QLineEdit *txtMSN = nullptr, *txtMSNText = nullptr, *txtParkkennziffer = nullptr;
    QComboBox* cboMSNRufmelodie = nullptr;
    QSlider *sliMSNVol = nullptr, *sliMSNHoererLautstaerke = nullptr;
    QCheckBox *chkCLIR = nullptr, *chkCOLP = nullptr, *chkAnklopfen = nullptr;
    QIcon users_, user_;
};

} // namespace mirla::configeditor
