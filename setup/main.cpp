// mirlainst: asks for the user-interface language, the local area code and
// whether the line is behind a PBX, and stores the answers in the product's
// registry key, where the main program reads them at start.

#include "setupwizard.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    // The command line as given, before Qt takes its own options out of it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QApplication app(argc, argv);

    using namespace mirla::setup;
    const mirla::registry::Store store;
    const int language = SetupHelper::GetSystemLanguage();
    const QString currentFolder = QDir::currentPath();

    DesktopHelpViewer help;
    WizardEnvironment env;
    env.store = &store;
    env.libraryFolder = programFolder();
    env.helpFolder = currentFolder;
    env.help = &help;
    env.systemLanguage = language;

    SetupWizard wizard(env, startSession(commandLineOf(arguments), currentFolder, store, language));
    wizard.exec();
    // Whatever the user did, the program ends normally.
    return 0;
}
