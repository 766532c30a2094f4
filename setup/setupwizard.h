// The setup wizard's window: three pages (language, area code and PBX, finish)
// that store the answers in the product's registry key for the main program.
//
// Controls carry the resource numbers of their dialog templates as object
// names ("1009" is the language list, "1020" the area-code field and so on),
// the pages the numbers of their templates ("106", "108", "111").
// User-interface thread only.
#pragma once

#include <functional>

#include "setuplogic.h"

#include <QLineEdit>
#include <QWizard>
#include <QWizardPage>

class QCheckBox;
class QComboBox;
class QLabel;

namespace mirla::setup {

// Hands an existing help file to the desktop; does nothing for a missing one.
class DesktopHelpViewer : public HelpViewer {
public:
    void show(const QString& file, int context) override;
};

namespace SetupHelper {
// Moves the window, without resizing it, to the middle of its screen.
void CenterWindow(QWidget* window);
} // namespace SetupHelper

// Where the wizard looks and what it talks to.
struct WizardEnvironment {
    const registry::Store* store = nullptr;
    QString libraryFolder; // holds the language libraries (the program's folder)
    QString helpFolder;    // holds the help files (the current folder)
    HelpViewer* help = nullptr;
    int systemLanguage = 0;
    // Tells the user that the settings could not be stored; by default a
    // warning box owned by the wizard.
    std::function<void(QWidget* owner, const QString& text)> reportError;
};

// Program-wide state of one run.
struct SetupSession {
    QString workingPath;
    int displayLanguage = 0;
    SetupSettings settings;
};

// What the program knows before its window opens: the working path from the
// command line, the settings and the display language from the registry.
SetupSession startSession(const QString& commandLine, const QString& currentFolder, const registry::Store& store,
                          int systemLanguage);

// A line edit that takes at most limit characters from the user but shows a
// longer stored text in full; the user may shorten such a text, never lengthen it.
class AreaCodeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AreaCodeEdit(int limit, QWidget* parent = nullptr);
    void setStoredText(const QString& text);

private:
    void adjustLimit();
    int limit_;
};

class SetupWizard;

class LanguagePage : public QWizardPage {
    Q_OBJECT
public:
    explicit LanguagePage(SetupWizard* wizard);
    bool validatePage() override;

private:
    bool takeSelection();
    SetupWizard* wizard_;
    QComboBox* list_;
};

class AreaCodePage : public QWizardPage {
    Q_OBJECT
public:
    explicit AreaCodePage(SetupWizard* wizard);
    void initializePage() override;
    bool validatePage() override;

private:
    SetupWizard* wizard_;
    QLabel* hint_;
    QLabel* pbxHint_;
    AreaCodeEdit* edit_;
    QCheckBox* pbx_;
};

class FinishPage : public QWizardPage {
    Q_OBJECT
public:
    explicit FinishPage(SetupWizard* wizard);
    void initializePage() override;

private:
    SetupWizard* wizard_;
    QLabel* text_;
};

class SetupWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { LanguagePageId, AreaCodePageId, FinishPageId };

    SetupWizard(const WizardEnvironment& env, SetupSession session, QWidget* parent = nullptr);

    const SetupSession& session() const { return session_; }
    SetupSession& session() { return session_; }
    const WizardEnvironment& environment() const { return env_; }

    // Makes Qt's own texts (the buttons) speak the display language.
    void useDisplayLanguage();
    // Sets the buttons' texts in the language in use.
    void setButtonTexts();

    // The help context of a page: 0 for the first two, 102 for the last.
    static int helpContext(int pageId);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showHelp();
    WizardEnvironment env_;
    SetupSession session_;
    bool centred_ = false;
};

} // namespace mirla::setup
