/*
 * The file work behind the import and export wizard. DoImport opens the file and makes a new book
 * through Phonebook::Phonebooks. It then feeds 1000-byte blocks to an ImportLineReader, turns each
 * whole line into an ImportRecord with ParseImportLine under the layout's effective() form, and
 * adds it to the book, reporting progress by characters taken against the file size. DoExport
 * builds each chosen row's line with ExportLine and writes it into a WholeFile that is committed
 * only after the last row. Failures show a box and give an Outcome with ok false.
 */
#include "expimp.h"

#include "entrylist.h"
#include "phonebooks.h"

#include "common/appendfile.h"
#include "common/codec.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/wholefile.h"

#include <QFile>

#include <algorithm>

namespace ExpImp {
namespace {

// DoImport's read size; the lines completed by each block are parsed before the next read.
constexpr qint64 kBlock = 1000;
// ReadFirstLine reads only this much, so a longer first line is cut here.
constexpr qint64 kFirstLineBytes = 10000;

// The file could not be opened (text 600), read to its end (text 601) or
// written whole (text 1303).
constexpr int kOpenFailed = 600;
constexpr int kReadFailed = 601;
constexpr int kWriteFailed = 1303;
// Followed by how many entries the import added before its read failed.
constexpr int kAddedBeforeError = 3326;

// DoImport passes the wizard as owner; DoExport calls this without one.
void fileFailed(int text, const QString& path, QObject* owner = nullptr)
{
    // The path on a line of its own: the box breaks a long one only there.
    mirla::prompt().message(modLanguage::GetLangString(text) + QStringLiteral("\r\n") + path + QStringLiteral("\r\n"),
                            mirla::PromptButtons::Ok, mirla::PromptIcon::None, {}, owner);
}

} // namespace

// "\r\n" goes first so that the pair becomes one "|", not two: "a\r\nb" gives "a|b".
QString OneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    value.replace(QChar(u'\r'), QChar(u'|'));
    value.replace(QChar(u'\n'), QChar(u'|'));
    return value;
}

// Pabx and Tab both give TAB; only Separated uses the typed text, even when it is empty.
QString SeparatorFor(int format, const QString& typed) { return format == Separated ? typed : QStringLiteral("\t"); }

ImportLayout ImportLayout::preset(int format, const QString& separator)
{
    ImportLayout l;
    l.format = format;
    l.separator = separator;
    // Only indices 1..kFields are set; index 0 keeps false and 0.
    for (int k = 1; k <= kFields; ++k) {
        l.selected[k] = true;
        l.column[k] = k;
    }
    return l;
}

ImportLayout ImportLayout::effective() const
{
    ImportLayout l = *this;
    // The name is forced on because a line without a name is dropped.
    l.selected[1] = true;
    if (format == Pabx) {
        l.separator = QStringLiteral("\t");
        // Only column[1], column[2] and column[8] matter, since fields 3..7 are switched off
        // below. For example, "0301\tAnna\tx\ty\tnote" gives number 0301, name Anna and
        // description note.
        l.column = {0, 2, 1, 5, 5, 5, 5, 5, 5};
        for (int k = 3; k <= 7; ++k)
            l.selected[k] = false;
    }
    return l;
}

std::optional<ImportRecord> ParseImportLine(QString line, const ImportLayout& layout)
{
    // Only one quote at each end is taken off; quotes inside the line stay.
    if (line.startsWith(QChar(u'"')))
        line.remove(0, 1);
    if (line.endsWith(QChar(u'"')))
        line.chop(1);
    auto field = [&](int k) {
        return layout.selected[k] ? Twixapi2::GetField(line, layout.column[k], layout.separator) : QString();
    };
    // The name is read straight from its column, and an empty one skips the whole line.
    const QString name = Twixapi2::GetField(line, layout.column[1], layout.separator);
    if (name.isEmpty())
        return std::nullopt;
    ImportRecord r;
    r.name = Num_module::CleanField(name);
    // With the number field off, the name is used as the number too.
    r.number = Num_module::CleanField(layout.selected[2] ? field(2) : name);
    r.number2 = field(3);
    r.number3 = field(4);
    r.address = Num_module::CleanField(field(5));
    r.postcode = Num_module::CleanField(field(6));
    r.city = Num_module::CleanField(field(7));
    r.description = Num_module::CleanField(field(8));
    return r;
}

void ImportLineReader::feed(QByteArrayView block)
{
    // Bytes from the first NUL on are dropped from this block only; the next block is read in
    // full.
    const qsizetype nul = block.indexOf('\0');
    if (nul >= 0)
        block = block.first(nul);
    // Drop what was taken before growing the text again.
    if (start_ > 0) {
        pending_.remove(0, start_);
        start_ = 0;
    }
    pending_ += mirla::codec::fromAnsi(block);
}

// This makes a last line without a line end complete. If the text already ended in a line end, the
// extra empty line gets an empty name and ParseImportLine drops it.
void ImportLineReader::finish() { pending_ += QStringLiteral("\r\n"); }

std::optional<QString> ImportLineReader::next(qint64* consumed)
{
    // Without an LF, the partial line stays pending until more text is fed.
    const qsizetype lf = pending_.indexOf(QChar(u'\n'), start_);
    if (lf < 0)
        return std::nullopt;
    qsizetype end = lf;
    // The end > start_ test keeps an empty line "\n" from reaching back into the line before it.
    if (end > start_ && pending_.at(end - 1) == QChar(u'\r'))
        --end;
    QString line = pending_.mid(start_, end - start_);
    if (consumed)
        *consumed += lf + 1 - start_;
    start_ = lf + 1;
    return line;
}

ExportLayout ExportLayout::preset(int format, const QString& separator)
{
    ExportLayout l;
    l.format = format;
    l.separator = separator;
    for (int k = 1; k <= kFields; ++k) {
        l.selected[k] = true;
        l.order[k] = k;
    }
    return l;
}

ExportLayout ExportLayout::effective() const
{
    ExportLayout l = *this;
    l.selected[1] = true;
    if (format == Pabx) {
        // The description stands in the fifth column, where the PABX import
        // reads it back.
        l.separator = QStringLiteral("\t");
        // Positions map as: 1 writes field 2 (number), 2 writes field 1 (name), 4 and 5 write
        // empty values, 6 writes field 8 (description), and 7 and 8 write empty values.
        l.order = {0, 2, 1, 0, 0, 0, 8, 0, 0};
        // Positions 4 and 5 are forced on so the two empty columns always hold their place.
        // Positions 6 to 8 keep the user's choice.
        l.selected[3] = false;
        l.selected[4] = true;
        l.selected[5] = true;
    }
    return l;
}

QString ExportLine(const std::array<QString, kFields>& columns, const ExportLayout& layout)
{
    QString line;
    for (int k = 1; k <= kFields; ++k) {
        if (!layout.selected[k])
            continue;
        const int f = layout.order[k];
        // An order of 0 or one out of range writes no value, but the separator still follows, so
        // later columns keep their place.
        if (f >= 1 && f <= kFields)
            line += OneLine(columns[static_cast<std::size_t>(f - 1)]);
        line += layout.separator;
    }
    // Only the final separator is removed. Eight fields over TAB therefore give seven TABs, for
    // example "Bert\t0302\t\t\t\t\t\t".
    if (!layout.separator.isEmpty() && line.endsWith(layout.separator))
        line.chop(layout.separator.size());
    return line;
}

std::optional<QStringList> ReadFirstLine(const QString& path, const QString& separator)
{
    QFile file;
    if (!mirla::OpenForReading(file, path))
        return std::nullopt;
    const QByteArray head = file.read(kFirstLineBytes);
    if (head.isNull() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    QString text = basCommon::StripNull(mirla::codec::fromAnsi(head));
    const qsizetype lf = text.indexOf(QChar(u'\n'));
    if (lf >= 0)
        text.truncate(lf > 0 && text.at(lf - 1) == QChar(u'\r') ? lf - 1 : lf);
    QStringList fields;
    // Missing columns come back empty, so the list always has kFirstLineColumns entries.
    for (int i = 1; i <= kFirstLineColumns; ++i)
        fields << Twixapi2::GetField(text, i, separator);
    return fields;
}

Outcome DoImport(const QString& path, const ImportLayout& requested, const Progress& progress,
                 std::shared_ptr<clsPhonebook>* bookOut, QObject* owner)
{
    const ImportLayout layout = requested.effective();
    QFile file;
    if (!mirla::OpenForReading(file, path)) {
        fileFailed(kOpenFailed, path, owner);
        return {};
    }
    // The size is taken once before reading and is the divisor of every progress report.
    const qint64 length = file.size();
    auto& books = Phonebook::Phonebooks;
    // Without a book list it returns ok false and shows no box.
    if (!books)
        return {};
    // A book whose table cannot be made is not kept; its boxes said why.
    std::shared_ptr<clsPhonebook> book = books->AddNew(QStringLiteral("Import ") + path, [owner](clsPhonebook& b) {
        b.DBCreate(-1, owner);
        return b.DBOpen(-1, owner);
    });
    if (!book)
        return {};
    if (bookOut)
        *bookOut = book;

    Outcome out;
    ImportLineReader reader;
    qint64 done = 0;
    auto takeLines = [&] {
        while (auto line = reader.next(&done)) {
            if (progress && length > 0)
                progress(static_cast<int>(std::min<qint64>(100, done * 100 / length)));
            const auto r = ParseImportLine(*line, layout);
            if (!r)
                continue;
            // Only a return of -1 counts as an added entry; other results skip the line silently.
            if (book->EintragAdd(r->name, r->address, r->postcode, r->city, r->description, r->number, r->number2,
                                 r->number3, QString()) == -1)
                ++out.count;
        }
    };
    for (;;) {
        const QByteArray block = file.read(kBlock);
        // An empty block ends the loop both at the end of the file and on a failed read; the error
        // check below tells the two apart.
        if (block.isEmpty())
            break;
        reader.feed(block);
        takeLines();
    }
    // An empty read is the end of the file or a read that failed: only at
    // the end is the last line without a line end whole.
    if (file.error() != QFileDevice::NoError) {
        file.close();
        mirla::prompt().message(modLanguage::GetLangString(kReadFailed) + QStringLiteral("\r\n") + path +
                                    QStringLiteral("\r\n") + modLanguage::GetLangString(kAddedBeforeError) +
                                    QStringLiteral(" ") + QString::number(out.count),
                                mirla::PromptButtons::Ok, mirla::PromptIcon::Critical, {}, owner);
        out.ok = false;
        return out;
    }
    // This runs only after a clean end, so a line cut short by a failed read is never added.
    reader.finish();
    takeLines();
    file.close();
    if (progress)
        progress(100);
    out.ok = true;
    return out;
}

Outcome DoExport(const QString& path, EntryListView& list, bool all, const ExportLayout& requested,
                 const Progress& progress)
{
    const ExportLayout layout = requested.effective();
    // The file the user had stays as it is until every line is on disk.
    mirla::WholeFile file(path);
    if (!file.open()) {
        fileFailed(kOpenFailed, path);
        return {};
    }
    int lines = 0;
    bool written = true;
    const int items = list.count();
    // The loop stops at the first failed write, and the rest of the rows are not tried.
    for (int i = 1; i <= items && written; ++i) {
        EntryListItem* item = list.item(i);
        if (item && (all || item->marked())) {
            std::array<QString, kFields> columns;
            columns[0] = item->text();
            for (int n = 1; n < kFields; ++n)
                columns[static_cast<std::size_t>(n)] = item->subItem(n);
            const QByteArray bytes = mirla::codec::toAnsi(ExportLine(columns, layout)) + "\r\n";
            written = file.write(bytes);
            if (written)
                ++lines;
        }
        if (progress)
            progress(i * 100 / items);
    }
    // A line counts once it is in the file: a file that could not be
    // written whole holds none of them.
    if (!written || !file.commit()) {
        file.cancel();
        // A wait on a pipe's reader the user cancelled needs no box.
        if (!file.cancelled())
            fileFailed(kWriteFailed, path);
        return {};
    }
    if (progress)
        progress(100);
    Outcome out;
    out.count = lines;
    out.ok = true;
    return out;
}

} // namespace ExpImp
