// The program's print dialog: the printer, its paper, printing into a PDF
// file, the page range and the copies. It shows what the print server told
// in the look before it opened (mirla::print::Probe); a printer the look did
// not ask about is asked when the user picks it, on a thread of its own and
// with a bound, while the dialog goes on answering. A printer that does not
// answer is told in the dialog and cannot be chosen. Nothing here waits for
// the print server on this thread.
//
// Thread: user-interface thread.
#pragma once

#include "commondialog.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace commondialog {

class PrintDialog final : public QDialog {
    Q_OBJECT
public:
    // How long a printer's details are waited for, per answer.
    static constexpr int kDetailsBoundMs = 2000;

    PrintDialog(const PrintDialogRequest& request, const mirla::print::Printers& printers, QWidget* parent = nullptr);
    ~PrintDialog() override;

    // What the user chose; meaningful once the dialog was accepted.
    PrintDialogResult chosen() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // OK: a file to print into that exists is written over only on the
    // user's Yes; otherwise the dialog stays for another name.
    void accept() override;

private:
    void printerChosen();
    void showPrinter();
    // Gives each text of the printer the height it needs at its width (the
    // shown dialog grows with it).
    void growToFit();
    void fillPaper(const QStringList& media, const QString& preferred);
    void askPending();
    void browse();
    void updateOk();
    QString currentName() const;
    QString filePath() const;

    PrintDialogRequest request_;
    mirla::print::Printers printers_;
    // Printers being asked, and those that did not answer.
    QHash<QString, std::shared_ptr<mirla::print::PrinterQuestion>> asking_;
    QHash<QString, bool> silent_;

    QComboBox* printer_;
    QLabel* status_;
    QLabel* type_;
    QLabel* where_;
    QLabel* comment_;
    QComboBox* paper_;
    QCheckBox* toFile_;
    QLabel* fileLabel_;
    QLineEdit* file_;
    QPushButton* browse_;
    QRadioButton* all_;
    QRadioButton* pages_;
    QRadioButton* selection_;
    QSpinBox* from_;
    QSpinBox* to_;
    QSpinBox* copies_;
    QCheckBox* collate_;
    QDialogButtonBox* buttons_;
    QPushButton* ok_;
    QTimer* poll_;
};

} // namespace commondialog
