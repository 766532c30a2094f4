// Screenshots of the setup wizard's three pages in the language of the run,
// its answers going to a registry file inside the temporary program folder.
#include "mainshot.h"
#include "setupwizard.h"

#include "common/settings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

void setupShots(const QString& folder)
{
    using namespace mirla::setup;
    const mirla::registry::Store store(QDir::current().filePath(QStringLiteral("setup.reg")).toStdString());
    WizardEnvironment env;
    env.store = &store;
    env.libraryFolder = QStringLiteral(MIRLA_BIN_DIR);
    env.helpFolder = QDir::currentPath();
    env.systemLanguage = Settings().Language;
    SetupWizard wizard(env, startSession(QString(), QDir::currentPath(), store, env.systemLanguage));
    const char* names[] = {"mirlainst-1", "mirlainst-2", "mirlainst-3"};
    for (int page = 0; page < 3; ++page) {
        if (page == 0)
            wizard.show();
        else
            wizard.next();
        if (auto* area = wizard.findChild<QLineEdit*>(QStringLiteral("1020")); area && page == 1)
            area->setText(QStringLiteral("089"));
        mainshot::save(&wizard, folder, names[page]);
    }
    wizard.close();
}
