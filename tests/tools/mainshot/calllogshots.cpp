// The call log window's picture: a month of calls in both directions, some
// with recordings, phonebook names on, the totals in the status bar.
#include "calllogshots.h"

#include "calllog/ezgdb.h"
#include "calllog/ezgtable.h"
#include "calllog/widgets/frmezg.h"
#include "common/formatservice.h"
#include "common/controls/mboxfrm.h"
#include "common/controls/printdialog.h"
#include "common/language.h"
#include "mainshot.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QThread>

#include <cstring>

namespace {

// The print dialog as Print... opens it over the call log window: the
// default printer with what the print server told of it, and another
// printer picked that does not answer.
void printDialogShots(QWidget* owner, const QString& folder)
{
    using mirla::print::PrinterDetails;
    PrinterDetails office;
    office.name = QStringLiteral("Buero-Laser");
    office.info = QStringLiteral("Laserdrucker im Büro, 2. Stock");
    office.location = QStringLiteral("Büro, Zimmer 204");
    office.makeAndModel = QStringLiteral("HP LaserJet Pro M404dn, driverless, cups-filters 1.28.17");
    office.isDefault = true;
    office.state = 3;
    office.detailed = true;
    office.media = {QStringLiteral("iso_a4_210x297mm"), QStringLiteral("iso_a5_148x210mm"),
                    QStringLiteral("na_letter_8.5x11in"), QStringLiteral("na_legal_8.5x14in")};
    office.defaultMedia = QStringLiteral("iso_a4_210x297mm");
    PrinterDetails cellar;
    cellar.name = QStringLiteral("Keller-Farbdrucker");
    cellar.state = 3;
    commondialog::PrintDialogRequest request;
    request.owner = owner;
    request.flags = commondialog::PD_NOSELECTION | commondialog::PD_NOPAGENUMS;
    const mirla::print::Printers printers{{office, cellar}};
    {
        commondialog::PrintDialog dlg(request, printers, owner);
        mainshot::save(&dlg, folder, "dlgPrint");
    }
    {
        // Nobody listens there: the printer's question is refused at once.
        qputenv("CUPS_SERVER", "127.0.0.1:1");
        commondialog::PrintDialog dlg(request, printers, owner);
        // Picked once the dialog is up, as a user picks it: the dialog then
        // has its size for the short text of the printer before.
        dlg.show();
        QCoreApplication::processEvents();
        dlg.findChild<QComboBox*>(QStringLiteral("cboPrinter"))->setCurrentIndex(1);
        auto* status = dlg.findChild<QLabel*>(QStringLiteral("lblStatus"));
        QElapsedTimer waited;
        waited.start();
        while (status->text() != modLanguage::GetLangString(1471) && waited.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        mainshot::save(&dlg, folder, "dlgPrint-silent");
        qunsetenv("CUPS_SERVER");
    }
    {
        // No printer set up at all: a PDF file is the only choice.
        commondialog::PrintDialog dlg(request, {}, owner);
        mainshot::save(&dlg, folder, "dlgPrint-noprinter");
    }
    {
        // OK on a file to print into that exists: the question over the dialog.
        mboxfrm box(owner, mirla::PromptButtons::YesNo, mirla::PromptIcon::Question, {});
        box.SetMessage(QDir::homePath() + QStringLiteral("/Dokumente/Anrufe/Verbindungsprotokoll Dezember.pdf\n") +
                       modLanguage::GetLangString(3334));
        mainshot::save(&box, folder, "mboxfrm-printwriteover");
    }
}

} // namespace

void calllogShots(const QString& folder)
{
    using namespace mirla::calllog;
    table::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    const QHash<QString, QString> names = {{QStringLiteral("0301234567"), QStringLiteral("Anna Berg")},
                                           {QStringLiteral("0897654321"), QStringLiteral("Praxis Dr. Lindner")}};
    Environment env;
    env.msnName = [](const QString& msn) { return msn == QLatin1String("5551") ? QStringLiteral("Privat") : msn; };
    env.nameForNumber = [names](const QString& number) { return names.value(number.trimmed(), number.trimmed()); };
    SetEnvironment(env);
    modEZGDB::SEZGDB_Open();
    if (!modEZGDB::IsOpen()) {
        mainshot::failed("frmEZG");
        SetEnvironment({});
        return;
    }
    const char* numbers[] = {"0301234567", "0897654321", "04069123456", "0301234567", "01715556667", ""};
    const double today = modEZGDB::Today();
    for (int i = 0; i < 24; ++i) {
        EZG_RECORD r;
        std::memset(&r, 0, sizeof r);
        r.ORGINAT = i % 3 == 0 ? 2 : 1;
        std::strncpy(r.RUFNUMMER, numbers[i % 6], sizeof r.RUFNUMMER - 1);
        std::strncpy(r.MSN, i % 2 ? "5551" : "5552", sizeof r.MSN - 1);
        if (r.ORGINAT == 1 && i % 4 == 1)
            std::strncpy(r.FILE, "Msg1.wav", sizeof r.FILE - 1);
        r.STATE = r.ORGINAT == 2 ? 16 : (i % 5 == 0 ? 134 : 144);
        r.DUR = 37 + i * 53;
        r.TAX = r.ORGINAT == 2 ? 0.12 * (i % 4 + 1) : 0;
        r.NEW = 0;
        modEZGDB::SEZGDBSave_EZG_Eintrag(today - 28 + i * 1.2 + 0.35, r);
    }
    if (frmEZG* w = frmEZG::ShowWindow()) {
        w->mnuViewMonat_Click();
        mainshot::save(w, folder, "frmEZG");
        printDialogShots(w, folder);
        w->close();
        delete w;
    } else {
        mainshot::failed("frmEZG");
    }
    modEZGDB::SEZGDB_Exit();
    SetEnvironment({});
}
