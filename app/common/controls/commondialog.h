// The program's wrapper around the desktop's standard dialogs: file open and
// save, printer, colour, font and help, plus the folder browser. A caller
// creates one object, sets the fields it needs, calls one Show... operation
// and reads the results; the object keeps nothing between uses beyond its
// fields.
//
// The dialogs themselves are shown by a CommonDialogBackend. The program uses
// the Qt one; tests install a scripted one, so everything that prepares a
// dialog and reads its result runs without a window.
//
// Thread: user-interface thread only.
#pragma once

#include "common/printsystem.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>

class QFileDialog;
class QWidget;

namespace commondialog {

// Flag words, as callers pass them in clsCommonDialog::flags. Only the bits
// below mean anything to the Qt dialogs; every other bit is kept and ignored.
enum : std::int32_t {
    OFN_OVERWRITEPROMPT = 0x2,  // save: ask before replacing a file
    OFN_FILEMUSTEXIST = 0x1000, // open: only an existing file can be chosen
    PD_SELECTION = 0x1,         // printer: the selection is chosen initially
    PD_PAGENUMS = 0x2,          // printer: the page range is chosen initially
    PD_NOSELECTION = 0x4,       // printer: no "selection" choice
    PD_NOPAGENUMS = 0x8,        // printer: no page-range choice
    PD_DISABLEPRINTTOFILE = 0x80000,
    PD_HIDEPRINTTOFILE = 0x100000,
};

// clsCommonDialog::ExtendedError after a printer dialog that was not shown
// because the print system did not answer.
constexpr std::int32_t PDERR_NOANSWER = 0x1100;

// One entry of a file type list: what the user reads and the patterns the
// dialog filters with (blank-separated, in the toolkit's form).
struct FileFilter {
    QString description;
    QString patterns;
};

// "Description|pattern|Description|pattern..." to its entries. Patterns
// separated by ";" become blank-separated, and the all-files pattern "*.*"
// becomes "*" so that names without a dot are listed too. A description
// without a pattern after it ends the list. An empty pattern lists
// everything.
QList<FileFilter> ParseFilter(const QString& filter);

// The entries as name filters for a file dialog: "Description (patterns)".
// A description that already ends with patterns in brackets, as in
// "All files (*.*)", gets the converted patterns in place of those brackets,
// so the bracket text is not shown twice (the dialog filters by the last
// brackets of the name filter).
QStringList NameFilters(const QList<FileFilter>& filters);

struct FileDialogRequest {
    QWidget* owner = nullptr;
    bool save = false;
    QString title;
    QStringList nameFilters;
    int selectedFilter = -1; // 0-based into nameFilters; -1: the dialog's own choice
    QString initialDir;
    QString initialFile;
    QString defaultSuffix; // without a leading "."
    std::int32_t flags = 0;
    bool fileMustExist = false;    // from flags
    bool confirmOverwrite = false; // from flags
};

// result: 1 confirmed, 0 cancelled, anything else a failure with extendedError.
struct FileDialogResult {
    int result = 0;
    QString path;
    std::int32_t extendedError = 0;
};

struct PrintDialogRequest {
    QWidget* owner = nullptr;
    std::int32_t flags = 0;
    int fromPage = 0, toPage = 0, minPage = 0, maxPage = 0, copies = 0;
};

struct PrintDialogResult {
    int result = 0;
    int fromPage = 0, toPage = 0, minPage = 0, maxPage = 0, copies = 0;
    bool hasNames = false; // the printer's names below are valid
    QString printerName, driverName, portName;
    bool isDefault = false;
    std::int32_t extendedError = 0;
    // Where and how to print, as chosen.
    mirla::print::Setup setup;
};

struct ColorDialogRequest {
    QWidget* owner = nullptr;
    QColor initial;
    QList<QColor> customColors;
    std::int32_t flags = 0;
};

struct ColorDialogResult {
    int result = 0;
    QColor color;
    std::int32_t extendedError = 0;
};

struct FontDialogRequest {
    QFont initial;
    std::int32_t flags = 0;
};

struct FontDialogResult {
    int result = 0;
    QFont font;
    std::int32_t extendedError = 0;
};

// What the print system did within its bound.
enum class PrintSystem {
    Answers,
    Silent,
    AsksPassword, // the server asks for a password, which the program never has
    WaitEnded,    // the program's end ended the wait: nothing to tell
};

// Shows the dialogs. Implementations return what the user chose; they never
// change the process's current directory on purpose (the class restores it
// anyway).
class CommonDialogBackend {
public:
    virtual ~CommonDialogBackend() = default;
    virtual FileDialogResult RunFileDialog(const FileDialogRequest& request) = 0;
    // Whether the print system tells its printers, its default printer and
    // that printer's details within a short bound; asked before the printer
    // dialog is shown, which shows what it told. The windows answer
    // meanwhile.
    virtual PrintSystem AskPrintSystem() { return PrintSystem::Answers; }
    virtual PrintDialogResult RunPrintDialog(const PrintDialogRequest& request) = 0;
    virtual ColorDialogResult RunColorDialog(const ColorDialogRequest& request) = 0;
    virtual FontDialogResult RunFontDialog(const FontDialogRequest& request) = 0;
    // The help file handed to the desktop; the result is 1 when it was opened.
    virtual int RunHelp(QWidget* owner, const QString& helpFile, std::int32_t command) = 0;
    // The chosen folder's full path, "" when cancelled.
    virtual QString RunFolderDialog(QWidget* owner, const QString& title) = 0;
};

// What the Qt backend does around a dialog's exec(), apart so it can be
// checked without showing anything.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// Asks the print system what the print dialog shows first
// (mirla::print::Probe) on a thread of its own and blocks up to
// boundMs: true when it answered. Not for the windows' thread, whose
// backend waits in an event loop instead.
bool PrintSystemAnswersWithin(int boundMs);

// The backend every dialog uses. Setting nullptr restores the Qt one. The
// caller keeps ownership of what it installs.
void SetBackend(CommonDialogBackend* backend);
CommonDialogBackend& Backend();

// Raised by clsCommonDialog::ShowColor when CancelError is set and the user
// cancels.
class CancelPressed : public std::runtime_error {
public:
    CancelPressed() : std::runtime_error("Cancel Pressed") { }
    static constexpr std::int32_t Number = -2147220610;
};

} // namespace commondialog

class clsCommonDialog {
public:
    clsCommonDialog();
    ~clsCommonDialog();
    clsCommonDialog(const clsCommonDialog&) = delete;
    clsCommonDialog& operator=(const clsCommonDialog&) = delete;

    // File type list: descriptions and patterns alternating, "|"-separated.
    QString Filter;
    // Initial file name; after a confirmed open or save, the chosen full path.
    QString FileName;
    // 1-based entry of Filter selected when the dialog opens (0: the first).
    std::int16_t FilterIndex = 0;
    // When set, a cancelled colour dialog throws commondialog::CancelPressed.
    bool CancelError = false;
    // Colour as 0x00BBGGRR (red in the low byte).
    std::int32_t Color = 0;
    std::int32_t Copies = 0;
    QString DefaultExt;
    QString DialogTitle;
    // Passed unchanged to whichever dialog is shown (see commondialog flags).
    std::int32_t flags = 0;
    bool FontBold = false, FontItalic = false, FontUnderline = false, FontStrikethru = false;
    QString FontName;
    std::int32_t FontSize = 0;
    std::int32_t FromPage = 0, ToPage = 0, Min = 0, Max = 0;
    // Owner window of the open, save, colour and help dialogs.
    QWidget* hdc = nullptr;
    std::int32_t HelpCommand = 0;
    QString HelpContext, HelpKey; // kept; not passed to any dialog
    QString HelpFile;
    QString InitDir;
    // 0 or less is stored as 255 when a dialog is shown. The chosen path is
    // never cut to it.
    std::int32_t MaxFileSize = 0;
    QObject* Object = nullptr;   // kept; not used by any dialog
    bool PrinterDefault = false; // kept; not used by any dialog
    QString PrinterPortName, PrinterDriverName, PrinterName;
    std::int16_t PrinterwDefault = 0;
    QWidget* PrinterHwndOwner = nullptr;
    QString FileTitle; // kept; the dialogs do not fill it

    // Kind of the last colour (3), font (4), printer (5) or help (6) dialog.
    std::int32_t Action() const { return m_action; }
    // 0 cancelled or failed, 1 confirmed (help: the help call's result).
    std::int32_t APIReturn() const { return m_apiReturn; }
    std::int32_t ExtendedError() const { return m_extendedError; }

    // After a confirmed printer dialog: where and how to print, as the user
    // chose (printer or PDF file, paper, copies).
    const mirla::print::Setup& Printer() const { return m_setup; }

    void ShowOpen();
    void ShowSave();
    // Where the print system does not answer within a short bound, the user
    // is told and no dialog is shown: APIReturn() 0, ExtendedError()
    // PDERR_NOANSWER. The windows answer while it is asked; the program's
    // end meanwhile ends the question: APIReturn() 0, nothing told.
    void ShowPrinter();
    // Throws commondialog::CancelPressed when CancelError is set and the
    // user cancels.
    void ShowColor();
    void ShowFont();
    void ShowHelp();

private:
    void ShowFileDialog(bool save);

    std::int32_t m_action = 0;
    std::int32_t m_apiReturn = 0;
    std::int32_t m_extendedError = 0;
    mirla::print::Setup m_setup;
};

namespace modFileBrowse {
// The desktop's folder browser owned by the given window: the chosen
// folder's full path, or "" when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title);
} // namespace modFileBrowse

namespace Zadad30 {
// The open dialog titled title with the file type list filter (format of
// clsCommonDialog::Filter), starting in the folder of path with its file
// name filled in: the chosen full path, or "" when cancelled or failed. The
// path is never cut to a length.
QString FileOpenDialog(QWidget* owner, const QString& path, const QString& title, const QString& filter);
} // namespace Zadad30

namespace basCommon {
// The same with the Save-As dialog.
QString ShowSaveDialog(QWidget* owner, const QString& path, const QString& title, const QString& filter);
} // namespace basCommon
