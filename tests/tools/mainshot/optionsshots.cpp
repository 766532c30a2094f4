// The options dialog's pages for the screenshot tool: every page that has a
// tab, with a directory-CD program present so the translator page shows.
#include "frmoptions.h"
#include "mainshot.h"
#include "windowslots.h"

#include "common/settings.h"

#include <QPointer>
#include <QString>
#include <QTabBar>

void optionsShots(const QString& folder)
{
    using mirla::mainwindow::frmOptions;
    using mirla::mainwindow::Slots;
    Slots().dinfoExists = [] { return true; };
    Slots().dinfoGetVersion = [](const QString&, QString& description) {
        description = QStringLiteral("Klicktel 98 (20.12.1997)");
        return 3;
    };
    Settings().LandesCode = QStringLiteral("49");
    Settings().Vorwahl = QStringLiteral("089");
    Settings().NBST = 1;
    Settings().Prefix = QStringLiteral("0");
    Settings().IgnoreNumbers = 1;
    Settings().IgnoreDigits = 4;
    Settings().DInfoPath = QStringLiteral("/media/cdrom/ktel32.exe");
    Settings().TransAuto = 1;
    QPointer<frmOptions> dialog = new frmOptions(nullptr);
    dialog->Form_Load();
    auto* tabs = dialog->findChild<QTabBar*>(QStringLiteral("tbsOptions"));
    if (!tabs || tabs->count() != 5) {
        mainshot::failed("frmOptions");
    } else {
        const char* names[] = {"frmOptions-0", "frmOptions-1", "frmOptions-2", "frmOptions-4", "frmOptions-5"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            mainshot::save(dialog, folder, names[i]);
        }
    }
    delete dialog.data();
    Slots().dinfoExists = nullptr;
    Slots().dinfoGetVersion = nullptr;
}
