/*
 * Edits one row's answer settings in a clsConfig: an on flag, a ring count (0 to 20), a time (0 to
 * 5000), a second flag and a .wav announcement file. Set_Values takes the config and a list item
 * whose tag is the row, and fills the controls. OK writes each value back through its kept*
 * wrapper, turns the on flag off when the sound file is missing, requests the config save and
 * refreshes the config editor. Closing drops the config and row, so a later OK writes nothing.
 */
#include "frmeintragabcapi.h"

#include "calls/modduosound.h"
#include "config/colconfig.h"

#include "common/keep.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/services.h"
#include "common/widgets/windowhelpers.h"

#include <ctldateiauswahl.h>
#include <ctlnummertext.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirla::calls {

using mirla::config::dialogparts::named;

namespace {
constexpr int kHelpContext = 60;
constexpr int kMaxRings = 20;
constexpr int kMaxSeconds = 5000;
} // namespace

frmEintragABCapi::frmEintragABCapi(QWidget* owner)
    : QDialog(owner),
      lblDescription_(named<QLabel>(this, "lblDescription")),
      lblMSNNr_(named<QLabel>(this, "lblMSNNr")),
      txtMSNNr_(named<QLineEdit>(this, "txtMSNNr")),
      lblMSN_(named<QLabel>(this, "lblMSN")),
      txtMSN_(named<QLineEdit>(this, "txtMSN")),
      chkABON_(named<QCheckBox>(this, "chkABON")),
      lblMSNAnsage_(named<QLabel>(this, "lblMSNAnsage")),
      ctlAnsage_(named<ctlDateiAuswahl>(this, "ctlAnsage")),
      lblAnzRufsignale_(named<QLabel>(this, "lblAnzRufsignale")),
      ctlAnzRufsignale_(named<ctlNummerText>(this, "ctlAnzRufsignale")),
      lblMaxTime_(named<QLabel>(this, "lblMaxTime")),
      ctlMaxTime_(named<ctlNummerText>(this, "ctlMaxTime")),
      chkMithoeren_(named<QCheckBox>(this, "chkMithören")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdCancel_(named<QPushButton>(this, "cmdCancel"))
{
    setObjectName(QStringLiteral("frmEintragABCapi"));
    setModal(false);
    // The row number and the MSN are shown for reference only and cannot be changed here.
    txtMSNNr_->setReadOnly(true);
    txtMSNNr_->setEnabled(false);
    txtMSN_->setReadOnly(true);
    txtMSN_->setEnabled(false);
    cmdOK_->setDefault(true);

    // The file picker starts in the default sound folder, lists only .wav files and offers a play
    // button to hear the choice.
    ctlAnsage_->SetDefaultPath(modDuoSound::Sound().DefaultSoundPath);
    ctlAnsage_->SetDialogFileSelect(QStringLiteral("Sound Dateien (*.wav)|*.wav"));
    ctlAnsage_->SetDialogHeader(QStringLiteral("Ansage auswählen ..."));
    ctlAnsage_->SetOnlyFolders(false);
    ctlAnsage_->SetShowPlayButton(true);
    ctlAnsage_->SetEnabled(true);
    ctlAnsage_->setMinimumWidth(260);
    // The number boxes limit input to 0 to kMaxRings rings and 0 to kMaxSeconds for the time.
    ctlAnzRufsignale_->SetMinCount(0);
    ctlAnzRufsignale_->SetMaxCount(kMaxRings);
    ctlMaxTime_->SetMinCount(0);
    ctlMaxTime_->SetMaxCount(kMaxSeconds);
    ctlAnzRufsignale_->setMinimumWidth(70);
    ctlMaxTime_->setMinimumWidth(70);

    // One column in the order of the fields; the number boxes right of their
    // labels.
    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(lblMSNNr_, r, 0);
    grid->addWidget(txtMSNNr_, r++, 1);
    grid->addWidget(lblMSN_, r, 0);
    grid->addWidget(txtMSN_, r++, 1);
    // The check boxes, the announcement label and the file picker span both columns.
    grid->addWidget(chkABON_, r++, 0, 1, 2);
    grid->addWidget(lblMSNAnsage_, r++, 0, 1, 2);
    grid->addWidget(ctlAnsage_, r++, 0, 1, 2);
    grid->addWidget(lblAnzRufsignale_, r, 0);
    grid->addWidget(ctlAnzRufsignale_, r++, 1, Qt::AlignLeft);
    grid->addWidget(lblMaxTime_, r, 0);
    grid->addWidget(ctlMaxTime_, r++, 1, Qt::AlignLeft);
    grid->addWidget(chkMithoeren_, r++, 0, 1, 2);
    // The shared helper places the description above the grid and the OK and Cancel buttons below
    // it.
    mirla::config::dialogparts::gridLayout(this, lblDescription_, grid, cmdOK_, cmdCancel_);

    connect(cmdOK_, &QPushButton::clicked, this, &frmEintragABCapi::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmEintragABCapi::cmdCancel_Click);
    basCommon::SetFormIcon(this);
    Me_SetLanguage();
}

frmEintragABCapi* frmEintragABCapi::Instance(QWidget* owner)
{
    // oneInstance hands out the same dialog for every owner while it exists.
    return mirla::config::dialogparts::oneInstance<frmEintragABCapi>(owner);
}

void frmEintragABCapi::Me_SetLanguage()
{
    setWindowTitle(modLanguage::GetLangString(5003));
    lblDescription_->setText(modLanguage::GetLangString(5301));
    lblMSNNr_->setText(modLanguage::GetLangString(5302));
    lblMSN_->setText(modLanguage::GetLangString(5303));
    chkABON_->setText(modLanguage::GetLangString(5030));
    lblMSNAnsage_->setText(modLanguage::GetLangString(5308));
    lblAnzRufsignale_->setText(modLanguage::GetLangString(5032));
    lblMaxTime_->setText(modLanguage::GetLangString(5033));
    chkMithoeren_->setText(modLanguage::GetLangString(5034));
    cmdOK_->setText(modLanguage::GetLangString(1));
    cmdCancel_->setText(modLanguage::GetLangString(2));
}

void frmEintragABCapi::Set_Values(mirla::config::clsConfig* XclsConfig, const mirla::config::ListItem& XEntry)
{
    config_.reset(XclsConfig);
    row_ = XEntry.tag;
    // Only rows 1 to kRows of a non-null config are accepted. Otherwise config_ is cleared, the
    // controls keep their old contents and OK only closes.
    if (!XclsConfig || row_ < 1 || row_ > mirla::config::kRows) {
        config_.reset();
        return;
    }
    const mirla::config::clsConfig& c = *XclsConfig;
    txtMSNNr_->setText(QString::number(row_));
    txtMSN_->setText(c.strMSN(row_));
    chkABON_->setChecked(c.intCAPIABOn(row_) != 0);
    ctlAnzRufsignale_->SetValue(c.intCAPIABRufanzahl(row_));
    ctlMaxTime_->SetValue(c.intCAPIABAufnahmezeit(row_));
    chkMithoeren_->setChecked(c.intCAPIABMithören(row_) != 0);
    ctlAnsage_->SetFilePath(c.strCAPIABFile(row_));
    // Each kept value records the stored value next to what its control shows after loading; OK
    // passes the control's current value through value().
    keptOn_.fill(c.intCAPIABOn(row_), chkABON_->isChecked() ? 1 : 0);
    keptRings_.fill(c.intCAPIABRufanzahl(row_), ctlAnzRufsignale_->Value());
    keptTime_.fill(c.intCAPIABAufnahmezeit(row_), ctlMaxTime_->Value());
    keptMithoeren_.fill(c.intCAPIABMithören(row_), chkMithoeren_->isChecked() ? 1 : 0);
    keptFile_.fill(c.strCAPIABFile(row_), ctlAnsage_->FilePath());
}

void frmEintragABCapi::cmdOK_Click()
{
    // Without a config, because of an invalid row or after the dialog closed, OK writes nothing
    // and only closes.
    if (mirla::config::clsConfig* c = config_.get()) {
        const int r = row_;
        c->intCAPIABOn(r, keptOn_.value(chkABON_->isChecked() ? 1 : 0));
        c->intCAPIABRufanzahl(r, keptRings_.value(ctlAnzRufsignale_->Value()));
        c->intCAPIABAufnahmezeit(r, keptTime_.value(ctlMaxTime_->Value()));
        c->intCAPIABMithören(r, keptMithoeren_.value(chkMithoeren_->isChecked() ? 1 : 0));
        const QString file = keptFile_.value(ctlAnsage_->FilePath());
        c->strCAPIABFile(r, file);
        // GetSoundPath resolves the stored name; if that file does not exist, the on flag is
        // forced to 0 even when it was ticked.
        if (!basCommon::FileExists(modDuoSound::GetSoundPath(file)))
            c->intCAPIABOn(r, 0);
        // The config is saved before the editor refreshes, so the editor shows what was saved; the
        // refresh is skipped when no editor is installed.
        mirla::keep::Now(this, {Konfiguration::Konfig_save});
        if (auto* editor = mirla::Services().configEditor)
            editor->refresh();
    }
    close();
}

void frmEintragABCapi::cmdCancel_Click() { close(); }

void frmEintragABCapi::closeEvent(QCloseEvent* e)
{
    // Clearing the config and row on every close keeps a later OK from writing into a config this
    // dialog no longer edits.
    config_.reset();
    row_ = 0;
    mirla::config::dialogparts::focusBackToEditor();
    QDialog::closeEvent(e);
}

void frmEintragABCapi::keyPressEvent(QKeyEvent* e)
{
    // The help key opens help at kHelpContext and the cancel key runs cmdCancel_Click; any other
    // key goes to QDialog.
    if (!mirla::config::dialogparts::helpOrCancelKey(this, e, kHelpContext, [this] { cmdCancel_Click(); }))
        QDialog::keyPressEvent(e);
}

} // namespace mirla::calls
