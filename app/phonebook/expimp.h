// The text files of the import and export wizard: Windows-1252 text, lines
// ended by CR LF, fields split by a separator, no header line and no quoting.
// Three formats: a PABX monitor's number list (TAB, fixed columns), text with
// TAB and text with a separator the user types (one or more characters).
//
// Fields are numbered 1..8 in the order of the phonebook window's list
// columns: 1 Name (the row text), 2 Number, 3 Number 2, 4 Number 3,
// 5 Address, 6 Postcode, 7 City, 8 Description (sub-items 1..7).
//
// Thread: user-interface thread (the import writes into Phonebook::Phonebooks).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class clsPhonebook;
class EntryListView;

namespace ExpImp {

enum FileFormat { Pabx = 0, Tab = 1, Separated = 2 };
constexpr int kFields = 8;
// The columns of the file's first line that the wizard offers.
constexpr int kFirstLineColumns = 10;

// A value as one field of one line: each line break ("\r\n", "\r" or "\n")
// becomes "|", since it would split the record when the text is read back.
QString OneLine(QString value);

// The separator of a format: TAB for the PABX list and TAB text, the typed
// text (unchanged) for format 2.
QString SeparatorFor(int format, const QString& typed);

// What the import reads. Index 1..8 (0 unused).
struct ImportLayout {
    int format = Tab;
    QString separator = QStringLiteral("\t");
    std::array<bool, kFields + 1> selected{};
    // The file column (1-based) of each field; 0 or a missing column reads
    // empty. Not used by the PABX list, whose columns are fixed.
    std::array<int, kFields + 1> column{};

    // Every field selected, field k from column k.
    static ImportLayout preset(int format, const QString& separator);
    // The layout the import really uses: the name always selected; for the
    // PABX list name from column 2, number from column 1, description from
    // column 5 and the fields 3..7 off.
    ImportLayout effective() const;
};

struct ImportRecord {
    QString name, number, number2, number3, address, postcode, city, description;
};

// One line of the file without its line end: one double quote at its start
// and one at its end dropped, the fields picked and cleaned as the book takes
// them (number 2 and 3 as they stand). None when the name field is empty.
std::optional<ImportRecord> ParseImportLine(QString line, const ImportLayout& layout);

// Cuts the file's bytes into lines: each block is cut at its first NUL, a
// line ends at CR LF or at LF alone (a CR on its own stays in the line), and
// finish() ends a last line that has no line end.
class ImportLineReader {
public:
    void feed(QByteArrayView block);
    void finish();
    // The next complete line without its line end; consumed (when given) is
    // increased by the characters taken, line end included.
    std::optional<QString> next(qint64* consumed = nullptr);

private:
    QString pending_;
    qsizetype start_ = 0;
};

// What the export writes. Index 1..8 (0 unused).
struct ExportLayout {
    int format = Tab;
    QString separator = QStringLiteral("\t");
    // Position k is written when selected[k].
    std::array<bool, kFields + 1> selected{};
    // The field written at position k; 0 writes an empty value.
    std::array<int, kFields + 1> order{};

    static ExportLayout preset(int format, const QString& separator);
    // The PABX list: number, name (when position 2 is selected), two empty
    // columns, the description (when position 6 is selected), and empty
    // columns for positions 7 and 8 when selected; TAB between them.
    ExportLayout effective() const;
};

// One list row's eight columns as one line, without the line end: each value
// (a line break inside it written as "|") followed by the separator, the last
// separator removed.
QString ExportLine(const std::array<QString, kFields>& columns, const ExportLayout& layout);

// The first line of the file (first 10000 bytes, up to CR LF or LF, cut at a
// NUL) split into its first 10 separator fields, empty ones included; none
// when the file cannot be read.
std::optional<QStringList> ReadFirstLine(const QString& path, const QString& separator);

struct Outcome {
    bool ok = false;
    int count = 0;
};
using Progress = std::function<void(int percent)>;

// Imports the file into a new book "Import " + path of Phonebook::Phonebooks
// (made even when no line is usable). A file that cannot be opened shows
// language text 600 + " " + path + CR LF and gives ok false without a book.
// A new book whose table cannot be made (a full disk, a Data folder the user
// may not write) is told by the book's own boxes and taken out of the list
// again: ok false, nothing imported. A read that fails part-way shows
// language text 601 + " " + path, CR LF, text 3326 + " " + the count added
// before it, and gives ok false with that count: the line it cut is not
// added, the entries before it stay in the new book. The boxes belong to
// owner. book (when given) receives the new book.
Outcome DoImport(const QString& path, const ImportLayout& layout, const Progress& progress,
                 std::shared_ptr<clsPhonebook>* book = nullptr, QObject* owner = nullptr);

// Writes every row of the list (all) or the marked rows, in list order, to
// the file, which is replaced only once every line is on disk. A file that
// cannot be created shows text 600 as the import does; one that cannot be
// written whole (a full disk) shows language text 1303, CR LF, path, CR LF,
// keeps the file that was there and gives ok false. count: lines written.
Outcome DoExport(const QString& path, EntryListView& list, bool all, const ExportLayout& layout,
                 const Progress& progress);

} // namespace ExpImp
