/*
 * Builds toolkit-neutral requests from clsCommonDialog's fields, hands them to the installed
 * CommonDialogBackend (the Qt one unless another is set) and copies a confirmed result back into
 * the fields. File dialogs turn the "Description|pattern" filter into name filters through
 * ParseFilter and NameFilters. The printer dialog first has the print system looked at by a probe
 * on its own thread while the user-interface thread spins an event loop, and shows no dialog when
 * that look fails. Colours travel as 0x00BBGGRR integers and font sizes as whole points. A guard
 * puts back the current directory after file and folder dialogs.
 */
#include "commondialog.h"

#include "common/language.h"
#include "common/log.h"
#include "common/loopend.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/widgets/windowhelpers.h"
#include "printdialog.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

namespace commondialog {

void PrepareFileDialog(QFileDialog& dlg, const FileDialogRequest& r)
{
    dlg.setWindowTitle(r.title);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Without "must exist" the open dialog takes a new name too (the play
    // window records into a file chosen this way).
    dlg.setFileMode(r.save || !r.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite prompt is off unless a save asked for it, so an open dialog never asks.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(r.save && r.confirmOverwrite));
    if (!r.nameFilters.isEmpty()) {
        dlg.setNameFilters(r.nameFilters);
        // An index out of range, including the -1 default, leaves the dialog's own choice.
        if (r.selectedFilter >= 0 && r.selectedFilter < r.nameFilters.size())
            dlg.selectNameFilter(r.nameFilters.at(r.selectedFilter));
    }
    if (!r.initialDir.isEmpty())
        dlg.setDirectory(r.initialDir);
    if (!r.initialFile.isEmpty())
        dlg.selectFile(r.initialFile);
    dlg.setDefaultSuffix(r.defaultSuffix);
}

namespace {

// What Print… waits for the print system at most.
constexpr int kPrintSystemBoundMs = 2000;

} // namespace

bool PrintSystemAnswersWithin(int boundMs)
{
    // Blocks this thread on a fresh probe; one still asking after boundMs counts as not answered.
    return mirla::print::Probe::Start(boundMs)->waitFor(boundMs) == mirla::print::Probe::State::Answered;
}

namespace {

// Example: "*.txt; *.log;" gives "*.txt *.log": parts are split on ";", trimmed and empty ones
// dropped, and nothing left gives "*" so every file is listed.
QString ConvertPatterns(const QString& patterns)
{
    QStringList out;
    const QStringList parts = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString p : parts) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        // On this file system "*.*" would hide every name without a dot.
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
        out << p;
    }
    if (out.isEmpty())
        return QStringLiteral("*");
    return out.join(QLatin1Char(' '));
}

// Runs real Qt dialogs modally with exec(); printers_ carries what AskPrintSystem learnt into
// RunPrintDialog, so the look must come before the print dialog.
class QtBackend final : public CommonDialogBackend {
public:
    FileDialogResult RunFileDialog(const FileDialogRequest& r) override
    {
        QFileDialog dlg(r.owner);
        PrepareFileDialog(dlg, r);
        FileDialogResult res;
        // A dialog accepted with no selected file still reports result 0, as a cancel.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            res.result = 1;
            res.path = dlg.selectedFiles().constFirst();
        }
        return res;
    }

    // The windows go on meanwhile: the look runs on a thread of its own
    // and this thread waits in an event loop, up to the bound.
    PrintSystem AskPrintSystem() override
    {
        const std::shared_ptr<mirla::print::Probe> probe = mirla::print::Probe::Start(kPrintSystemBoundMs);
        bool ended = false;
        // A probe that has already finished when started skips the loop.
        if (probe->state() == mirla::print::Probe::State::Asking) {
            QEventLoop loop;
            QElapsedTimer waited;
            waited.start();
            QTimer poll;
            poll.setInterval(20);
            // Every 20 ms the loop checks the probe and the clock; the clock check ends the wait
            // at kPrintSystemBoundMs even while the probe still reports Asking.
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (probe->state() != mirla::print::Probe::State::Asking || waited.elapsed() >= kPrintSystemBoundMs)
                    loop.quit();
            });
            // The callback handed to LoopEnd marks the wait as ended from outside and leaves the
            // loop; ended is tested first below, so WaitEnded wins over anything the probe shows.
            const mirla::LoopEnd end([&loop, &ended] {
                ended = true;
                loop.quit();
            });
            poll.start();
            loop.exec();
        }
        if (ended)
            return PrintSystem::WaitEnded;
        // A password request is tested before the state, so it is reported even when the probe
        // stopped without answering.
        if (probe->passwordAsked())
            return PrintSystem::AsksPassword;
        if (probe->state() != mirla::print::Probe::State::Answered)
            return PrintSystem::Silent;
        // Only an answered look replaces printers_; otherwise the previous list stays.
        printers_ = probe->printers();
        return PrintSystem::Answers;
    }

    PrintDialogResult RunPrintDialog(const PrintDialogRequest& r) override
    {
        PrintDialog dlg(r, printers_, r.owner);
        if (dlg.exec() != QDialog::Accepted)
            return {};
        return dlg.chosen();
    }

    ColorDialogResult RunColorDialog(const ColorDialogRequest& r) override
    {
        // Qt's custom colours are shared by every QColorDialog in the process, so this overwrites
        // them; entries beyond customCount() are dropped.
        for (int i = 0; i < r.customColors.size() && i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, r.customColors.at(i));
        ColorDialogResult res;
        QColorDialog dlg(r.initial, r.owner);
        if (dlg.exec() == QDialog::Accepted) {
            res.result = 1;
            res.color = dlg.selectedColor();
        }
        return res;
    }

    FontDialogResult RunFontDialog(const FontDialogRequest& r) override
    {
        FontDialogResult res;
        QFontDialog dlg(r.initial, nullptr);
        if (dlg.exec() == QDialog::Accepted) {
            res.result = 1;
            res.font = dlg.selectedFont();
        }
        return res;
    }

    int RunHelp(QWidget*, const QString& helpFile, std::int32_t) override
    {
        // Anything but an existing file gives 0 without asking the desktop; the command argument
        // is ignored.
        if (helpFile.isEmpty() || !QFileInfo(helpFile).isFile())
            return 0;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath())) ? 1 : 0;
    }

    QString RunFolderDialog(QWidget* owner, const QString& title) override
    {
        return QFileDialog::getExistingDirectory(owner, title, QDir::homePath(), QFileDialog::ShowDirsOnly);
    }

private:
    // What the print server told in the last look that it answered.
    mirla::print::Printers printers_;
};

// Set by SetBackend; while null, Backend() hands out the Qt backend.
CommonDialogBackend* g_backend = nullptr;

} // namespace

QList<FileFilter> ParseFilter(const QString& filter)
{
    QList<FileFilter> out;
    if (filter.isEmpty())
        return out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Example: "Text|*.txt|All|*.*" gives {Text, "*.txt"} and {All, "*"}; in "Text|*.txt|Odd" the
    // last part has no pattern after it, so the loop stops before it.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out.append({parts.at(i), ConvertPatterns(parts.at(i + 1))});
    return out;
}

QStringList NameFilters(const QList<FileFilter>& filters)
{
    // Matches a trailing bracket containing * or ? and no nested brackets, with its surrounding
    // blanks: "Text (*.txt;*.log)" loses " (*.txt;*.log)" and becomes "Text (*.txt *.log)" below.
    static const QRegularExpression trailingBrackets(QStringLiteral("\\s*\\([^()]*[*?][^()]*\\)\\s*$"));
    QStringList out;
    for (const FileFilter& f : filters) {
        QString desc = f.description;
        desc.remove(trailingBrackets);
        // A description that was only bracketed patterns leaves the bare patterns as the filter.
        if (desc.isEmpty())
            out << f.patterns;
        else
            out << desc + QStringLiteral(" (") + f.patterns + QLatin1Char(')');
    }
    return out;
}

void SetBackend(CommonDialogBackend* backend) { g_backend = backend; }

CommonDialogBackend& Backend()
{
    // Built on first use and shared by every caller that has installed nothing.
    static QtBackend qtBackend;
    return g_backend ? *g_backend : qtBackend;
}

} // namespace commondialog

using namespace commondialog;

namespace {

QColor FromColorRef(std::int32_t c)
{
    const auto u = static_cast<std::uint32_t>(c);
    // Red is the low byte: 0x0000FF00 gives QColor(0, 255, 0); the top byte is ignored.
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

std::int32_t ToColorRef(const QColor& c)
{
    return static_cast<std::int32_t>(std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
                                     (std::uint32_t(c.blue()) << 16));
}

// Restores the process's current directory on every way out: the program
// resolves its own files against it, so a folder the user browsed to must not
// stay current.
class CurrentDirGuard {
public:
    CurrentDirGuard() : m_dir(QDir::currentPath()) { }
    ~CurrentDirGuard()
    {
        if (QDir::currentPath() != m_dir)
            QDir::setCurrent(m_dir);
    }
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

private:
    QString m_dir;
};

} // namespace

clsCommonDialog::clsCommonDialog() = default;
clsCommonDialog::~clsCommonDialog() = default;

void clsCommonDialog::ShowOpen() { ShowFileDialog(false); }

void clsCommonDialog::ShowSave() { ShowFileDialog(true); }

void clsCommonDialog::ShowFileDialog(bool save)
{
    // Puts the directory back on any way out, including an exception from the backend.
    CurrentDirGuard keepDir;
    m_apiReturn = 0;
    m_extendedError = 0;
    // MaxFileSize is only normalised here; nothing in this file limits the path by it.
    if (MaxFileSize <= 0)
        MaxFileSize = 255;

    FileDialogRequest r;
    r.owner = hdc;
    r.save = save;
    r.title = DialogTitle;
    r.nameFilters = NameFilters(ParseFilter(Filter));
    if (!r.nameFilters.isEmpty())
        r.selectedFilter = FilterIndex >= 1 && FilterIndex <= r.nameFilters.size() ? FilterIndex - 1 : 0;
    r.initialDir = InitDir;
    r.initialFile = FileName;
    // ".txt" and "txt" both give the suffix "txt".
    r.defaultSuffix = DefaultExt.startsWith(QLatin1Char('.')) ? DefaultExt.mid(1) : DefaultExt;
    r.flags = flags;
    r.fileMustExist = (flags & OFN_FILEMUSTEXIST) != 0;
    r.confirmOverwrite = (flags & OFN_OVERWRITEPROMPT) != 0;

    const FileDialogResult res = Backend().RunFileDialog(r);
    m_apiReturn = res.result;
    // On cancel FileName keeps its initial value; ExtendedError is filled only for a failure code.
    if (res.result == 1)
        FileName = res.path;
    else if (res.result != 0)
        m_extendedError = res.extendedError;
}

void clsCommonDialog::ShowPrinter()
{
    m_apiReturn = 0;
    m_extendedError = 0;
    PrintDialogRequest r;
    r.owner = PrinterHwndOwner;
    r.flags = flags;
    r.fromPage = FromPage;
    r.toPage = ToPage;
    r.minPage = Min;
    r.maxPage = Max;
    r.copies = Copies;
    // Set before the look, so Action() reads 5 even when no dialog is shown.
    m_action = 5;
    PrintSystem answer = PrintSystem::Silent;
    {
        // The owner starts no second Print… while the server is asked.
        const mirla::WindowHeldWhileWriting held(PrinterHwndOwner);
        answer = Backend().AskPrintSystem();
    }
    // The program's end cut the wait short: APIReturn and ExtendedError stay 0 and nobody is told.
    if (answer == PrintSystem::WaitEnded)
        return;
    if (answer != PrintSystem::Answers) {
        m_extendedError = PDERR_NOANSWER;
        const bool password = answer == PrintSystem::AsksPassword;
        Log_Modul::WriteLog(
            QStringLiteral("debug.txt"),
            QStringLiteral("Print: the print system (") + mirla::print::ServerName() +
                (password ? QStringLiteral(") asks for a password") : QStringLiteral(") does not answer")) +
                QStringLiteral("; nothing is printed"));
        mirla::prompt().message(modLanguage::GetLangString(password ? 1476 : 1452), mirla::PromptButtons::Ok,
                                mirla::PromptIcon::Exclamation, {}, PrinterHwndOwner);
        return;
    }
    // With the Qt backend this follows an answered look, so the dialog shows the printer list just
    // fetched.
    const PrintDialogResult res = Backend().RunPrintDialog(r);
    m_apiReturn = res.result;
    if (res.result == 1) {
        m_setup = res.setup;
        FromPage = res.fromPage;
        ToPage = res.toPage;
        Min = res.minPage;
        Max = res.maxPage;
        Copies = res.copies;
        // Names are copied only when the result marks them valid; otherwise the earlier names
        // stay.
        if (res.hasNames) {
            PrinterName = res.printerName;
            PrinterDriverName = res.driverName;
            PrinterPortName = res.portName;
            PrinterwDefault = res.isDefault ? 1 : 0;
        }
    } else if (res.result != 0) {
        m_extendedError = res.extendedError;
    }
}

void clsCommonDialog::ShowColor()
{
    m_action = 3;
    m_apiReturn = 0;
    m_extendedError = 0;
    ColorDialogRequest r;
    r.owner = hdc;
    r.initial = FromColorRef(Color);
    r.flags = flags;
    for (int i = 0; i < 16; ++i)
        r.customColors << FromColorRef(16777215);
    const ColorDialogResult res = Backend().RunColorDialog(r);
    m_apiReturn = res.result;
    // CancelPressed is thrown only for result 0 with CancelError set; a failure code fills
    // ExtendedError instead.
    if (res.result == 1)
        Color = ToColorRef(res.color);
    else if (res.result != 0)
        m_extendedError = res.extendedError;
    else if (CancelError)
        throw CancelPressed();
}

void clsCommonDialog::ShowFont()
{
    m_action = 4;
    m_apiReturn = 0;
    m_extendedError = 0;
    FontDialogRequest r;
    // FontName is not passed in, so the dialog starts on its default family with the given style;
    // a FontSize of 0 or less keeps the default size.
    r.initial.setWeight(FontBold ? QFont::Bold : QFont::Normal);
    r.initial.setItalic(FontItalic);
    r.initial.setUnderline(FontUnderline);
    r.initial.setStrikeOut(FontStrikethru);
    if (FontSize > 0)
        r.initial.setPointSizeF(FontSize);
    r.flags = flags;
    const FontDialogResult res = Backend().RunFontDialog(r);
    m_apiReturn = res.result;
    if (res.result == 1) {
        // Any weight at or above Bold, such as Black, reads back as bold.
        FontBold = res.font.weight() >= QFont::Bold;
        FontItalic = res.font.italic();
        FontUnderline = res.font.underline();
        FontStrikethru = res.font.strikeOut();
        FontName = res.font.family();
        // Sizes travel in tenths of a point; halves round to the even size.
        const double tenths = std::round(res.font.pointSizeF() * 10.0);
        // Examples: 12.5 pt gives 125 tenths, then 12.5, which nearbyint takes to 12; 13.5 pt
        // gives 14; 12.26 pt gives 123 tenths and then 12.
        FontSize = static_cast<std::int32_t>(std::nearbyint(tenths / 10.0));
    } else if (res.result != 0) {
        m_extendedError = res.extendedError;
    }
}

void clsCommonDialog::ShowHelp()
{
    m_action = 6;
    m_extendedError = 0;
    // APIReturn is the backend's own value: 1 when the file was opened, 0 otherwise.
    m_apiReturn = Backend().RunHelp(hdc, HelpFile, HelpCommand);
}

QString modFileBrowse::BrowseForFolder(QWidget* owner, const QString& title)
{
    // The folder the user browses to is not left current after the dialog closes.
    CurrentDirGuard keepDir;
    return Backend().RunFolderDialog(owner, title);
}

namespace {

QString RunPathDialog(bool save, QWidget* owner, const QString& path, const QString& title, const QString& filter)
{
    clsCommonDialog dlg;
    dlg.DialogTitle = title;
    // The path is split into its file name and its folder; flags stay 0, so the open dialog
    // accepts a new name and the save dialog does not ask before replacing a file.
    dlg.FileName = basCommon::GetFileName(path);
    dlg.InitDir = basCommon::GetDirectory(path);
    dlg.Filter = filter;
    dlg.MaxFileSize = 200;
    dlg.hdc = owner;
    if (save)
        dlg.ShowSave();
    else
        dlg.ShowOpen();
    // Anything but a confirmed choice gives an empty string.
    return dlg.APIReturn() == 1 ? dlg.FileName : QString();
}

} // namespace

QString Zadad30::FileOpenDialog(QWidget* owner, const QString& path, const QString& title, const QString& filter)
{
    return RunPathDialog(false, owner, path, title, filter);
}

QString basCommon::ShowSaveDialog(QWidget* owner, const QString& path, const QString& title, const QString& filter)
{
    return RunPathDialog(true, owner, path, title, filter);
}
