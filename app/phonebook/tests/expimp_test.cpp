// The import and export files: one byte-exact table both ways, the line
// reader's block and line-end rules, and whole files through real books, read
// back by Python's csv module.
#include "expimp.h"

#include "support.h"

#include "common/codec.h"
#include "common/language.h"
#include "testing/asuser.h"
#include "testing/fifowatch.h"
#include "testing/filesizelimit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using ExpImp::ExportLayout;
using ExpImp::ImportLayout;
using Columns = std::array<QString, ExpImp::kFields>;

// Turns Windows-1252 byte literals into text, so an expected value can be written as the bytes the
// file holds (here "\xFC" stays one byte on both sides).
QString ansi(const char* bytes) { return mirla::codec::fromAnsi(QByteArrayView(bytes)); }

// Starts from the format's preset with the given separator, clears the selected flag of each field
// number in off, and returns what effective() makes of that; field numbers are counted from 1, so
// {2} turns off the number row.
ImportLayout importLayout(int format, const char* separator, std::initializer_list<int> off = {})
{
    ImportLayout l = ImportLayout::preset(format, QString::fromLatin1(separator));
    for (int k : off)
        l.selected[k] = false;
    return l.effective();
}

// The export twin of importLayout: preset, the rows in off turned off, then effective(); with {3,
// 4, 5, 6, 7, 8} only name and number are left, as the ";" case below shows.
ExportLayout exportLayout(int format, const char* separator, std::initializer_list<int> off = {})
{
    ExportLayout l = ExportLayout::preset(format, QString::fromLatin1(separator));
    for (int k : off)
        l.selected[k] = false;
    return l.effective();
}

// name, number, number 2, number 3, address, postcode, city, description
const Columns kMueller{ansi("M\xFCller"), "0301234", "", "", "Weg 1", "10115", "Berlin", "Freund"};

// One row of the byte-exact table: the columns go out through ExportLine and must give line
// exactly; when backToColumns is set, line read back through ParseImportLine must give the columns
// again.
struct Case {
    const char* what;
    Columns columns;
    int format;
    const char* separator;
    // Field numbers, from 1, whose rows are turned off for the export; the read back always uses
    // the full preset.
    std::initializer_list<int> off;
    const char* line;   // the file's line (Windows-1252 bytes, no line end)
    bool backToColumns; // reading the line gives the columns back
};

// Compares the exported line with the expected Windows-1252 bytes, without a line end, and checks
// the way back for the layouts that write every field in field order.
TEST(ExpImpCodec, LinesMatchTheFileFormatsByteForByte)
{
    // The PABX cases write the number first, then the name, two empty columns and the description,
    // seven columns in all, so their lines cannot give the eight columns back and backToColumns is
    // false.
    const Case cases[] = {
        {"TAB, every field",
         kMueller,
         ExpImp::Tab,
         "\t",
         {},
         "M\xFCller\t0301234\t\t\tWeg 1\t10115\tBerlin\tFreund",
         true},
        {"separator ; with name and number",
         kMueller,
         ExpImp::Separated,
         ";",
         {3, 4, 5, 6, 7, 8},
         "M\xFCller;0301234",
         false},
        {"two-character separator",
         kMueller,
         ExpImp::Separated,
         "::",
         {},
         "M\xFCller::0301234::::::Weg 1::10115::Berlin::Freund",
         true},
        {"PABX, every row", kMueller, ExpImp::Pabx, "\t", {}, "0301234\tM\xFCller\t\t\tFreund\t\t", false},
        {"PABX without the description", kMueller, ExpImp::Pabx, "\t", {6, 7, 8}, "0301234\tM\xFCller\t\t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray line =
            mirla::codec::toAnsi(ExpImp::ExportLine(c.columns, exportLayout(c.format, c.separator, c.off)));
        EXPECT_EQ(line, QByteArray(c.line));
        // A line written with rows turned off, or in PABX order, lacks fields, so only the full
        // TAB and "::" lines are read back.
        if (!c.backToColumns)
            continue;
        const auto r = ExpImp::ParseImportLine(ansi(c.line), importLayout(c.format, c.separator));
        ASSERT_TRUE(r);
        // The parse result's fields in the same order as Columns, so one comparison checks all
        // eight.
        const Columns back{r->name,    r->number,   r->number2, r->number3,
                           r->address, r->postcode, r->city,    r->description};
        EXPECT_EQ(back, c.columns);
    }
}

// Each kind of line break inside a value, CR LF, LF or CR alone, becomes one "|":
// "eins\r\nzwei\ndrei\rvier" is written as "eins|zwei|drei|vier". Only name and description (field
// 8) stay on.
TEST(ExpImpCodec, ExportWritesALineBreakInsideAValueAsABar)
{
    Columns c = kMueller;
    c[7] = QStringLiteral("eins\r\nzwei\ndrei\rvier");
    EXPECT_EQ(ExpImp::ExportLine(c, exportLayout(ExpImp::Tab, "\t", {2, 3, 4, 5, 6, 7})),
              ansi("M\xFCller\teins|zwei|drei|vier"));
}

struct ImportCase {
    const char* what;
    const char* line;
    ImportLayout layout;
    // name, number, number 2, description; name nullptr: no entry
    const char* name;
    const char* number;
    const char* number2;
    const char* description;
};

// Checks how single lines are taken into fields: which quotes are dropped, how the name stands in
// for a missing number, which cleaning applies to which field, and when a line yields no entry at
// all.
TEST(ExpImpCodec, ImportLinesAsTheBookTakesThem)
{
    // This test runs without the fixture, so it sets the phone type the fixture sets for the other
    // tests itself.
    Settings().PhoneType = 3;
    // Quotes are dropped only at the start and end of the whole line, before it is split, so
    // "\"Meier\"\t\"089\"" keeps the quote after the name and before the number. The cleaning case
    // shows the name losing blanks and ";", the number losing blanks and ",", " 0,89 " becoming
    // "089", while number 2 keeps " 0,1 ". Of "a" to "k" only the first eight columns count, so
    // the description is "h".
    const ImportCase cases[] = {
        {"outer quotes dropped", "\"Meier\t089\"", importLayout(ExpImp::Tab, "\t"), "Meier", "089", "", ""},
        {"inner quotes stay", "\"Meier\"\t\"089\"", importLayout(ExpImp::Tab, "\t"), "Meier\"", "\"089", "", ""},
        {"number row off: the name is the number", "Meier\t089", importLayout(ExpImp::Tab, "\t", {2}), "Meier", "Meier",
         "", ""},
        {"empty name: no entry", "\t089", importLayout(ExpImp::Tab, "\t"), nullptr, "", "", ""},
        {"PABX: number, name, description from column 5", "089\tMeier\tx\ty\tKollege\tz",
         importLayout(ExpImp::Pabx, "\t"), "Meier", "089", "", "Kollege"},
        {"PABX without description row", "089\tMeier\tx\ty\tKollege", importLayout(ExpImp::Pabx, "\t", {8}), "Meier",
         "089", "", ""},
        {"cleaned: blanks, ; and , off the number, number 2 as it stands", " Mei;er \t 0,89 \t 0,1 ",
         importLayout(ExpImp::Tab, "\t"), "Meier", "089", " 0,1 ", ""},
        {"only the first 8 columns are fields", "a\tb\tc\td\te\tf\tg\th\ti\tj\tk", importLayout(ExpImp::Tab, "\t"), "a",
         "b", "c", "h"},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ExpImp::ParseImportLine(QString::fromLatin1(c.line), c.layout);
        // A null name in the case means the line must give no entry; any other case must give one.
        ASSERT_EQ(bool(r), c.name != nullptr);
        if (!r)
            continue;
        EXPECT_EQ(r->name, QString::fromLatin1(c.name));
        EXPECT_EQ(r->number, QString::fromLatin1(c.number));
        EXPECT_EQ(r->number2, QString::fromLatin1(c.number2));
        EXPECT_EQ(r->description, QString::fromLatin1(c.description));
    }
}

// Takes every line the reader can hand out now; next() gives nothing once only an unfinished line
// is left, which stays in the reader.
QStringList readLines(ExpImp::ImportLineReader& reader)
{
    QStringList lines;
    while (auto l = reader.next())
        lines << *l;
    return lines;
}

// Feeds each case block by block, takes the lines after every block, then calls finish() and takes
// the rest. Only CR LF or LF end a line; a CR alone stays in the text. A block ends at its first
// NUL: the rest of "ab\0cd\r\n", line end included, is dropped, so "ef" continues the same line as
// "abef". A file that ends with a line end gives one more empty line after finish(), as "a\nb\n"
// gives "a", "b", "".
TEST(ExpImpCodec, LineReaderEndsLinesAtCrLfOrLfAndBlocksAtANul)
{
    struct ReaderCase {
        const char* what;
        std::vector<QByteArray> blocks;
        QStringList lines;
    };
    const ReaderCase cases[] = {
        {"CR LF and a last line without end", {"a\r\nb"}, {"a", "b"}},
        {"LF alone", {"a\nb\n"}, {"a", "b", ""}},
        {"CR alone stays in the line", {"a\rb\r\n"}, {"a\rb", ""}},
        {"CR LF split over two blocks", {"a\r", "\nb"}, {"a", "b"}},
        {"a block cut at its NUL, the next goes on", {QByteArray("ab\0cd\r\n", 7), "ef\r\n"}, {"abef", ""}},
        {"blanks at block edges kept", {" a ", " b \r\n"}, {" a  b ", ""}},
        {"no line end at all", {"abc"}, {"abc"}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpImp::ImportLineReader reader;
        QStringList lines;
        for (const QByteArray& b : c.blocks) {
            reader.feed(b);
            lines += readLines(reader);
        }
        // finish() hands out the last line that has no line end, as "abc" shows; without it that
        // line would never come out.
        reader.finish();
        lines += readLines(reader);
        EXPECT_EQ(lines, c.lines);
    }
}

// Whole files through real books.
class ExpImpFiles : public pbtest::PhonebookFixture {
protected:
    // The fixture's fresh folder and books, plus the language library from the build folder and
    // one fixed language, so that the prompt texts compared below are the same on every run.
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        modLanguage::SetLanguage(9);
    }

    // A path inside the test's program folder; folder already ends with its separator.
    QString file(const char* name) const { return folder + QString::fromLatin1(name); }

    // Column 0 is the item's text and columns 1 to 7 are its sub-items; marked decides what an
    // export of the selection writes.
    void addRow(MemoryEntryList& list, const Columns& c, bool marked = false)
    {
        EntryListItem* item = list.addItem();
        item->setText(c[0]);
        for (int n = 1; n < ExpImp::kFields; ++n)
            item->setSubItem(n, c[static_cast<std::size_t>(n)]);
        item->setMarked(marked);
    }

    // The book's rows as the window shows them with every number.
    std::vector<Columns> rows(const std::shared_ptr<clsPhonebook>& book)
    {
        MemoryEntryList list;
        // Rows are counted from 1, so the loop below runs from 1 to count().
        book->DisplayInList(&list, -1);
        std::vector<Columns> out;
        for (int i = 1; i <= list.count(); ++i) {
            Columns c;
            for (int n = 0; n < ExpImp::kFields; ++n)
                c[static_cast<std::size_t>(n)] = list.row(i)->texts[static_cast<std::size_t>(n)];
            out.push_back(c);
        }
        return out;
    }

    // The file's rows as Python's csv module reads it (cp1252, no quoting).
    QList<QStringList> csvRows(const QString& path, const QString& delimiter)
    {
        static const char* script = "import sys, csv, json\n"
                                    "with open(sys.argv[1], encoding='cp1252', newline='') as f:\n"
                                    "    rows = list(csv.reader(f, delimiter=sys.argv[2], quoting=csv.QUOTE_NONE))\n"
                                    "raw = open(sys.argv[1], 'rb').read()\n"
                                    "assert raw == b'' or raw.endswith(b'\\r\\n'), 'line end'\n"
                                    "assert b'\\n' not in raw.replace(b'\\r\\n', b''), 'bare LF'\n"
                                    "print(json.dumps(rows))\n";
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(script), path, delimiter});
        // Thirty seconds at most for the interpreter, so a hanging script fails the test instead
        // of stopping it.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QList<QStringList> out;
        const QJsonArray rowsJson = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        for (const auto& r : rowsJson) {
            QStringList row;
            for (const auto& v : r.toArray())
                row << v.toString();
            out << row;
        }
        return out;
    }
};

// Exports two rows as TAB, reads the file with Python's csv module, then imports it into a new
// book and compares the book's rows with what was exported.
TEST_F(ExpImpFiles, ExportReadByPythonCsvAndImportedBackGivesTheSameRows)
{
    MemoryEntryList list;
    Columns second{"Schmidt", "089555", "0171", "0172", "Gasse 2", "80331", ansi("M\xFCnchen"), "zwei\r\nZeilen"};
    addRow(list, kMueller);
    addRow(list, second);
    std::vector<int> progress;
    const auto out = ExpImp::DoExport(file("export.txt"), list, true, ExportLayout::preset(ExpImp::Tab, "\t"),
                                      [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.count, 2);
    // With two rows the test expects one report per row, 1 of 2 giving 50 and 2 of 2 giving 100,
    // and then a closing 100.
    EXPECT_EQ(progress, (std::vector<int>{50, 100, 100}));

    const QList<QStringList> csv = csvRows(file("export.txt"), "\t");
    ASSERT_EQ(csv.size(), 2);
    EXPECT_EQ(csv[0], (QStringList{ansi("M\xFCller"), "0301234", "", "", "Weg 1", "10115", "Berlin", "Freund"}));
    EXPECT_EQ(csv[1].size(), 8);
    EXPECT_EQ(csv[1][6], ansi("M\xFCnchen"));
    EXPECT_EQ(csv[1][7], "zwei|Zeilen");

    std::shared_ptr<clsPhonebook> book;
    const auto in = ExpImp::DoImport(file("export.txt"), ImportLayout::preset(ExpImp::Tab, "\t"), {}, &book);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.count, 2);
    ASSERT_TRUE(book);
    // The imported book is named "Import " plus the file's path, and it is added as the last book
    // in the list.
    EXPECT_EQ(book->Name(), "Import " + file("export.txt"));
    EXPECT_EQ(Phonebook::Phonebooks->Item(Phonebook::Phonebooks->Count()), book);
    // The import reads the bar as it was written, so the expected row carries "zwei|Zeilen" and
    // not the original line break.
    second[7] = "zwei|Zeilen";
    EXPECT_EQ(rows(book), (std::vector<Columns>{kMueller, second}));
}

// A PABX file holds only number, name and description, so after the round trip address, postcode
// and city are empty and the two extra numbers are gone.
TEST_F(ExpImpFiles, PabxListRoundTripKeepsNumberNameAndDescription)
{
    MemoryEntryList list;
    addRow(list, kMueller);
    ASSERT_TRUE(ExpImp::DoExport(file("pabx.txt"), list, true, ExportLayout::preset(ExpImp::Pabx, "\t"), {}).ok);
    EXPECT_EQ(pbtest::readAll(file("pabx.txt")), QByteArray("0301234\tM\xFCller\t\t\tFreund\t\t\r\n"));
    EXPECT_EQ(csvRows(file("pabx.txt"), "\t").value(0).size(), 7);

    std::shared_ptr<clsPhonebook> book;
    ASSERT_TRUE(ExpImp::DoImport(file("pabx.txt"), ImportLayout::preset(ExpImp::Pabx, "\t"), {}, &book).ok);
    EXPECT_EQ(rows(book), (std::vector<Columns>{{ansi("M\xFCller"), "0301234", "", "", "", "", "", "Freund"}}));
}

// With false only marked rows are written: an unmarked row gives an empty file, a count of 0, and
// still an export that succeeded. The one list row still brings progress to 100, followed by the
// closing 100.
TEST_F(ExpImpFiles, ExportOfTheSelectionWritesOnlyMarkedRowsAndOneRowGivesFullProgress)
{
    MemoryEntryList list;
    addRow(list, kMueller);
    std::vector<int> progress;
    auto out = ExpImp::DoExport(file("sel.txt"), list, false, ExportLayout::preset(ExpImp::Tab, "\t"),
                                [&](int p) { progress.push_back(p); });
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(pbtest::readAll(file("sel.txt")), QByteArray());
    EXPECT_EQ(progress, (std::vector<int>{100, 100}));

    addRow(list, {"Zwei", "02", "", "", "", "", "", ""}, true);
    // The marked row then goes out with ";" and only name and number, which gives "Zwei;02" and a
    // CR LF line end.
    out = ExpImp::DoExport(file("sel.txt"), list, false, exportLayout(ExpImp::Separated, ";", {3, 4, 5, 6, 7, 8}), {});
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(pbtest::readAll(file("sel.txt")), QByteArray("Zwei;02\r\n"));
}

TEST_F(ExpImpFiles, ImportReadsLfOnlyFilesLongLinesAndNulsLineByLine)
{
    QByteArray bytes = "Anna\t01\nBert\t02\n";
    // A line longer than one 1000-byte block, then a line whose CR LF is
    // split over the boundary of two blocks.
    bytes += QByteArray(1500, 'x') + "\t03\r\n";
    // The pad makes the file's size a multiple of 1000 once "\t04\r" is added, so that the CR
    // falls on the last byte of a block and its LF on the first byte of the next. With 1521 bytes
    // so far, (1521 + 4) % 1000 = 525 and the pad is 475, which gives 2000 bytes, the CR sitting
    // at index 1999.
    qsizetype pad = (1000 - (bytes.size() + 4) % 1000) % 1000;
    // A pad of 0 would leave that line with an empty name, and such a line gives no entry, so a
    // whole block of "z" is used instead.
    if (pad == 0)
        pad = 1000;
    bytes += QByteArray(pad, 'z') + "\t04\r";
    bytes += "\nCarl\t05";
    ASSERT_EQ(bytes.indexOf("\r\nCarl") % 1000, 999);
    pbtest::writeAll(file("lf.txt"), bytes);

    std::shared_ptr<clsPhonebook> book;
    const auto in = ExpImp::DoImport(file("lf.txt"), ImportLayout::preset(ExpImp::Tab, "\t"), {}, &book);
    ASSERT_TRUE(in.ok);
    // Five entries: the two LF-only lines, the 1500-byte line, the line whose CR LF is split over
    // two blocks, and the last line, which has no line end.
    EXPECT_EQ(in.count, 5);
    QStringList numbers;
    for (const Columns& c : rows(book))
        numbers << c[1];
    EXPECT_EQ(numbers, (QStringList{"01", "02", "03", "04", "05"}));
}

// An import from a path that does not exist fails and adds no book, and an export to that path
// fails too. Each shows the same text, language text 600 followed by the path, with CR LF after
// each.
TEST_F(ExpImpFiles, FilesThatCannotBeOpenedShowText600)
{
    const QString missing = file("missing/nowhere.txt");
    const int books = Phonebook::Phonebooks->Count();
    EXPECT_FALSE(ExpImp::DoImport(missing, ImportLayout::preset(ExpImp::Tab, "\t"), {}).ok);
    EXPECT_EQ(Phonebook::Phonebooks->Count(), books);
    MemoryEntryList list;
    EXPECT_FALSE(ExpImp::DoExport(missing, list, true, ExportLayout::preset(ExpImp::Tab, "\t"), {}).ok);
    const QString text = modLanguage::GetLangString(600) + "\r\n" + missing + "\r\n";
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message), (QStringList{text, text}));
}

// An export that does not reach the disk whole (a device that is always
// full, a disk that fills up on the way) is told with the file's name and
// counts no line; the file the user had under that name stays as it was, and
// nothing is left beside it. The device is written as an ordinary user, who
// can neither replace nor remove it.
TEST_F(ExpImpFiles, AnExportThatDoesNotReachTheDiskIsToldAndKeepsTheOldFile)
{
    // 2000 rows of 44 bytes each make 88000 bytes, more than the 40000-byte limit below lets
    // through, so that export fails part of the way.
    MemoryEntryList list;
    for (int i = 0; i < 2000; ++i)
        addRow(list, kMueller);
    const ExportLayout layout = ExportLayout::preset(ExpImp::Tab, "\t");
    // True only when the export failed, counted no row, and showed just the text of language text
    // 1303 followed by the path.
    auto told = [&](const QString& path) {
        const auto out = ExpImp::DoExport(path, list, true, layout, {});
        return !out.ok && out.count == 0 &&
            prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message) ==
            QStringList{modLanguage::GetLangString(1303) + "\r\n" + path + "\r\n"};
    };

    EXPECT_EQ(mirla::testing::runAsUser([&] { return told(QStringLiteral("/dev/full")); }), std::optional<bool>(true));
    // The device stays where it was and is still not a regular file, so the export neither
    // replaced it nor removed it.
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());

    const QString old = file("export.txt");
    pbtest::writeAll(old, "the export of last year\r\n");
    // A limit of 0 makes the very first write fail, while 40000 lets part of the rows reach the
    // disk before the write fails.
    for (const rlim_t room : {rlim_t{0}, rlim_t{40000}}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(mirla::testing::runWithFileSizeLimit(room, [&] { return told(old); }), std::optional<bool>(true));
        EXPECT_EQ(pbtest::readAll(old), QByteArray("the export of last year\r\n"));
        // Besides the old file's bytes, nothing else whose name starts with "export" is left in
        // the folder, hidden files included.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("export*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("export.txt")});
    }
    EXPECT_TRUE(prompt.calls.isEmpty());
}

// Only the first line counts, ended here by a lone LF. Of its twelve fields just the first ten are
// kept, and a line with fewer is filled up to ten with empty strings. Quotes stay as they are, and
// a file that does not exist gives no result.
TEST_F(ExpImpFiles, FirstLineOffersTenColumns)
{
    pbtest::writeAll(file("first.txt"), "a;b;;d;e;f;g;h;i;j;k;l\nsecond;line\r\n");
    EXPECT_EQ(ExpImp::ReadFirstLine(file("first.txt"), ";"),
              (QStringList{"a", "b", "", "d", "e", "f", "g", "h", "i", "j"}));
    pbtest::writeAll(file("first.txt"), "\"x\"\t\"y\"\r\n");
    EXPECT_EQ(ExpImp::ReadFirstLine(file("first.txt"), "\t"),
              (QStringList{"\"x\"", "\"y\"", "", "", "", "", "", "", "", ""}));
    EXPECT_FALSE(ExpImp::ReadFirstLine(file("nothing.txt"), "\t"));
}

// A file to import that is a named pipe nobody writes is one that cannot be
// opened: told as such, no book made, and the pipe never opened (an open
// would wait for a writer, holding calls and windows with it).
TEST_F(ExpImpFiles, APipeToImportIsToldAsAFileThatCannotBeOpened)
{
    mirla::testing::FifoWatch pipe;
    ASSERT_TRUE(pipe.ok());
    const QString path = QString::fromStdString(pipe.path());
    const int books = Phonebook::Phonebooks->Count();
    EXPECT_FALSE(ExpImp::ReadFirstLine(path, "\t"));
    EXPECT_FALSE(ExpImp::DoImport(path, ImportLayout::preset(ExpImp::Tab, "\t"), {}).ok);
    EXPECT_EQ(Phonebook::Phonebooks->Count(), books);
    EXPECT_EQ(prompt.texts(mirla::testing::ScriptedPrompt::Kind::Message),
              QStringList{modLanguage::GetLangString(600) + "\r\n" + path + "\r\n"});
    EXPECT_FALSE(pipe.wasRead());
}

} // namespace
