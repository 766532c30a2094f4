// A scripted dialog backend: records each request and answers from the
// values set beforehand.
#pragma once

#include "commondialog.h"

#include <QDir>

#include <functional>

// Test double for the dialog backend. Each Run method stores its request in the matching last
// field and returns the matching answer field. A test sets the answers first and reads the
// requests afterwards.
class FakeDialogBackend final : public commondialog::CommonDialogBackend {
public:
    // The constructor installs this object through SetBackend and the destructor installs nullptr,
    // so only calls made while the object lives reach it.
    FakeDialogBackend() { commondialog::SetBackend(this); }
    ~FakeDialogBackend() override { commondialog::SetBackend(nullptr); }

    commondialog::FileDialogRequest lastFile;
    commondialog::FileDialogResult fileAnswer;
    commondialog::PrintDialogRequest lastPrint;
    commondialog::PrintDialogResult printAnswer;
    commondialog::ColorDialogRequest lastColor;
    commondialog::ColorDialogResult colorAnswer;
    commondialog::FontDialogRequest lastFont;
    commondialog::FontDialogResult fontAnswer;
    QString folderAnswer;
    QString lastFolderTitle;
    QString lastHelpFile;
    int helpAnswer = 0;
    // Only file, folder and print runs are counted. Colour, font and help calls leave a trace only
    // in their last fields.
    int fileCalls = 0, folderCalls = 0, printCalls = 0;
    // Whether the print system answers in time.
    bool printSystemAnswers = true;
    // Run while a dialog is "open" (a user browsing to another folder).
    std::function<void()> whileOpen;

    commondialog::FileDialogResult RunFileDialog(const commondialog::FileDialogRequest& r) override
    {
        ++fileCalls;
        lastFile = r;
        // The request is stored before whileOpen runs and the answer is read after it. The hook
        // can therefore change what the caller sees once the dialog returns. File and folder
        // dialogs share the same hook.
        if (whileOpen)
            whileOpen();
        return fileAnswer;
    }
    commondialog::PrintSystem AskPrintSystem() override
    {
        // Neither counts nor records anything; it only maps printSystemAnswers to Answers or
        // Silent.
        return printSystemAnswers ? commondialog::PrintSystem::Answers : commondialog::PrintSystem::Silent;
    }
    commondialog::PrintDialogResult RunPrintDialog(const commondialog::PrintDialogRequest& r) override
    {
        ++printCalls;
        lastPrint = r;
        return printAnswer;
    }
    commondialog::ColorDialogResult RunColorDialog(const commondialog::ColorDialogRequest& r) override
    {
        lastColor = r;
        return colorAnswer;
    }
    commondialog::FontDialogResult RunFontDialog(const commondialog::FontDialogRequest& r) override
    {
        lastFont = r;
        return fontAnswer;
    }
    // The widget and the int32 argument are ignored; only the help file name is kept.
    int RunHelp(QWidget*, const QString& helpFile, std::int32_t) override
    {
        lastHelpFile = helpFile;
        return helpAnswer;
    }
    QString RunFolderDialog(QWidget*, const QString& title) override
    {
        ++folderCalls;
        lastFolderTitle = title;
        if (whileOpen)
            whileOpen();
        return folderAnswer;
    }
};
