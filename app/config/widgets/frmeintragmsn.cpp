/*
 * Two modeless entry dialogs edit one part of a clsConfig: frmEintragMSN edits one numbered MSN
 * row (number, text, melody, volume, call type, announcement and ring file), and frmEintragZiel
 * edits one destination key. A caller gets the single window from Instance and then passes the
 * configuration and the clicked list entry to Set_Values. Set_Values checks the row or key, fills
 * the controls and records each starting value in a kept* member. cmdOK_Click writes back only
 * enabled fields whose kept entry reports an edit, then saves and refreshes the editor. closeEvent
 * drops the configuration link.
 */
#include "frmeintragmsn.h"

#include "config/colconfig.h"
#include "config/deps.h"

#include <common/keep.h>
#include <common/language.h>
#include <common/services.h>
#include <common/settings.h>
#include <common/widgets/windowhelpers.h>
#include <ctldateiauswahl.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace mirla::config {

using dialogparts::named;

namespace {

// Help page that F1 opens in both dialogs, passed to helpOrCancelKey.
constexpr int kHelpContext = 60;

// The numeric value at the start of a text, as the list rows carry it.
int leadingNumber(const QString& text)
{
    // Leading digits are counted after trimming. "12 Büro" gives "12" and so 12. A text that does
    // not start with a digit gives an empty string, which toInt turns into 0; Set_Values rejects
    // that as a row below 1.
    const QString t = text.trimmed();
    int i = 0;
    while (i < t.size() && t.at(i).isDigit())
        ++i;
    return t.left(i).toInt();
}

// Uses the call-handling service's sound path when that service exists, otherwise the "sound/"
// folder under the program folder.
QString defaultSoundFolder()
{
    if (auto* calls = mirla::Services().callHandling)
        return calls->defaultSoundPath();
    return Settings().ProgramFolder + QStringLiteral("sound/");
}

} // namespace

// --- MSN row ------------------------------------------------------------------

frmEintragMSN::frmEintragMSN(QWidget* owner)
    : QDialog(owner),
      lblMSNNr_(named<QLabel>(this, "lblMSNNr")),
      lblMSN_(named<QLabel>(this, "lblMSN")),
      lblMSNText_(named<QLabel>(this, "lblMSNText")),
      lblRufmelodie_(named<QLabel>(this, "lblRufmelodie")),
      lblMSNVol_(named<QLabel>(this, "lblMSNVol")),
      lblMSNRufart_(named<QLabel>(this, "lblMSNRufart")),
      lblMSNAnsage_(named<QLabel>(this, "lblMSNAnsage")),
      lblDescription_(named<QLabel>(this, "lblDescription")),
      txtMSNNr_(named<QLineEdit>(this, "txtMSNNr")),
      txtMSN_(named<QLineEdit>(this, "txtMSN")),
      txtMSNText_(named<QLineEdit>(this, "txtMSNText")),
      ctlRufmelodie_(named<ctlDateiAuswahl>(this, "ctlRufmelodie")),
      cboMSNRufmelodie_(named<QComboBox>(this, "cboMSNRufmelodie")),
      sliMSNVol_(named<QSlider>(this, "sliMSNVol")),
      cboMSNRufart_(named<QComboBox>(this, "cboMSNRufart")),
      cboMSNAnsage_(named<QComboBox>(this, "cboMSNAnsage")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdCancel_(named<QPushButton>(this, "cmdCancel"))
{
    // Tests find the dialog by this name, as they find its controls.
    setObjectName(QStringLiteral("frmEintragMSN"));
    // Modeless, so the configuration can be removed while the dialog is open; config_ is a
    // KeptConfig for that reason.
    setModal(false);
    txtMSNNr_->setReadOnly(true);
    sliMSNVol_->setOrientation(Qt::Horizontal);
    // Volume steps 0 to 6. setValue clamps to this range, so a stored 9 is shown as 6.
    sliMSNVol_->setRange(0, 6);
    // The hidden list is still filled, selected and, when enabled, written back on OK.
    cboMSNRufmelodie_->setVisible(false);
    cmdOK_->setDefault(true);

    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(lblMSNNr_, r, 0);
    grid->addWidget(txtMSNNr_, r++, 1);
    grid->addWidget(lblMSN_, r, 0);
    grid->addWidget(txtMSN_, r++, 1);
    grid->addWidget(lblMSNText_, r, 0);
    grid->addWidget(txtMSNText_, r++, 1);
    // The file chooser takes the place of the hidden melody list.
    grid->addWidget(lblRufmelodie_, r, 0);
    // The chooser and the hidden list share the same grid cell.
    grid->addWidget(ctlRufmelodie_, r, 1);
    grid->addWidget(cboMSNRufmelodie_, r++, 1);
    grid->addWidget(lblMSNVol_, r, 0);
    grid->addWidget(sliMSNVol_, r++, 1);
    grid->addWidget(lblMSNRufart_, r, 0);
    grid->addWidget(cboMSNRufart_, r++, 1);
    grid->addWidget(lblMSNAnsage_, r, 0);
    grid->addWidget(cboMSNAnsage_, r++, 1);
    dialogparts::gridLayout(this, lblDescription_, grid, cmdOK_, cmdCancel_);

    ctlRufmelodie_->setVisible(true);
    ctlRufmelodie_->SetDefaultPath(defaultSoundFolder());
    ctlRufmelodie_->SetDialogFileSelect(QStringLiteral("Sound Dateien (*.wav)|*.wav"));
    ctlRufmelodie_->SetDialogHeader(QStringLiteral("Ansage auswählen ..."));
    ctlRufmelodie_->SetOnlyFolders(false);
    ctlRufmelodie_->SetShowPlayButton(true);
    ctlRufmelodie_->SetEnabled(true);

    // valueChanged fires only on a real change, so Set_Values also sets the tooltip itself after
    // setValue.
    connect(sliMSNVol_, &QSlider::valueChanged, this, [this](int v) { sliMSNVol_->setToolTip(QString::number(v)); });
    connect(cmdOK_, &QPushButton::clicked, this, &frmEintragMSN::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmEintragMSN::cmdCancel_Click);

    basCommon::SetFormIcon(this);
    // Must run before Set_Values: it fills the combo items whose indexes Set_Values selects.
    Me_SetLanguage();
}

// One window per dialog type. It is deleted on close, so the next call after closing creates a
// fresh one.
frmEintragMSN* frmEintragMSN::Instance(QWidget* owner) { return dialogparts::oneInstance<frmEintragMSN>(owner); }

void frmEintragMSN::Me_SetLanguage()
{
    setWindowTitle(deps::langString(5300));
    lblDescription_->setText(deps::langString(5301));
    lblMSNNr_->setText(deps::langString(5302));
    lblMSN_->setText(deps::langString(5303));
    lblMSNText_->setText(deps::langString(5304));
    lblRufmelodie_->setText(deps::langString(5305));
    lblMSNVol_->setText(deps::langString(5306));
    lblMSNRufart_->setText(deps::langString(5307));
    lblMSNAnsage_->setText(deps::langString(5308));
    cmdOK_->setText(deps::langString(1));
    cmdCancel_->setText(deps::langString(2));

    // Fixed item texts, not language texts.
    cboMSNRufmelodie_->clear();
    // Seven items "0" to "6", so an item's index equals the melody number it stands for.
    for (int i = 0; i <= 6; ++i)
        cboMSNRufmelodie_->addItem(QString::number(i));
    cboMSNRufart_->clear();
    // The index, 0 to 4, is the stored call-type value.
    cboMSNRufart_->addItems({QStringLiteral("Melodie"), QStringLiteral("Melodie+MSN"), QStringLiteral("Melodie+Name"),
                             QStringLiteral("MSN+Name"), QStringLiteral("MSN")});
    cboMSNAnsage_->clear();
    // Indexes 0 to 3 match stored values 0 to 3. Index 4 ("Aus") stands for the stored value 255
    // (see the mapping below and in cmdOK_Click).
    cboMSNAnsage_->addItems(
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("Aus")});
}

void frmEintragMSN::Set_Values(clsConfig* XclsConfig, const ListItem& XEntry)
{
    // Set first, then cleared on rejection, so a bad entry leaves config_ null and OK only closes
    // the dialog.
    config_.reset(XclsConfig);
    // The row number comes from the entry text, not from its tag.
    row_ = leadingNumber(XEntry.text);
    if (!XclsConfig || row_ < 1 || row_ > kRows) {
        config_.reset();
        return;
    }
    const clsConfig& c = *XclsConfig;
    const int r = row_;
    txtMSNNr_->setText(QString::number(r));
    // A zero ex* flag means the field does not exist for this configuration; the control is shown
    // but disabled.
    txtMSN_->setEnabled(c.exMSN(r) != 0);
    txtMSN_->setText(c.strMSN(r));
    txtMSNText_->setEnabled(c.exMSNText(r) != 0);
    txtMSNText_->setText(c.strMSNText(r));

    const bool rufart = c.exMSNRufart(r) != 0;
    cboMSNRufart_->setEnabled(rufart);
    // Call type and announcement are hidden, label included, when absent, instead of only being
    // disabled.
    cboMSNRufart_->setVisible(rufart);
    lblMSNRufart_->setVisible(rufart);
    const int rufartValue = c.intMSNRufart(r);
    // A stored value outside 0 to 4, e.g. 7, selects nothing (-1). The kept entry then records 7
    // and -1.
    cboMSNRufart_->setCurrentIndex(rufartValue >= 0 && rufartValue <= 4 ? rufartValue : -1);

    cboMSNRufmelodie_->setEnabled(c.exMSNMelodA(r) != 0);
    const int melody = c.intMSNMelodA(r);
    cboMSNRufmelodie_->setCurrentIndex(melody >= 0 && melody <= 6 ? melody : -1);

    sliMSNVol_->setEnabled(c.exMSNVol(r) != 0);
    sliMSNVol_->setValue(c.intMSNVol(r));
    sliMSNVol_->setToolTip(QString::number(sliMSNVol_->value()));

    const bool ansage = c.exMSNAnsage(r) != 0;
    cboMSNAnsage_->setEnabled(ansage);
    cboMSNAnsage_->setVisible(ansage);
    lblMSNAnsage_->setVisible(ansage);
    const int ansageValue = c.intMSNAnsage(r);
    // 255 selects 4, 2 selects 2, and 100 selects -1.
    cboMSNAnsage_->setCurrentIndex(ansageValue == 255 ? 4 : (ansageValue >= 0 && ansageValue <= 3) ? ansageValue : -1);

    ctlRufmelodie_->SetFilePath(c.strMSNRufartFile(r));

    // Each kept entry takes the configuration's value and the value the control shows, which can
    // differ after clamping or an unmatched index.
    keptMSN_.fill(c.strMSN(r), txtMSN_->text());
    keptMSNText_.fill(c.strMSNText(r), txtMSNText_->text());
    keptMelody_.fill(melody, cboMSNRufmelodie_->currentIndex());
    keptVol_.fill(c.intMSNVol(r), sliMSNVol_->value());
    keptRufart_.fill(rufartValue, cboMSNRufart_->currentIndex());
    keptAnsage_.fill(ansageValue, cboMSNAnsage_->currentIndex());
    keptFile_.fill(c.strMSNRufartFile(r), ctlRufmelodie_->FilePath());
}

void frmEintragMSN::cmdOK_Click()
{
    // Null when Set_Values rejected the entry or the configuration was destroyed while the dialog
    // was open; then nothing is written and the dialog just closes.
    if (clsConfig* config = config_.get()) {
        clsConfig& c = *config;
        const int r = row_;
        // Disabled controls are never written back, even if their text changed.
        if (txtMSN_->isEnabled() && keptMSN_.edited(txtMSN_->text()))
            c.strMSN(r, txtMSN_->text().trimmed());
        if (txtMSNText_->isEnabled() && keptMSNText_.edited(txtMSNText_->text()))
            c.strMSNText(r, txtMSNText_->text().trimmed());
        if (cboMSNRufart_->isEnabled() && keptRufart_.edited(cboMSNRufart_->currentIndex()))
            c.intMSNRufart(r, cboMSNRufart_->currentIndex());
        if (cboMSNRufmelodie_->isEnabled() && keptMelody_.edited(cboMSNRufmelodie_->currentIndex()))
            c.intMSNMelodA(r, cboMSNRufmelodie_->currentIndex());
        if (sliMSNVol_->isEnabled() && keptVol_.edited(sliMSNVol_->value()))
            c.intMSNVol(r, sliMSNVol_->value());
        if (cboMSNAnsage_->isEnabled() && keptAnsage_.edited(cboMSNAnsage_->currentIndex())) {
            const int i = cboMSNAnsage_->currentIndex();
            // Maps "Aus" (index 4) back to the stored 255.
            c.intMSNAnsage(r, i == 4 ? 255 : i);
        }
        // Only what the user changed: a switch while the dialog was open may
        // have given the row another ring sound.
        if (keptFile_.edited(ctlRufmelodie_->FilePath()))
            c.strMSNRufartFile(r, ctlRufmelodie_->FilePath());
        // Saving happens on every OK with a live configuration, even when no field was written.
        mirla::keep::Now(this, {Konfiguration::Konfig_save});
        // Lets the editor's list show the new row values.
        if (auto* editor = mirla::Services().configEditor)
            editor->refresh();
    }
    close();
}

void frmEintragMSN::cmdCancel_Click() { close(); }

void frmEintragMSN::closeEvent(QCloseEvent* e)
{
    // Cleared so that nothing still running after the close can write into the configuration.
    config_.reset();
    row_ = 0;
    // Wrapped so that a failure there cannot stop the close.
    dialogparts::focusBackToEditor();
    QDialog::closeEvent(e);
}

void frmEintragMSN::keyPressEvent(QKeyEvent* e)
{
    // F1 opens help. Escape goes through cmdCancel_Click and so through closeEvent. Any other key
    // gets the default dialog handling.
    if (!dialogparts::helpOrCancelKey(this, e, kHelpContext, [this] { cmdCancel_Click(); }))
        QDialog::keyPressEvent(e);
}

// --- Destination key ----------------------------------------------------------

frmEintragZiel::frmEintragZiel(QWidget* owner)
    : QDialog(owner),
      lblZielNr_(named<QLabel>(this, "lblZielNr")),
      lblZiel_(named<QLabel>(this, "lblZiel")),
      lblDescription_(named<QLabel>(this, "lblDescription")),
      txtZielNr_(named<QLineEdit>(this, "txtZielNr")),
      txtZiel_(named<QLineEdit>(this, "txtZiel")),
      cmdOK_(named<QPushButton>(this, "cmdOK")),
      cmdCancel_(named<QPushButton>(this, "cmdCancel"))
{
    // The tests rely on this name; it is modeless like the MSN dialog.
    setObjectName(QStringLiteral("frmEintragZiel"));
    setModal(false);
    txtZielNr_->setReadOnly(true);
    cmdOK_->setDefault(true);
    auto* grid = new QGridLayout;
    grid->addWidget(lblZielNr_, 0, 0);
    grid->addWidget(txtZielNr_, 0, 1);
    grid->addWidget(lblZiel_, 1, 0);
    grid->addWidget(txtZiel_, 1, 1);
    dialogparts::gridLayout(this, lblDescription_, grid, cmdOK_, cmdCancel_);
    connect(cmdOK_, &QPushButton::clicked, this, &frmEintragZiel::cmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmEintragZiel::cmdCancel_Click);
    basCommon::SetFormIcon(this);
    Me_SetLanguage();
}

frmEintragZiel* frmEintragZiel::Instance(QWidget* owner) { return dialogparts::oneInstance<frmEintragZiel>(owner); }

void frmEintragZiel::Me_SetLanguage()
{
    setWindowTitle(deps::langString(5320));
    lblDescription_->setText(deps::langString(5321));
    lblZielNr_->setText(deps::langString(5322));
    lblZiel_->setText(deps::langString(5323));
    cmdOK_->setText(deps::langString(1));
    cmdCancel_->setText(deps::langString(2));
}

void frmEintragZiel::Set_Values(clsConfig* XclsConfig, const ListItem& XEntry)
{
    config_.reset(XclsConfig);
    // The key number comes from the entry's tag. Key 0 is accepted, unlike MSN row 0.
    key_ = XEntry.tag;
    if (!XclsConfig || key_ < 0 || key_ > kMaxKey) {
        config_.reset();
        return;
    }
    // Read-only display of the key number being edited.
    txtZielNr_->setText(QString::number(key_));
    txtZiel_->setEnabled(XclsConfig->exZielwahl(key_) != 0);
    txtZiel_->setText(XclsConfig->strZielwahl(key_));
    keptZiel_.fill(XclsConfig->strZielwahl(key_), txtZiel_->text());
}

void frmEintragZiel::cmdOK_Click()
{
    clsConfig* config = config_.get();
    // Written only when the configuration still exists, the field exists and its kept entry
    // reports an edit.
    if (config && txtZiel_->isEnabled() && keptZiel_.edited(txtZiel_->text()))
        config->strZielwahl(key_, txtZiel_->text().trimmed());
    if (config)
        mirla::keep::Now(this, {Konfiguration::Konfig_save});
    // The editor refresh runs even without a live configuration. Each of the two editor views is
    // refreshed only if it is open.
    if (auto* editor = mirla::Services().configEditor) {
        if (editor->konfigOpen())
            editor->refresh();
        if (editor->konfigE22Open())
            editor->refreshE22();
    }
    close();
}

void frmEintragZiel::cmdCancel_Click() { close(); }

void frmEintragZiel::closeEvent(QCloseEvent* e)
{
    // Drops the configuration and key, so nothing after the close writes to them.
    config_.reset();
    key_ = 0;
    QDialog::closeEvent(e);
}

void frmEintragZiel::keyPressEvent(QKeyEvent* e)
{
    // Same F1/Escape handling and help page as the MSN dialog.
    if (!dialogparts::helpOrCancelKey(this, e, kHelpContext, [this] { cmdCancel_Click(); }))
        QDialog::keyPressEvent(e);
}

} // namespace mirla::config
