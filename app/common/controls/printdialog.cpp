/*
 * Builds and runs a print dialog from a request and a list of printers. The constructor lays out
 * printer details, paper, print-to-file, page range and copies, and sets them from the request's
 * flags and values. Printers listed without details are asked in the background: printerChosen
 * starts a question, a 50 ms timer calls askPending until each question finishes, and showPrinter
 * redraws the details, the paper list and the OK state. asking_ holds printers being asked and
 * silent_ printers that did not answer; OK stays disabled for either. After acceptance, chosen()
 * turns the controls into a result with a print setup.
 */
#include "printdialog.h"

#include "common/language.h"
#include "common/log.h"
#include "common/prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPageSize>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

namespace commondialog {
namespace {

// Every visible text comes from the language table by number.
QString text(int id) { return modLanguage::GetLangString(id); }

// The paper offered where the printer names none (a PDF file, a printer
// that tells no list).
const char* const kStandardMedia[] = {"iso_a4_210x297mm", "iso_a3_297x420mm", "iso_a5_148x210mm", "na_letter_8.5x11in",
                                      "na_legal_8.5x14in"};

QStringList standardMedia()
{
    QStringList out;
    for (const char* m : kStandardMedia)
        out << QString::fromLatin1(m);
    return out;
}

// The paper people of this locale take when nothing else is said.
QString localMedia()
{
    // Letter where US customary measurement is used, A4 everywhere else.
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QStringLiteral("na_letter_8.5x11in")
                                                                      : QStringLiteral("iso_a4_210x297mm");
}

// What the paper is called for people; "" for a name that carries no size.
QString paperName(const QString& media)
{
    double w = 0, h = 0;
    // A name from which no size in millimetres can be read gives no text, so fillPaper leaves it
    // out.
    if (!mirla::print::MediaSize(media, w, h))
        return {};
    // FuzzyMatch lets a size close to a standard one take that standard's name (210 × 297 gives
    // A4); anything else stays Custom and is written in millimetres, e.g. "100 × 150 mm".
    const QPageSize size(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    if (size.id() != QPageSize::Custom)
        return size.name();
    return QStringLiteral("%1 × %2 mm").arg(QLocale().toString(w, 'f', 0), QLocale().toString(h, 'f', 0));
}

QString stateText(int state)
{
    // Only states 3, 4 and 5 have a text; any other state leaves the status empty.
    switch (state) {
    case 3:
        return text(1467);
    case 4:
        return text(1468);
    case 5:
        return text(1469);
    default:
        return {};
    }
}

QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // What the server tells is data, never markup.
    label->setTextFormat(Qt::PlainText);
    // Selectable so a shown value can be copied, but never editable.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long text wraps rather than widening the dialog (a state such as
    // "does not answer" appears while the dialog is open).
    label->setWordWrap(true);
    return label;
}

} // namespace

PrintDialog::PrintDialog(const PrintDialogRequest& request, const mirla::print::Printers& printers, QWidget* parent)
    : QDialog(parent), request_(request), printers_(printers)
{
    setObjectName(QStringLiteral("dlgPrint"));
    setWindowTitle(text(580));

    printer_ = new QComboBox(this);
    printer_->setObjectName(QStringLiteral("cboPrinter"));
    // Sized for 24 characters rather than its longest entry, so a long printer name does not widen
    // the dialog.
    printer_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    printer_->setMinimumContentsLength(24);
    status_ = plainLabel(this, "lblStatus");
    type_ = plainLabel(this, "lblType");
    where_ = plainLabel(this, "lblWhere");
    comment_ = plainLabel(this, "lblComment");
    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("cboPaper"));
    toFile_ = new QCheckBox(text(584), this);
    toFile_->setObjectName(QStringLiteral("chkPrintToFile"));
    fileLabel_ = new QLabel(text(3320), this);
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("txtFile"));
    // The buddy lets the label's shortcut move focus to the field.
    fileLabel_->setBuddy(file_);
    browse_ = new QPushButton(text(3311), this);
    browse_->setObjectName(QStringLiteral("cmdBrowse"));

    auto* printerLabel = new QLabel(text(581), this);
    printerLabel->setBuddy(printer_);
    auto* paperLabel = new QLabel(text(1457), this);
    paperLabel->setBuddy(paper_);
    auto* printerBox = new QGroupBox(this);
    auto* grid = new QGridLayout(printerBox);
    grid->addWidget(printerLabel, 0, 0);
    grid->addWidget(printer_, 0, 1, 1, 2);
    int row = 1;
    // Rows 1 to 4 hold status, type, location and comment in that order; the paper row is placed
    // at row 5 by number, so this loop must add exactly four rows.
    for (const auto& [id, shown] :
         {std::pair{1453, status_}, std::pair{1454, type_}, std::pair{1455, where_}, std::pair{1456, comment_}}) {
        grid->addWidget(new QLabel(text(id), printerBox), row, 0, Qt::AlignTop);
        grid->addWidget(shown, row, 1, 1, 2);
        ++row;
    }
    grid->addWidget(paperLabel, 5, 0);
    grid->addWidget(paper_, 5, 1, 1, 2);
    grid->addWidget(toFile_, 6, 0, 1, 3);
    grid->addWidget(fileLabel_, 7, 0);
    grid->addWidget(file_, 7, 1);
    grid->addWidget(browse_, 7, 2);
    grid->setColumnStretch(1, 1);

    auto* rangeBox = new QGroupBox(text(1458), this);
    all_ = new QRadioButton(text(1459), rangeBox);
    all_->setObjectName(QStringLiteral("optAll"));
    pages_ = new QRadioButton(text(1460), rangeBox);
    pages_->setObjectName(QStringLiteral("optPages"));
    selection_ = new QRadioButton(text(1463), rangeBox);
    selection_->setObjectName(QStringLiteral("optSelection"));
    from_ = new QSpinBox(rangeBox);
    from_->setObjectName(QStringLiteral("txtFrom"));
    to_ = new QSpinBox(rangeBox);
    to_->setObjectName(QStringLiteral("txtTo"));
    auto* fromLabel = new QLabel(text(1461), rangeBox);
    fromLabel->setBuddy(from_);
    auto* toLabel = new QLabel(text(1462), rangeBox);
    toLabel->setBuddy(to_);
    // The pages can be typed only where a page range may be chosen.
    const bool pagesOffered = !(request.flags & PD_NOPAGENUMS);
    // The page labels and spin boxes are disabled together when PD_NOPAGENUMS is set.
    for (QWidget* w : std::initializer_list<QWidget*>{fromLabel, from_, toLabel, to_})
        w->setEnabled(pagesOffered);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(pages_);
    pagesRow->addWidget(fromLabel);
    pagesRow->addWidget(from_);
    pagesRow->addWidget(toLabel);
    pagesRow->addWidget(to_);
    pagesRow->addStretch();
    auto* range = new QVBoxLayout(rangeBox);
    range->addWidget(all_);
    range->addLayout(pagesRow);
    range->addWidget(selection_);

    auto* copiesBox = new QGroupBox(text(1464), this);
    copies_ = new QSpinBox(copiesBox);
    copies_->setObjectName(QStringLiteral("spnCopies"));
    copies_->setRange(1, 999);
    collate_ = new QCheckBox(text(1466), copiesBox);
    collate_->setObjectName(QStringLiteral("chkCollate"));
    auto* copiesLabel = new QLabel(text(1465), copiesBox);
    copiesLabel->setBuddy(copies_);
    auto* copiesGrid = new QGridLayout(copiesBox);
    copiesGrid->addWidget(copiesLabel, 0, 0);
    copiesGrid->addWidget(copies_, 0, 1);
    copiesGrid->addWidget(collate_, 1, 0, 1, 2);
    copiesGrid->setRowStretch(2, 1);

    buttons_ = new QDialogButtonBox(this);
    ok_ = buttons_->addButton(text(1), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    ok_->setDefault(true);
    QPushButton* cancel = buttons_->addButton(text(2), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lower = new QHBoxLayout;
    lower->addWidget(rangeBox, 1);
    lower->addWidget(copiesBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(printerBox);
    layout->addLayout(lower);
    layout->addWidget(buttons_);

    // The page range and its limits, as the caller gave them.
    const int lowest = request.minPage > 0 ? request.minPage : 1;
    const int highest = request.maxPage >= lowest ? request.maxPage : 9999;
    for (QSpinBox* box : {from_, to_})
        box->setRange(lowest, highest);
    // A fromPage of 0 starts at the lowest page and a toPage of 0 repeats the from value; values
    // outside the range are clamped by the spin boxes.
    from_->setValue(request.fromPage > 0 ? request.fromPage : lowest);
    to_->setValue(request.toPage > 0 ? request.toPage : from_->value());
    pages_->setEnabled(pagesOffered);
    selection_->setEnabled(!(request.flags & PD_NOSELECTION));
    // A flag picks Pages or Selection only when that option is enabled; otherwise All is checked,
    // so one option always starts checked.
    if ((request.flags & PD_PAGENUMS) && pages_->isEnabled())
        pages_->setChecked(true);
    else if ((request.flags & PD_SELECTION) && selection_->isEnabled())
        selection_->setChecked(true);
    else
        all_->setChecked(true);
    // A count of 0 or less gives 1 copy, and a count above 999 is cut to 999.
    copies_->setValue(request.copies > 0 ? std::min(request.copies, copies_->maximum()) : 1);

    // Selects the printer marked default, or the first one when none is; if several are marked,
    // the last one marked wins. The item data holds the name that currentName reads.
    int first = -1;
    for (const mirla::print::PrinterDetails& p : printers_.list) {
        printer_->addItem(p.name, p.name);
        if (p.isDefault || first < 0)
            first = printer_->count() - 1;
    }
    if (first >= 0)
        printer_->setCurrentIndex(first);
    // With no printers the combo is disabled and currentName returns an empty string.
    printer_->setEnabled(printer_->count() > 0);

    const bool fileHidden = request.flags & PD_HIDEPRINTTOFILE;
    toFile_->setVisible(!fileHidden);
    fileLabel_->setVisible(!fileHidden);
    file_->setVisible(!fileHidden);
    browse_->setVisible(!fileHidden);
    // Without a printer a PDF file is the only place to print to.
    const bool fileOffered = !fileHidden && !(request.flags & PD_DISABLEPRINTTOFILE);
    // With no printer, file output starts checked and the box is disabled so it cannot be
    // unchecked; with printers it starts unchecked.
    toFile_->setChecked(fileOffered && printer_->count() == 0);
    toFile_->setEnabled(fileOffered && printer_->count() > 0);

    // The timer runs only while a question is pending: printerChosen starts it and askPending
    // stops it.
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &PrintDialog::askPending);
    connect(printer_, &QComboBox::currentIndexChanged, this, &PrintDialog::printerChosen);
    // Turning file output off runs printerChosen again, so a printer not yet asked is asked then.
    connect(toFile_, &QCheckBox::toggled, this, &PrintDialog::printerChosen);
    connect(file_, &QLineEdit::textChanged, this, &PrintDialog::updateOk);
    connect(copies_, &QSpinBox::valueChanged, this, &PrintDialog::updateOk);
    connect(browse_, &QPushButton::clicked, this, &PrintDialog::browse);
    for (QSpinBox* box : {from_, to_}) {
        // Typing a page picks the page range.
        connect(box, &QSpinBox::valueChanged, this, [this] {
            // Only a change made while a page box has focus counts, so the values set in the
            // constructor do not select the page range.
            if (pages_->isEnabled() && (from_->hasFocus() || to_->hasFocus()))
                pages_->setChecked(true);
        });
    }
    // Run once so the first printer is asked and the details, paper and OK state are filled before
    // the dialog shows.
    printerChosen();
}

PrintDialog::~PrintDialog() = default;

// The item data, not the shown text, gives the printer name.
QString PrintDialog::currentName() const { return printer_->currentData().toString(); }

QString PrintDialog::filePath() const
{
    // Blank or whitespace-only input counts as no file, which keeps OK disabled when printing to a
    // file.
    const QString typed = file_->text().trimmed();
    if (typed.isEmpty())
        return {};
    // A bare name goes to the home folder, not into the program's folder.
    return QDir::home().absoluteFilePath(QDir::fromNativeSeparators(typed));
}

void PrintDialog::printerChosen()
{
    const QString name = currentName();
    const mirla::print::PrinterDetails* p = printers_.find(name);
    // A printer is asked only when it lacks details, output is not to a file and no question for
    // it is running; asking again clears an earlier no-answer mark, so choosing the printer again
    // retries it.
    if (p && !p->detailed && !toFile_->isChecked() && !asking_.contains(name)) {
        silent_.remove(name);
        // The question is started with the kDetailsBoundMs limit and stays in asking_ until
        // askPending sees it finish.
        asking_.insert(name, mirla::print::PrinterQuestion::Start(*p, kDetailsBoundMs));
        poll_->start();
    }
    showPrinter();
}

void PrintDialog::askPending()
{
    bool changed = false;
    // erase returns the next entry, so the loop moves on only by continue or by erase.
    for (auto it = asking_.begin(); it != asking_.end();) {
        const auto state = it.value()->state();
        if (state == mirla::print::Question::State::Asking) {
            ++it;
            continue;
        }
        if (state == mirla::print::Question::State::Answered) {
            const mirla::print::PrinterDetails told = it.value()->details();
            // An answer replaces every list entry with that name, so later lookups find the
            // detailed record.
            for (mirla::print::PrinterDetails& p : printers_.list) {
                if (p.name == told.name)
                    p = told;
            }
        } else {
            // Any finished state other than Answered marks the printer silent, which keeps OK
            // disabled until printerChosen asks it again.
            silent_.insert(it.key(), true);
            Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                QStringLiteral("Print: the printer '") + it.key() + QStringLiteral("' (") +
                                    mirla::print::ServerName() +
                                    QStringLiteral(") does not answer; it cannot be chosen now"));
        }
        it = asking_.erase(it);
        changed = true;
    }
    if (asking_.isEmpty())
        poll_->stop();
    // The display is redrawn only when a question has finished, not on every 50 ms tick.
    if (changed)
        showPrinter();
}

void PrintDialog::showPrinter()
{
    const bool toFile = toFile_->isChecked();
    file_->setEnabled(toFile);
    fileLabel_->setEnabled(toFile);
    browse_->setEnabled(toFile);
    // A file holds one copy.
    copies_->setEnabled(!toFile);
    const QString name = currentName();
    const mirla::print::PrinterDetails* p = printers_.find(name);
    QString state;
    // The status is chosen in this order: no printers, a question running, no answer, then the
    // state the printer reported.
    if (printer_->count() == 0)
        state = text(1477);
    else if (asking_.contains(name))
        state = text(1470);
    else if (silent_.contains(name))
        state = text(1471);
    else if (p)
        state = stateText(p->state);
    status_->setText(state);
    type_->setText(p ? p->makeAndModel : QString());
    where_->setText(p ? p->location : QString());
    comment_->setText(p ? p->info : QString());
    // The standard list with the locale paper is offered for a file, an unknown or undetailed
    // printer, or one naming no paper; otherwise the printer's own list with its default, or the
    // locale paper when it names none.
    if (toFile || !p || !p->detailed || p->media.isEmpty())
        fillPaper(standardMedia(), localMedia());
    else
        fillPaper(p->media, p->defaultMedia.isEmpty() ? localMedia() : p->defaultMedia);
    updateOk();
    // Runs after the texts are set, so the new wrapping is measured.
    growToFit();
}

void PrintDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Narrowed, a text wraps onto more lines.
    growToFit();
}

void PrintDialog::growToFit()
{
    // A state that wraps onto more lines than the one before needs more
    // height, which neither the grid (it shares the height out among its
    // rows) nor a dialog already shown gives by itself: the text would be
    // cut. Each text keeps the height it needs at its width; the dialog
    // grows with its minimum.
    for (QLabel* shown : {status_, type_, where_, comment_}) {
        // Hidden labels and labels not yet laid out (width 0) keep their minimum, since
        // heightForWidth needs a real width.
        if (shown->isVisible() && shown->width() > 0)
            shown->setMinimumHeight(shown->heightForWidth(shown->width()));
    }
}

void PrintDialog::fillPaper(const QStringList& media, const QString& preferred)
{
    // The paper chosen stays when the new list has it.
    const QString kept = paper_->currentData().toString();
    // Media that give no name and repeated media are skipped, which keeps names and offered
    // matched by index.
    QStringList offered, names;
    for (const QString& m : media) {
        const QString name = paperName(m);
        if (!name.isEmpty() && !offered.contains(m)) {
            offered << m;
            names << name;
        }
    }
    QStringList now;
    for (int i = 0; i < paper_->count(); ++i)
        now << paper_->itemData(i).toString();
    // The combo is rebuilt only when the media list differs, so redrawing the same printer leaves
    // its items as they are.
    if (now != offered) {
        paper_->clear();
        for (qsizetype i = 0; i < offered.size(); ++i)
            paper_->addItem(names.at(i), offered.at(i));
    }
    // The choice falls back from the paper already chosen, to the preferred one, to the locale
    // paper; an empty or absent entry is passed over, and if none is found the current index
    // stays.
    for (const QString& wanted : {kept, preferred, localMedia()}) {
        const int at = paper_->findData(wanted);
        if (!wanted.isEmpty() && at >= 0) {
            paper_->setCurrentIndex(at);
            break;
        }
    }
}

void PrintDialog::browse()
{
    // The current path starts the save dialog; an empty result leaves the field unchanged.
    const QString chosen = basCommon::ShowSaveDialog(this, filePath(), text(584), QStringLiteral("PDF (*.pdf)|*.pdf"));
    if (!chosen.isEmpty())
        file_->setText(QDir::toNativeSeparators(chosen));
}

void PrintDialog::updateOk()
{
    // Collate is offered only for more than one copy sent to a printer.
    collate_->setEnabled(copies_->isEnabled() && copies_->value() > 1);
    bool ready = false;
    if (toFile_->isChecked()) {
        ready = !filePath().isEmpty();
    } else {
        const QString name = currentName();
        const mirla::print::PrinterDetails* p = printers_.find(name);
        // A printer is ready only with its details known and no question running or unanswered for
        // it.
        ready = p && p->detailed && !asking_.contains(name) && !silent_.contains(name);
    }
    ok_->setEnabled(ready);
}

void PrintDialog::accept()
{
    if (toFile_->isChecked()) {
        // A folder cannot be written over; printing into it is refused later.
        const QString path = filePath();
        const QFileInfo file(path);
        // Asks before replacing an existing file, and a refusal keeps the dialog open; a path that
        // does not exist, or a folder, goes on without asking.
        if (file.exists() && !file.isDir() && !mirla::askWriteOver(QDir::toNativeSeparators(path), this))
            return;
    }
    QDialog::accept();
}

PrintDialogResult PrintDialog::chosen() const
{
    PrintDialogResult res;
    res.result = 1;
    // Unless Pages is chosen, the request's pages pass through unchanged.
    res.fromPage = request_.fromPage;
    res.toPage = request_.toPage;
    if (pages_->isChecked()) {
        res.fromPage = from_->value();
        // A to page below the from page is raised to it, e.g. from 5 and to 3 give pages 5..5.
        res.toPage = std::max(from_->value(), to_->value());
    }
    res.minPage = request_.minPage;
    res.maxPage = request_.maxPage;
    const bool toFile = toFile_->isChecked();
    res.copies = toFile ? 1 : copies_->value();
    res.hasNames = true;
    res.printerName = currentName();
    // Driver name and default mark are set only for a printer found in the list.
    if (const mirla::print::PrinterDetails* p = printers_.find(res.printerName)) {
        res.driverName = p->makeAndModel;
        res.isDefault = p->isDefault;
    }
    // The print server has no ports; printing to a file names the file.
    if (toFile)
        res.portName = filePath();
    mirla::print::Setup& s = res.setup;
    // The print-to-file choice decides which one of printer and file is filled; the other stays
    // empty.
    s.printer = toFile ? QString() : res.printerName;
    s.file = toFile ? filePath() : QString();
    s.media = paper_->currentData().toString();
    // A paper whose size cannot be read, or no paper at all, falls back to 210 × 297 mm with no
    // media name.
    if (!mirla::print::MediaSize(s.media, s.paperWidthMm, s.paperHeightMm)) {
        s.media.clear();
        s.paperWidthMm = 210;
        s.paperHeightMm = 297;
    }
    s.copies = res.copies;
    // Collate is kept only with more than one copy, so output to a file never collates.
    s.collate = res.copies > 1 && collate_->isChecked();
    return res;
}

} // namespace commondialog
