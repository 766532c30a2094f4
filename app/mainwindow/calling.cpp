/*
 * Decides what a drop on the number box yields and what each list tab shows. DroppedNumber checks
 * the data's formats in order and returns the first match. The tab helpers key everything by the
 * tab's key string: ViewForTab builds a fresh TabView for each call from a fixed split into LOG,
 * LASTUSED and everything else. ShowsNumbers follows that same split, and ColumnWidthKey just
 * joins strings.
 */
#include "calling.h"

#include "common/auxiliary.h"
#include "common/paths.h"

#include <QMimeData>

namespace mirla::mainwindow {

std::optional<QString> DroppedNumber(const QMimeData& data)
{
    // The program's own format is tried before plain text, so a drop that carries both yields the
    // decoded number and the text is ignored.
    const QString mime = modClipboard::MimeType();
    if (data.hasFormat(mime))
        return modClipboard::Decode(data.data(mime));
    // Plain text is cut at its first NUL before trimming, so " 0301234\0rest" gives "0301234".
    if (data.hasText())
        return basCommon::StripNull(data.text()).trimmed();
    return std::nullopt;
}

const QStringList& ToolbarKeys()
{
    // Built once on first use and never changed, so the returned reference stays valid for the
    // rest of the program.
    static const QStringList keys = {
        QStringLiteral("GOTOBOOK"), QStringLiteral("DELETE"), QStringLiteral("MARKREAD"), QStringLiteral("MARKALLREAD"),
        QStringLiteral("SEPSOUND"), QStringLiteral("STOP"),   QStringLiteral("PLAY")};
    return keys;
}

const QStringList& ContextMenuEntries()
{
    static const QStringList names = {QStringLiteral("mnuKontextwählen"),
                                      QStringLiteral("mnuKontextTophonebook"),
                                      QStringLiteral("mnuBlank10"),
                                      QStringLiteral("mnuKontextPlayAnsage"),
                                      QStringLiteral("mnublank11"),
                                      QStringLiteral("mnuKontextGelesen"),
                                      QStringLiteral("mnuKontextGelesenAll"),
                                      QStringLiteral("mnuKontextDelete"),
                                      QStringLiteral("mnublank12"),
                                      QStringLiteral("mnuKontextDeleteSound"),
                                      QStringLiteral("mnuKontextDeleteSoundAll"),
                                      QStringLiteral("mnuBlank13"),
                                      QStringLiteral("mnuKontextMarkandDeleteAll")};
    return names;
}

TabView ViewForTab(const QString& key)
{
    TabView v;
    // Every tab starts with these two entries; the branches below only append, so they stay first
    // in each menu.
    v.menu = {QStringLiteral("mnuKontextwählen"), QStringLiteral("mnuKontextTophonebook")};
    if (key == QLatin1String("LOG")) {
        // Columns stays 0 here: the call list keeps its own columns.
        v.callList = true;
        // STOP stays hidden: nothing ever shows it.
        v.toolbar = {QStringLiteral("GOTOBOOK"), QStringLiteral("MARKREAD"), QStringLiteral("MARKALLREAD"),
                     QStringLiteral("SEPSOUND"), QStringLiteral("PLAY")};
        v.menu << QStringLiteral("mnuBlank10") << QStringLiteral("mnuKontextPlayAnsage") << QStringLiteral("mnublank11")
               << QStringLiteral("mnuKontextGelesen") << QStringLiteral("mnuKontextGelesenAll")
               << QStringLiteral("mnublank12") << QStringLiteral("mnuKontextDeleteSound")
               << QStringLiteral("mnuKontextDeleteSoundAll") << QStringLiteral("mnuBlank13")
               << QStringLiteral("mnuKontextMarkandDeleteAll");
    } else if (key == QLatin1String("LASTUSED")) {
        // LASTUSED alone also offers deleting, both on the toolbar and in the menu.
        v.columns = 2;
        v.toolbar = {QStringLiteral("GOTOBOOK"), QStringLiteral("DELETE")};
        v.menu << QStringLiteral("mnuKontextDelete");
    } else {
        // Any key other than LOG or LASTUSED lands here, so an unknown key gets the ten-column
        // view with only GOTOBOOK.
        v.columns = 10;
        v.toolbar = {QStringLiteral("GOTOBOOK")};
    }
    return v;
}

QString ColumnWidthKey(const QString& tabKey, int column)
{
    // No separator is added, so ColumnWidthKey("LOG", 3) gives "SLOG3".
    return QStringLiteral("S") + tabKey + QString::number(column);
}

bool ShowsNumbers(const QString& tabKey, int column)
{
    // Columns count from 0 here. On LOG the number columns are 2 and 3; every other tab uses 0 and
    // 1.
    if (tabKey == QLatin1String("LOG"))
        return column == 2 || column == 3;
    return column == 0 || column == 1;
}

} // namespace mirla::mainwindow
