// Runs one writer of the program on a folder, as the program runs it, for the
// fault-injection test (which preloads faultshim.so into this process):
//
//   faultwriters WRITER FOLDER [ROWS]
//
// Every message the user would read is printed as "TOLD: text"; questions
// (overwrite?) are answered Yes and not printed. The exit status is what the
// program would believe: 0 the writer reported success and told nothing, 1
// it reported a failure or told the user one, 2 a usage error.
//
// "import-book" imports FOLDER/import.txt as the wizard does and
// "old-text-book" opens a book that takes over the old text phonebook
// FOLDER/Phb.txt; both print the book's entries as "ENTRY: name|number".
// "import-calls" opens the call log of FOLDER/Log, which takes over the
// earlier product's call file FOLDER/Lumafon_nw.dat.
//
// "print-calls" prints a call list of ROWS calls to the PDF file
// FOLDER/calls.pdf.
//
// "make-calls" and "make-book" make the tables the other writers change;
// "check-calls" and "check-book" print the record count of the table in
// FOLDER (and every name of the book) and exit 0 only when the table opens
// and every record reads. "make-log" makes the call log FOLDER/Log with
// three new calls, each with its message in FOLDER/sound; "check-log" prints
// each call's NEW and FILE.
#include "audiodatapath.h"
#include "calllog/calllist.h"
#include "calllog/ezgdb.h"
#include "calllog/print/printersurface.h"
#include "calllog/printlist.h"
#include "common/inifile.h"
#include "common/loopend.h"
#include "common/pdb.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/wholefile.h"
#include "config/clsconfig.h"
#include "config/pinprotect.h"
#include "phonebook/entrylist.h"
#include "phonebook/environment.h"
#include "phonebook/expimp.h"
#include "phonebook/phonebook.h"
#include "phonebook/phonebooks.h"
#include "platform/registry/registry.h"
#include "platform/wavduo/include/wavduo.h"

#include <tabstore.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <thread>

namespace {

class PrintingPrompt final : public mirla::Prompt {
public:
    int told = 0;
    mirla::PromptResult message(const QString& text, mirla::PromptButtons buttons, mirla::PromptIcon, const QString&,
                                QObject*) override
    {
        if (buttons == mirla::PromptButtons::YesNo)
            return mirla::PromptResult::Yes;
        ++told;
        std::printf("TOLD: %s\n", text.toUtf8().constData());
        return mirla::PromptResult::Ok;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, QObject*) override { return {}; }
    // The wait's box is printed as "BOX: text"; with MIRLA_FAULT_CANCEL_AFTER_MS
    // its Cancel is pressed that long after it opened ("CANCELLED").
    void progressOpen(const QString&, const QString& text, int) override
    {
        boxOpen_ = true;
        opened_.start();
        std::printf("BOX: %s\n", text.toUtf8().constData());
    }
    void progressSet(int, const QString&) override { }
    void progressClose() override { boxOpen_ = false; }
    void progressAllowCancel(bool allow) override { allowCancel_ = allow; }
    bool progressCancelled() override
    {
        const bool cancelled = boxOpen_ && allowCancel_ && cancelAfterMs_ > 0 && opened_.elapsed() >= cancelAfterMs_;
        if (cancelled && !saidCancelled_) {
            saidCancelled_ = true;
            std::printf("CANCELLED\n");
        }
        return cancelled;
    }
    void showMessageWindow(const QString& text, QObject*) override
    {
        ++told;
        std::printf("TOLD: %s\n", text.toUtf8().constData());
    }

private:
    const int cancelAfterMs_ = qEnvironmentVariableIntValue("MIRLA_FAULT_CANCEL_AFTER_MS");
    QElapsedTimer opened_;
    bool boxOpen_ = false;
    bool allowCancel_ = false;
    bool saidCancelled_ = false;
};

void fill(char* slot, std::size_t size, const QByteArray& text) { std::snprintf(slot, size, "%s", text.constData()); }

bool exportBook(const QString& folder, int rows)
{
    MemoryEntryList list;
    for (int i = 1; i <= rows; ++i) {
        EntryListItem* item = list.addItem();
        item->setText(QStringLiteral("Name %1").arg(i));
        item->setSubItem(1, QStringLiteral("0301234%1").arg(i));
        item->setSubItem(4, QStringLiteral("Weg %1").arg(i));
    }
    const auto out = ExpImp::DoExport(folder + QStringLiteral("/book.txt"), list, true,
                                      ExpImp::ExportLayout::preset(ExpImp::Tab, QStringLiteral("\t")), {});
    return out.ok && out.count == rows;
}

mirla::calllog::MemoryCallList callList(int rows)
{
    mirla::calllog::MemoryCallList list;
    list.addColumn({QStringLiteral("Beginn"), 1000});
    list.addColumn({QStringLiteral("Nummer"), 1000});
    for (int i = 1; i <= rows; ++i) {
        mirla::calllog::CallListRow row;
        row.text = QStringLiteral("01.02.2026 10:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        row.subItems << QStringLiteral("0301234%1").arg(i);
        row.iconKey = QStringLiteral("NSIN");
        list.insertTop(row);
    }
    return list;
}

modPrint::PrintHeaderTexts callHeader()
{
    modPrint::PrintHeaderTexts header;
    header.DateFrom = QStringLiteral("01.02.2026");
    header.DateTo = QStringLiteral("28.02.2026");
    header.TotalDuration = QStringLiteral("01:00:00");
    return header;
}

bool exportCalls(const QString& folder, int rows)
{
    modPrint::PrintHeaderTexts header = callHeader();
    modPrint::PrintListToFile(callList(rows), folder + QStringLiteral("/calls.txt"), false, header);
    return true; // the export has no result: only what it told counts
}

// The printout to a PDF file, as the print dialog's file printer hands it on.
bool printCalls(const QString& folder, int rows)
{
    mirla::print::Setup printer;
    printer.file = folder + QStringLiteral("/calls.pdf");
    modPrint::PrintHeaderTexts header = callHeader();
    modPrint::PrintListView(callList(rows), printer, false, header);
    return true; // the printout has no result: only what it told counts
}

bool config(const QString& folder, const QString& file)
{
    Settings().ProgramFolder = folder + QLatin1Char('/');
    mirla::config::clsConfig c;
    c.FileName(file);
    c.Load();
    for (int i = 1; i <= 5; ++i) {
        c.strMSN(i, QStringLiteral("5550%1").arg(i));
        c.strMSNText(i, QStringLiteral("Nummer %1 neu").arg(i));
    }
    c.strCAPIPIN(QStringLiteral("4711"));
    return c.Save();
}

bool registry(const QString& folder)
{
    const mirla::registry::Store store((folder + QStringLiteral("/Mirla.reg")).toStdString());
    mirla::registry::Value v;
    v.type = mirla::registry::kString;
    v.text = "0711";
    return store.setValue(mirla::registry::Root::LocalMachine, mirla::registry::kProductKey, "NBSTAKZ", v) ==
        mirla::registry::kSuccess;
}

bool pinKey(const QString& folder)
{
    qputenv("MIRLA_REGISTRY", (folder + QStringLiteral("/Mirla.reg")).toUtf8());
    mirla::config::pin::forgetKey();
    return mirla::config::pin::protect(QStringLiteral("4711")).has_value();
}

QByteArray tableName(const QString& folder, const char* name) { return QFile::encodeName(folder + "/" + name); }

bool addCall(const QString& folder)
{
    PDB_Init();
    int32_t h = 0;
    if (PDB_Open(&h, tableName(folder, "ezg.dbf").constData(), PDB_TYPE_EZG) != 0)
        return false;
    EZG_RECORD r{};
    r.DT = 46000.5;
    r.DATE = 46000;
    fill(r.TIME, sizeof r.TIME, "12:00:00");
    fill(r.RUFNUMMER, sizeof r.RUFNUMMER, "0301234999");
    fill(r.MSN, sizeof r.MSN, "5551");
    const bool put = PDB_PutRecordEZG(h, &r) == 0;
    const bool closed = PDB_Close(h) == 0;
    return put && closed;
}

bool addEntry(const QString& folder)
{
    PDB_Init();
    int32_t h = 0;
    if (PDB_Open(&h, tableName(folder, "book.dbf").constData(), PDB_TYPE_PHB_LIST) != 0)
        return false;
    PHB_RECORD r{};
    fill(r.NAME, sizeof r.NAME, "Neue Nummer");
    fill(r.NUMMER1, sizeof r.NUMMER1, "0301234999");
    fill(r.CHANGED, sizeof r.CHANGED, "N");
    const bool put = PDB_PutRecordPHB(h, &r) == 0;
    const bool closed = PDB_Close(h) == 0;
    return put && closed;
}

// A table of three records, the second marked deleted, with its indexes.
bool makeTable(const QString& folder, const char* name, int32_t type)
{
    PDB_Init();
    const QByteArray table = tableName(folder, name);
    int32_t h = 0;
    if (PDB_Create(table.constData(), 1, type) != 0 || PDB_Open(&h, table.constData(), type) != 0)
        return false;
    bool ok = true;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray number = "030123400" + QByteArray::number(i);
        if (type == PDB_TYPE_EZG) {
            EZG_RECORD r{};
            r.DT = 45000 + i;
            r.DATE = 45000 + i;
            fill(r.TIME, sizeof r.TIME, "08:00:00");
            fill(r.RUFNUMMER, sizeof r.RUFNUMMER, number);
            ok = ok && PDB_PutRecordEZG(h, &r) == 0;
        } else {
            PHB_RECORD r{};
            fill(r.NAME, sizeof r.NAME, "Alt " + QByteArray::number(i));
            fill(r.NUMMER1, sizeof r.NUMMER1, number);
            fill(r.CHANGED, sizeof r.CHANGED, "N");
            ok = ok && PDB_PutRecordPHB(h, &r) == 0;
        }
    }
    if (type != PDB_TYPE_EZG)
        ok = ok && PDB_GetRecord(h, 2) == 0 && PDB_DeleteRecord(h) == 0;
    return PDB_Close(h) == 0 && ok;
}

bool pack(const QString& folder) { return PDB_PackDatabase(tableName(folder, "book.dbf").constData()) == 0; }

// A table that opens and whose records all read; prints their count.
bool checkTable(const QString& folder, const char* name, int32_t type)
{
    PDB_Init();
    int32_t h = 0;
    if (PDB_Open(&h, tableName(folder, name).constData(), type) != 0)
        return false;
    int count = 0;
    for (int32_t rc = PDB_GetFirstRecord(h); rc == 0; rc = PDB_GetNextRecord(h)) {
        if (type == PDB_TYPE_EZG) {
            EZG_RECORD r{};
            if (PDB_GetRecordEZG(h, &r) != 0)
                return false;
        } else {
            PHB_RECORD r{};
            if (PDB_GetRecordPHB(h, &r) != 0)
                return false;
            std::printf("NAME: %s\n",
                        QByteArray(r.NAME, qsizetype(strnlen(r.NAME, sizeof r.NAME))).trimmed().constData());
        }
        ++count;
    }
    PDB_Close(h);
    std::printf("RECORDS: %d\n", count);
    return true;
}

// The book FOLDER/book.dbf as the program holds a book (the telephone's
// mirror): an entry changed as the entry dialog and a save's change write
// it, and one removed by name as a save's deletion removes it.
std::shared_ptr<clsPhonebook> openBook(const QString& folder)
{
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    Phonebook::DataPath = folder + QLatin1Char('/');
    auto book = std::make_shared<clsPhonebook>();
    book->FileName(QStringLiteral("book.dbf"));
    book->dwPHBType = PDB_TYPE_PHB_LIST;
    book->IsZadadPhb = 1;
    return book->DBOpen(0) == 0 ? book : nullptr;
}

bool changeEntry(const QString& folder)
{
    auto book = openBook(folder);
    auto entry = book ? book->clsEintragByName(QStringLiteral("Alt 1")) : nullptr;
    if (!entry)
        return false;
    const bool written = entry->XColChange({QStringLiteral("Neuer Name"),
                                            QStringLiteral("Weg 1"),
                                            {},
                                            {},
                                            {},
                                            QStringLiteral("0309999"),
                                            {},
                                            {},
                                            {}}) == 0;
    return book->DBClose() == 0 && written;
}

bool removeEntry(const QString& folder)
{
    auto book = openBook(folder);
    if (!book)
        return false;
    const bool removed = book->EintragRemoveByName(QStringLiteral("Alt 3")) == 0;
    return book->DBClose() == 0 && removed;
}

// The phonebooks as the program keeps them: the program folder FOLDER, the
// books in FOLDER/Data.
void useBooks(const QString& folder)
{
    Settings().ProgramFolder = folder + QLatin1Char('/');
    Settings().SettingsFile = folder + QStringLiteral("/Mirla.ini");
    Phonebook::ResetEnvironment();
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    mirla::pdb::Init();
    QDir(folder).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = folder + QStringLiteral("/Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
}

// The books closed and let go before the process ends, as the program's
// end does (the table store goes before its users otherwise).
void closeBooks()
{
    Phonebook::Phonebooks.reset();
    Phonebook::PhoneMirror.reset();
    mirla::pdb::Exit();
    Phonebook::ResetEnvironment();
}

// Every entry of the book as "ENTRY: name|number".
void printEntries(clsPhonebook& book)
{
    for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext())
        std::printf("ENTRY: %s|%s\n", e->Name().toUtf8().constData(), e->Number().toUtf8().constData());
}

// The wizard's import of FOLDER/import.txt (TAB text): "COUNT: n" and the
// new book's entries.
bool importBook(const QString& folder)
{
    useBooks(folder);
    std::shared_ptr<clsPhonebook> book;
    const auto out = ExpImp::DoImport(folder + QStringLiteral("/import.txt"),
                                      ExpImp::ImportLayout::preset(ExpImp::Tab, QStringLiteral("\t")), {}, &book);
    std::printf("COUNT: %d\n", out.count);
    if (book)
        printEntries(*book);
    book.reset();
    closeBooks();
    return out.ok;
}

// The quick-dial book opened as a start opens it, taking over the old text
// phonebook FOLDER/Phb.txt: its entries.
bool oldTextBook(const QString& folder)
{
    useBooks(folder);
    auto book = Phonebook::Phonebooks->Add(QStringLiteral("Quick"), QStringLiteral("Phb.dbf"), QStringLiteral("QUICK"));
    book->dwPHBType = PDB_TYPE_PHB_LIST;
    const bool opened = book->DBOpen(-1) == 0;
    printEntries(*book);
    book.reset();
    closeBooks();
    return opened;
}

// The call log of FOLDER/Log, opened as the program opens it.
bool openLog(const QString& folder)
{
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    QDir::setCurrent(folder);
    mirla::calllog::Environment env;
    env.soundPath = [folder](const QString& name) { return folder + QStringLiteral("/sound/") + name; };
    mirla::calllog::SetEnvironment(env);
    modEZGDB::SEZGDB_Open();
    return modEZGDB::IsOpen();
}

// The call log opened as a start opens it, taking over the earlier
// product's call file FOLDER/Lumafon_nw.dat.
bool importCalls(const QString& folder)
{
    Settings().SettingsFile = folder + QStringLiteral("/Mirla.ini");
    Settings().LogEnable = 1;
    return openLog(folder);
}

bool makeLog(const QString& folder)
{
    QDir(folder).mkpath(QStringLiteral("sound"));
    if (!openLog(folder))
        return false;
    for (int i = 1; i <= 3; ++i) {
        EZG_RECORD r{};
        r.ORGINAT = 1;
        r.NEW = 1;
        r.STATE = 135;
        fill(r.RUFNUMMER, sizeof r.RUFNUMMER, "030123400" + QByteArray::number(i));
        fill(r.FILE, sizeof r.FILE, "Msg" + QByteArray::number(i) + ".wav");
        QFile message(folder + QStringLiteral("/sound/Msg%1.wav").arg(i));
        if (!message.open(QIODevice::WriteOnly) || message.write(QByteArray(100, char('0' + i))) != 100)
            return false;
        if (modEZGDB::SEZGDBSave_EZG_Eintrag(46000 + i, r) != 0)
            return false;
    }
    modEZGDB::SEZGDB_Exit();
    return true;
}

bool checkLog(const QString& folder)
{
    if (!openLog(folder))
        return false;
    for (std::int32_t n = 1; n <= 3; ++n) {
        // NEW 1: listed as a new message (unseen, with its file).
        QString msn, number;
        modEZGDB::SEZGDB_GetNummer(n, msn, number);
        if (number.isEmpty())
            return false;
        QVector<std::int32_t> fresh;
        modEZGDB::SEZGDB_GetNeueAufnahmen(fresh, 0, 99999);
        std::printf("CALL %d NEW %d FILE %s\n", n, fresh.contains(n) ? 1 : 0,
                    modEZGDB::SEZGDB_GetAufnahme(n).toUtf8().constData());
    }
    modEZGDB::SEZGDB_Exit();
    return true;
}

// Marks the second call seen, or deletes its message, as the lists do.
// A finished call stored as call handling stores it (record appended, table
// put on the disk). The table is left open: the run's end closes it.
bool saveCall(const QString& folder)
{
    if (!openLog(folder))
        return false;
    mirla::calllog::Environment env;
    env.soundPath = [folder](const QString& name) { return folder + QStringLiteral("/sound/") + name; };
    env.currentCall = [] {
        mirla::calllog::CurrentCallInfo call;
        call.number = QStringLiteral("0301234999");
        call.msn = QStringLiteral("5551");
        call.callState = 134;
        call.direction = 1;
        return call;
    };
    mirla::calllog::SetEnvironment(env);
    Settings().LogEnable = 1;
    const std::int32_t before = modEZGDB::RecordCount();
    modEZGDB::SEZGED_SaveEZGEintrag();
    return before >= 0 && modEZGDB::RecordCount() == before + 1;
}

bool changeLog(const QString& folder, bool (*change)(std::int32_t))
{
    if (!openLog(folder))
        return false;
    const bool done = change(2);
    modEZGDB::SEZGDB_Exit();
    return done;
}

// A local recording of two seconds from ALSA's default device (the test's
// .asoundrc reads it from a file) over FOLDER/ansage.wav, as the play window
// makes it; what the recording told through its progress counts as told.
bool record(const QString& folder)
{
    void* lib = ::dlopen(MIRLA_BIN_DIR "/wavduo.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    auto get = [lib](const char* name) { return ::dlsym(lib, name); };
    static std::atomic<bool> refused{false};
    static std::atomic<bool> reached{false};
    static std::atomic<bool> stopping{false};
    // ALSA's file device delivers as fast as it is read: the recording is
    // held once it has two seconds, until the stop is under way, so that
    // every run writes the same.
    auto cb = +[](const Wavduo_Progress* p, int32_t) -> int32_t {
        if (p->Type == 1 && p->C >= 32000 && !reached) {
            reached = true;
            while (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (p->Type == 3) {
            refused = true;
            std::printf("TOLD: recording refused: %s\n", p->Text);
        }
        return 0;
    };
    Wavduo_DeviceSetup setup{10, 2048, cb, -1, -1};
    reinterpret_cast<int32_t (*)()>(get("wavduo_Init"))();
    reinterpret_cast<int32_t (*)(const Wavduo_DeviceSetup*)>(get("wavduo_WaveInInit"))(&setup);
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/ansage.wav"));
    const int32_t start =
        reinterpret_cast<int32_t (*)(const char*, int32_t)>(get("wavduo_WaveInStart"))(file.constData(), 3);
    if (start == WAVDUO_ERR_IO) // the play window tells this one too
        std::printf("TOLD: the recording cannot be written: %s\n", file.constData());
    if (start != 0)
        return false;
    // Two seconds of audio, or until the recording ends by itself.
    for (int i = 0; i < 5000 && !reached && !refused; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopping = true;
    const int32_t stop = reinterpret_cast<int32_t (*)()>(get("wavduo_WaveInStop"))();
    return stop == 0 && !refused;
}

// A caller's message recorded from the line by the answering machine: three
// seconds of line audio into FOLDER/Msg1.wav. A write error the data path
// reports ends the recording as the call handling ends it (and tells it).
bool message(const QString& folder)
{
    struct Host final : cti::audio::AudioDataHost {
        bool refused = false;
        int SendData(const uint8_t*, uint16_t, uint16_t* handle) override
        {
            *handle = 1;
            return -1;
        }
        void Report(const cti::audio::AudioEvent& e) override
        {
            if (e.Type == 6 && !refused) {
                refused = true;
                std::printf("TOLD: the message could not be written further: %s\n", e.ErrMsg);
            }
        }
        bool DtmfRecognition() override { return false; }
        int SendWindow() override { return 7; }
        void SetInFile(const char*) override { }
        void SetOutFile(const char*) override { }
    } host;
    const cti::audio::WavduoApi none;
    cti::audio::AudioDataPath path(host, none);
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/Msg1.wav"));
    if (path.SndInFileStart(file.constData(), 3) != 0)
        return false;
    for (int block = 0; block < 150 && !host.refused; ++block) {
        uint8_t line[160];
        for (int i = 0; i < 160; ++i)
            line[i] = uint8_t(block * 7 + i);
        path.OnDataB3(line, sizeof line);
        // Each second's sync is let run before the next block, as the line's
        // pace lets it, so every run meets the same file operations.
        for (int wait = 0; wait < 1000 && path.SyncRounds() < path.RecordedBytes() / 16000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return path.SndInFileStop() == 0 && !host.refused;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString what = QString::fromUtf8(argv[1]);
    // Printing needs fonts and paint devices; the other writers run as the
    // program's parts without a display.
    const bool prints = what == QLatin1String("print-calls");
    if (prints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        prints ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    // As the program: a reader that goes away is a refused write, no signal.
    std::signal(SIGPIPE, SIG_IGN);
    // The program's timers (the calls' 100 ms tick): how often they ran
    // while the writer worked is printed at the end as "TICKS: n".
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(100);
    // MIRLA_FAULT_END_AFTER_MS: the program's end comes that long after the
    // start, as it ends the waits in progress.
    const int endAfter = qEnvironmentVariableIntValue("MIRLA_FAULT_END_AFTER_MS");
    // MIRLA_FAULT_STALL_MS: how long a pipe's reader may take nothing.
    mirla::WholeFile::SetStallMsForTesting(qEnvironmentVariableIntValue("MIRLA_FAULT_STALL_MS"));
    if (endAfter > 0)
        QTimer::singleShot(endAfter, [] { mirla::EndRunningWaits(); });
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const int rows = argc > 3 ? std::atoi(argv[3]) : 10;
    PrintingPrompt prompt;
    mirla::setPrompt(&prompt);
    bool ok = false;
    if (what == QLatin1String("export-book"))
        ok = exportBook(folder, rows);
    else if (what == QLatin1String("export-calls"))
        ok = exportCalls(folder, rows);
    else if (prints)
        ok = printCalls(folder, rows);
    else if (what == QLatin1String("konfmirla"))
        ok = config(folder, QStringLiteral("KonfMirla"));
    else if (what == QLatin1String("konfig2"))
        ok = config(folder, QStringLiteral("Konfig2.txt"));
    else if (what == QLatin1String("ini"))
        ok = mirla::ini::writeText(folder + QStringLiteral("/Mirla.ini"), QStringLiteral("Setup"),
                                   QStringLiteral("Prefix"), QStringLiteral("0123"));
    else if (what == QLatin1String("registry"))
        ok = registry(folder);
    else if (what == QLatin1String("pinkey"))
        ok = pinKey(folder);
    else if (what == QLatin1String("add-call"))
        ok = addCall(folder);
    else if (what == QLatin1String("add-entry"))
        ok = addEntry(folder);
    else if (what == QLatin1String("pack"))
        ok = pack(folder);
    else if (what == QLatin1String("message"))
        ok = message(folder);
    else if (what == QLatin1String("record"))
        ok = record(folder);
    else if (what == QLatin1String("change-entry"))
        ok = changeEntry(folder);
    else if (what == QLatin1String("remove-entry"))
        ok = removeEntry(folder);
    else if (what == QLatin1String("save-call"))
        ok = saveCall(folder);
    else if (what == QLatin1String("mark-read"))
        ok = changeLog(folder, modEZGDB::SEZGDB_SetGelesen);
    else if (what == QLatin1String("delete-recording"))
        ok = changeLog(folder, modEZGDB::SEZGDB_DeleteAufnahme);
    else if (what == QLatin1String("import-book"))
        ok = importBook(folder);
    else if (what == QLatin1String("old-text-book"))
        ok = oldTextBook(folder);
    else if (what == QLatin1String("import-calls"))
        ok = importCalls(folder);
    else if (what == QLatin1String("make-log"))
        return makeLog(folder) ? 0 : 1;
    else if (what == QLatin1String("check-log"))
        return checkLog(folder) ? 0 : 1;
    else if (what == QLatin1String("make-calls"))
        return makeTable(folder, "ezg.dbf", PDB_TYPE_EZG) ? 0 : 1;
    else if (what == QLatin1String("make-book"))
        return makeTable(folder, "book.dbf", PDB_TYPE_PHB_LIST) ? 0 : 1;
    else if (what == QLatin1String("check-log-count"))
        return checkTable(folder, "Log/MirlaLog.dbf", PDB_TYPE_EZG) ? 0 : 1;
    else if (what == QLatin1String("check-calls"))
        return checkTable(folder, "ezg.dbf", PDB_TYPE_EZG) ? 0 : 1;
    else if (what == QLatin1String("check-book"))
        return checkTable(folder, "book.dbf", PDB_TYPE_PHB_LIST) ? 0 : 1;
    else
        return 2;
    std::printf("TICKS: %d\n", ticks);
    std::fflush(stdout);
    mirla::setPrompt(nullptr);
    return ok && prompt.told == 0 ? 0 : 1;
}
