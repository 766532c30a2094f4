#include "phonebooks.h"

#include "bookviews.h"
#include "environment.h"
#include "common/pdb.h"

#include "common/inifile.h"
#include "common/language.h"
#include "common/listmerge.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cmath>
#include <iterator>
#include <thread>

namespace Phonebook {

std::shared_ptr<colPhonebook> Phonebooks;
std::shared_ptr<clsPhonebook> PhoneMirror;
QString DataPath;

namespace {

const QString kDebug = QStringLiteral("debug.txt");
const QString kSection = QStringLiteral("PhoneBook");

// The book list (name, file, key of books 2..) as the settings file holds it.
mirla::merge::List booksOnDisk(const QString& settingsFile)
{
    const mirla::ini::Snapshot ini(settingsFile);
    mirla::merge::List list;
    const std::int32_t anzahl = ini.readInt(kSection, QStringLiteral("Anzahl"), 0);
    for (std::int32_t i = 2; i <= std::min<std::int32_t>(anzahl, 100000); ++i) {
        const QString n = QString::number(i);
        auto text = [&](const char* key, const QString& def) {
            return basCommon::CutIniText(ini.readString(kSection, QLatin1String(key) + n, basCommon::CutIniText(def)));
        };
        list << mirla::merge::Entry{text("PhoneBook", QStringLiteral("PhoneBook") + n), text("PhName", {}),
                                    text("PhKey", {})};
    }
    return list;
}

// The list as this copy last read or wrote it: a save writes only what this
// copy changed since, into the list the file holds then, so that another
// copy of the program in the same folder keeps its books.
mirla::merge::List gListBase;
constexpr int kTableNamedTwice = 1360;
std::thread::id uiThread;

void log(const QString& text) { Log_Modul::WriteLog(kDebug, text); }

// The book already holding the table `file` names, the telephone's mirror
// included; none when the table is free.
std::shared_ptr<clsPhonebook> tableHolder(const QString& file)
{
    if (auto book = Phonebooks ? Phonebooks->TableHolder(file) : nullptr)
        return book;
    if (PhoneMirror && !file.isEmpty() && PhoneMirror->FileName() == file)
        return PhoneMirror;
    return nullptr;
}

// Second names for tables that a book already holds, found at start: such a
// table is not opened again (two handles would each append over the other's
// entries), and the user is told once per file which book keeps it and
// which list entries went for good (the next list written lacks them).
class NamedTwice {
public:
    void note(const QString& name, const QString& file, const std::shared_ptr<clsPhonebook>& holder)
    {
        log(QStringLiteral("Phonebooks_create: ") + file + QStringLiteral(" of \"") + name +
            QStringLiteral("\" is the table of \"") + holder->Name() + QStringLiteral("\" already; not opened again"));
        auto at = std::find_if(files_.begin(), files_.end(), [&](const Told& t) { return t.file == file; });
        if (at == files_.end()) {
            files_.push_back({file, holder->Name(), {}});
            at = std::prev(files_.end());
        }
        at->dropped << name;
    }
    bool noted(const QString& file) const
    {
        return std::any_of(files_.begin(), files_.end(), [&](const Told& t) { return t.file == file; });
    }
    void tell() const
    {
        const QString crlf = QStringLiteral("\r\n");
        for (const Told& t : files_)
            mirla::prompt().message(modLanguage::GetLangString(kTableNamedTwice) + crlf +
                                        QDir::toNativeSeparators(DataPath + t.file) + crlf + crlf +
                                        modLanguage::GetLangString(kKeptBy) + crlf + t.holder + crlf + crlf +
                                        modLanguage::GetLangString(kDropped) + crlf + t.dropped.join(crlf),
                                    mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
    }

private:
    struct Told {
        QString file;
        QString holder;      // the book that keeps the table
        QStringList dropped; // the names that went
    };
    static constexpr int kKeptBy = 1422;
    static constexpr int kDropped = 1423;
    std::vector<Told> files_;
};

} // namespace

void AssertUiThread() { assert(uiThread == std::thread::id() || uiThread == std::this_thread::get_id()); }

QString ProgramFolder()
{
    QString folder = Settings().ProgramFolder;
    if (folder.isEmpty())
        folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsReservedFile(const QString& fileName)
{
    static const QStringList reserved = {
        QStringLiteral("add.dbf"),
        QStringLiteral("delete.dbf"),
        QStringLiteral("macros.dbf"),
        QStringLiteral("phbnew.dbf"),
        QStringLiteral("phbquick.dbf"),
        QStringLiteral("phbzadad.dbf"),
        QStringLiteral("phbinzadad.dbf"),
        // The telephone link's temporary tables.
        QStringLiteral("del.dbf"),
        QStringLiteral("update.dbf"),
        // A telephone load's new tables before they take their books' places.
        QStringLiteral("~phbzadad.dbf"),
        QStringLiteral("~phbinzadad.dbf"),
    };
    return reserved.contains(fileName.toLower());
}

bool IsKnownFile(const QString& fileName)
{
    if (!Phonebooks)
        return false;
    const QString lower = fileName.toLower();
    for (const auto& book : *Phonebooks)
        if (book->FileName().toLower() == lower)
            return true;
    return false;
}

void Phonebooks_create()
{
    uiThread = std::this_thread::get_id();
    auto step = [](auto&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            log(QStringLiteral("Phonebooks_create Error:") + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            log(QStringLiteral("Phonebooks_create Error:"));
        }
    };
    const QString settingsFile = Settings().SettingsFile;
    NamedTwice namedTwice;

    step([] {
        QString folder = QDir::currentPath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        DataPath = folder + QStringLiteral("Data/");
        Zadad30::CreateDirectory(DataPath);
    });
    step([] { Env().loadCharTable(); });
    log(QStringLiteral("Phonebooks_create Begin"));
    step([] { mirla::pdb::Start(); });
    step([] {
        Phonebooks = std::make_shared<colPhonebook>();
        PhoneMirror = std::make_shared<clsPhonebook>();
        PhoneMirror->Name(QStringLiteral("InZadad"));
        PhoneMirror->FileName(QStringLiteral("PhbInZadad.dbf"));
        PhoneMirror->IsZadadPhb = 1;
    });
    if (!Phonebooks)
        return;

    std::int32_t anzahl = 0;
    gListBase.clear();
    step([&] { gListBase = booksOnDisk(settingsFile); });
    step([&] { anzahl = mirla::ini::readInt(settingsFile, kSection, QStringLiteral("Anzahl"), 0); });
    // A count beyond the highest "PhName" key present reads only up to it
    // (the keys above it would all be skipped as empty).
    const bool fromList = anzahl > 1;
    std::int32_t last = anzahl;
    if (fromList) {
        std::int32_t highest = 0;
        step([&] {
            for (const QString& k : mirla::ini::keyNames(settingsFile, kSection)) {
                if (!k.startsWith(QLatin1String("PhName"), Qt::CaseInsensitive))
                    continue;
                bool ok = false;
                const int i = k.mid(6).toInt(&ok);
                if (ok && i > highest)
                    highest = i;
            }
        });
        last = std::min(anzahl, highest);
    }
    const double total = static_cast<double>(std::max<std::int32_t>(last, 0)) + 1.0;
    double done = 0;
    auto progress = [&] { Num_module::Set_load_stat(std::round(done / total * 100.0)); };
    progress();

    step([] {
        auto book = Phonebooks->Add(modLanguage::GetLangString(3935), QStringLiteral("PhbZadad.dbf"), QString());
        book->IsZadadPhb = 1;
    });
    ++done;
    progress();

    if (fromList) {
        for (std::int32_t i = 2; i <= last; ++i) {
            step([&] {
                const QString n = QString::number(i);
                const QString name = basCommon::ReadIniString(kSection, QStringLiteral("PhoneBook") + n,
                                                              QStringLiteral("PhoneBook") + n, settingsFile);
                QString file = basCommon::ReadIniString(kSection, QStringLiteral("PhName") + n, {}, settingsFile);
                if (file.trimmed().isEmpty())
                    return;
                const bool isText = file.right(4).compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0;
                if (!basCommon::FileExists(DataPath + file) && !isText)
                    return;
                file.replace(QStringLiteral(".txt"), QStringLiteral(".dbf"), Qt::CaseInsensitive);
                // A table named twice (a list cut while it was written, a
                // new book that took the name of one that had failed) serves
                // the first book only; the entry is dropped.
                if (const auto holder = tableHolder(file.trimmed())) {
                    namedTwice.note(name, file.trimmed(), holder);
                    return;
                }
                const QString key = basCommon::ReadIniString(kSection, QStringLiteral("PhKey") + n, {}, settingsFile);
                // A key already used throws here: the entry is skipped whole.
                auto book = Phonebooks->Add(name, file, key);
                if (key == QLatin1String("MACRO"))
                    book->IsMacroPhb = 1;
                book->dwPHBType = PDB_TYPE_PHB_LIST;
                book->DBOpen(-1);
            });
            ++done;
            progress();
        }
    } else if (const auto state = mirla::ini::fileState(settingsFile);
               state == mirla::ini::FileState::Unreadable || state == mirla::ini::FileState::Damaged) {
        // No list was read, yet the settings file is there: this is no first
        // start, and a new book would stay beside the user's at every start
        // until the file reads again. The user's tables come in as orphans.
        log(QStringLiteral("Phonebooks_create: settings file not read, no new phonebook"));
        ++done;
        progress();
    } else {
        step([] {
            // A first start's book is "Phb1.dbf", the first free name. When
            // the table is there already, an earlier first start made it and
            // could not store the list (a settings file that could not be
            // written): that book is opened again, and no other is made
            // beside it at every start.
            const QString first = QStringLiteral("Phb1.dbf");
            const QString file = basCommon::FileExists(DataPath + first) ? first : Phonebooks->GetNewFileName();
            auto book = Phonebooks->Add(modLanguage::GetLangString(3660), file, QString());
            book->dwPHBType = PDB_TYPE_PHB_LIST;
            book->DBOpen(-1);
        });
        ++done;
        progress();
    }

    struct Fixed {
        const char* key;
        const char* file;
        QString name;
    };
    const Fixed fixed[] = {
        {"QUICK", "PhbQuick.dbf", QStringLiteral("Quickdial")},
        {"NEW", "PhbNew.dbf", modLanguage::GetLangString(3661)},
        {"MACRO", "Macros.dbf", QStringLiteral("Macros")},
    };
    for (const Fixed& f : fixed) {
        step([&] {
            const QString key = QString::fromLatin1(f.key);
            if (Phonebooks->Item(key))
                return;
            // A list book without a role that holds this role's table takes
            // the role: its table stays opened once.
            if (const auto holder = tableHolder(QString::fromLatin1(f.file))) {
                namedTwice.note(f.name, QString::fromLatin1(f.file), holder);
                if (holder->Key.isEmpty() && holder != PhoneMirror)
                    Phonebooks->SetKey(holder, key);
                return;
            }
            auto book = Phonebooks->Add(f.name, QString::fromLatin1(f.file), key);
            book->dwPHBType = PDB_TYPE_PHB_LIST;
            book->DBOpen(-1);
        });
    }

    try {
        QStringList orphans;
        const QStringList found = QDir(DataPath).entryList(QDir::Files, QDir::Name);
        for (const QString& file : found) {
            if (!file.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive))
                continue;
            if (IsReservedFile(file) || IsKnownFile(file))
                continue;
            // A second name (a link) for a table of the list; told once,
            // also when a list entry named it.
            if (const auto holder = tableHolder(file)) {
                if (!namedTwice.noted(file))
                    namedTwice.note(modLanguage::GetLangString(3660), file, holder);
                continue;
            }
            orphans << file;
        }
        for (qsizetype i = orphans.size() - 1; i >= 0; --i) {
            auto book = Phonebooks->Add(modLanguage::GetLangString(3660), orphans.at(i), QString());
            book->dwPHBType = PDB_TYPE_PHB_LIST;
            book->DeleteDBFiles(-1);
            if (book->DBOpen(0) != 0)
                Phonebooks->Remove(Phonebooks->Count());
        }
    } catch (...) { }
    namedTwice.tell();
    // The calls name announcements and split carriers from here on.
    PublishBookViews();
    log(QStringLiteral("Phonebooks_create End"));
}

bool Phonebooks_SaveIni()
{
    if (!Phonebooks)
        return false;
    // One rewrite of the file for the whole list: written key by key, a cut
    // could leave a count and names of different lists, one table under two
    // entries.
    mirla::merge::List mine;
    for (int i = 2; i <= Phonebooks->Count(); ++i) {
        const auto book = Phonebooks->Item(i);
        mine << mirla::merge::Entry{book->Name(), book->FileName(), book->Key};
    }
    const QString file = Settings().SettingsFile;
    const bool listed = mirla::ini::hasKey(file, kSection, QStringLiteral("Anzahl"));
    if (mine == gListBase && listed)
        return true;
    // A file without a list (none to keep) gets this copy's.
    const mirla::merge::List merged = listed ? mirla::merge::Merged(gListBase, mine, booksOnDisk(file)) : mine;
    mirla::ini::Editor list(file);
    list.writeInt(kSection, QStringLiteral("Anzahl"), static_cast<std::int32_t>(merged.size() + 1));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QString n = QString::number(i + 2);
        list.writeText(kSection, QStringLiteral("PhoneBook") + n, merged[i].value(0));
        list.writeText(kSection, QStringLiteral("PhName") + n, merged[i].value(1));
        list.writeText(kSection, QStringLiteral("PhKey") + n, merged[i].value(2));
    }
    if (list.commit()) {
        gListBase = mine;
        return true;
    }
    log(QStringLiteral("Phonebooks_SaveIni: the book list could not be written"));
    return false;
}

void Phonebooks_close()
{
    Phonebooks_SaveIni();
    if (!Phonebooks)
        return;
    for (int i = 2; i <= Phonebooks->Count(); ++i)
        Phonebooks->Item(i)->DBClose();
}

void Phonebooks_destroy()
{
    Phonebooks_close();
    Phonebooks.reset();
    PhoneMirror.reset();
    PublishBookViews();
    mirla::pdb::Exit();
}

// ---- The telephone's listing ----------------------------------------------

namespace {

// A book's table written anew beside the book's own; it replaces the book's
// only when place() is called, and is removed otherwise.
class FreshTable {
public:
    explicit FreshTable(const std::shared_ptr<clsPhonebook>& book) : book_(book)
    {
        fresh_.IsZadadPhb = book->IsZadadPhb;
        fresh_.dwPHBType = book->dwPHBType;
        fresh_.FileName(QStringLiteral("~") + book->FileName());
    }
    ~FreshTable()
    {
        fresh_.DBClose();
        if (!placed_)
            fresh_.DeleteDBFiles(0);
    }
    FreshTable(const FreshTable&) = delete;
    FreshTable& operator=(const FreshTable&) = delete;

    // True when every entry is in the new table and the table is on the disk.
    bool write(const std::vector<mirla::PhoneEntry>& entries, bool unchanged)
    {
        fresh_.DeleteDBFiles(0); // left by a run that ended here
        std::int32_t code = mirla::pdb::Create(fresh_.TablePath(), 1, fresh_.dwPHBType);
        if (code == 0)
            code = mirla::pdb::Open(fresh_.lDBClassID, fresh_.TablePath(), fresh_.dwPHBType);
        if (code != 0) {
            fresh_.lDBClassID = 0;
            return failed(code);
        }
        for (const mirla::PhoneEntry& e : entries) {
            code = fresh_.XColPut(
                {e.name, e.address, e.postcode, e.place, e.description, e.number, e.number2, e.number3, e.announcement},
                unchanged);
            if (code != 0)
                return failed(code);
        }
        const auto count = mirla::pdb::GetNumRecords(fresh_.lDBClassID, 0);
        fresh_.DBClose();
        // On the disk before it is renamed into place: a power cut after the
        // rename must not leave a book whose rows never reached the disk.
        if (count != static_cast<std::int32_t>(entries.size()) ||
            !mirla::SyncFile(QFile::encodeName(fresh_.TablePath())))
            return failed(105);
        return true;
    }

    // The new table in the book's place and the book open on it. Its index
    // files are rebuilt from the table that stands, so a table and an index
    // of different loads never meet.
    bool place()
    {
        book_->DBClose();
        book_->DeleteDBFiles(1);
        fresh_.DeleteDBFiles(1);
        const bool renamed = std::rename(QFile::encodeName(fresh_.TablePath()).constData(),
                                         QFile::encodeName(book_->TablePath()).constData()) == 0;
        if (renamed) {
            placed_ = true;
            (void)mirla::SyncFolderOf(QFile::encodeName(book_->TablePath()));
        } else {
            log(QStringLiteral("ReplaceTelephoneBooks: ") + book_->FileName() + QStringLiteral(" not replaced"));
        }
        const std::int32_t code = book_->OpenTable();
        if (code != 0) {
            log(QStringLiteral("ReplaceTelephoneBooks: ") + book_->FileName() + QStringLiteral(" does not open: ") +
                mirla::pdb::ErrorText(code));
        }
        return renamed && code == 0;
    }

private:
    bool failed(std::int32_t code)
    {
        log(QStringLiteral("ReplaceTelephoneBooks: ") + fresh_.FileName() + QStringLiteral(" failed: ") +
            mirla::pdb::ErrorText(code));
        fresh_.DBClose();
        return false;
    }

    std::shared_ptr<clsPhonebook> book_;
    clsPhonebook fresh_;
    bool placed_ = false;
};

} // namespace

bool ReplaceTelephoneBooks(const std::vector<mirla::PhoneEntry>& entries, QString& failedFile)
{
    const auto book1 = Phonebooks ? Phonebooks->Item(1) : nullptr;
    // The mirror first: a power cut between the two leaves the mirror telling
    // what the telephone holds, beside the user's own book as it was.
    std::vector<std::pair<std::shared_ptr<clsPhonebook>, std::unique_ptr<FreshTable>>> tables;
    for (const auto& book : {PhoneMirror, book1}) {
        if (!book)
            continue;
        auto fresh = std::make_unique<FreshTable>(book);
        if (!fresh->write(entries, book == book1)) {
            failedFile = book->TablePath();
            return false;
        }
        tables.emplace_back(book, std::move(fresh));
    }
    for (auto& [book, fresh] : tables) {
        if (!fresh->place()) {
            failedFile = book->TablePath();
            return false;
        }
    }
    if (book1)
        book1->Changed(0);
    return true;
}

// ---- Services -------------------------------------------------------------

namespace {
int addTo(const std::shared_ptr<clsPhonebook>& book, const mirla::PhoneEntry& e)
{
    if (!book)
        return 0;
    return book->EintragAdd(e.name, e.address, e.postcode, e.place, e.description, e.number, e.number2, e.number3,
                            e.announcement);
}
} // namespace

QString BookServices::translateNumber(const QString& number, bool addAreaCode, bool addToList, QString& tooltip,
                                      QString& announcement)
{
    if (!Phonebooks)
        return {};
    return Phonebooks->TranslateNumber(number, addAreaCode ? 1 : -1, addToList ? 1 : -1, tooltip, announcement);
}

QString BookServices::nameForNumber(const QString& number, bool addAreaCode)
{
    if (!Phonebooks)
        return {};
    return Phonebooks->NameForNumber(number, addAreaCode ? 1 : -1);
}

bool BookServices::numberExists(const QString& number, bool addAreaCode)
{
    return Phonebooks && Phonebooks->NumberExists(number, addAreaCode ? 1 : -1);
}

mirla::NewCaller BookServices::addNewCaller(const QString& number)
{
    return Phonebooks ? Phonebooks->AddNewCaller(number) : mirla::NewCaller::Waits;
}

QString BookServices::getAnsage(const QString& number, bool addAreaCode)
{
    // Asked by the engine where the books' tables changed since the views
    // were published: the lookup answers for the change just made.
    (void)mirla::pdb::FollowChanges();
    return Phonebooks ? Phonebooks->GetAnsage(number, addAreaCode ? 1 : -1) : QString();
}

int BookServices::addToFirstBook(const mirla::PhoneEntry& e) { return Phonebooks ? addTo(Phonebooks->Item(1), e) : 0; }

int BookServices::addToBook(const QString& key, const mirla::PhoneEntry& e)
{
    // The user asked for this entry (ShowInPhonebook): a book whose table is
    // not open says it did not take it.
    if (const auto book = Phonebooks ? Phonebooks->Item(key) : nullptr) {
        const int added = addTo(book, e);
        if (added != -1 && book->lDBClassID == 0)
            book->WriteRefused(QStringLiteral("EintragAdd"), 0, e.name);
        return added;
    }
    return 0;
}

int BookServices::addToPhoneMirror(const mirla::PhoneEntry& e) { return addTo(PhoneMirror, e); }

bool BookServices::replaceTelephoneBooks(const std::vector<mirla::PhoneEntry>& entries, int& refused,
                                         QString& failedFile)
{
    // Book 1 takes every entry it is given, equal numbers too.
    refused = 0;
    return ReplaceTelephoneBooks(entries, failedFile);
}

void BookServices::showAndSearch(const QString& number)
{
    if (showAndSearchHook)
        showAndSearchHook(number);
}

int BookServices::dinfoAddNumber(const QString& number) { return dinfoAddNumberHook ? dinfoAddNumberHook(number) : 0; }

std::int32_t BookServices::dinfoVersion() const { return dinfoVersionHook ? dinfoVersionHook() : 0; }

BookServices& ServiceImpl()
{
    static BookServices services;
    return services;
}

} // namespace Phonebook

// ---- colPhonebook ----------------------------------------------------------

int colPhonebook::indexOfKey(const QString& key) const
{
    const QString lower = key.toLower();
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (!keys_[i].isEmpty() && keys_[i] == lower)
            return static_cast<int>(i);
    return -1;
}

colPhonebook::Book colPhonebook::Add(const QString& Name, const QString& FileName, const QString& sKey)
{
    if (!sKey.isEmpty() && indexOfKey(sKey) >= 0)
        throw DuplicateKey("This key is already associated with an element of this collection");
    auto book = std::make_shared<clsPhonebook>();
    book->FileName(FileName);
    book->Name(Name);
    book->Key = sKey;
    books_.push_back(book);
    keys_.push_back(sKey.toLower());
    Phonebook::BooksChanged();
    return book;
}

colPhonebook::Book colPhonebook::Item(int index) const
{
    if (index < 1 || index > Count())
        return nullptr;
    return books_[static_cast<std::size_t>(index - 1)];
}

colPhonebook::Book colPhonebook::Item(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    const int i = indexOfKey(key);
    return i < 0 ? nullptr : books_[static_cast<std::size_t>(i)];
}

void colPhonebook::Remove(int index)
{
    if (index < 1 || index > Count())
        return;
    books_.erase(books_.begin() + (index - 1));
    keys_.erase(keys_.begin() + (index - 1));
    Phonebook::BooksChanged();
}

void colPhonebook::Remove(const QString& key)
{
    const int i = key.isEmpty() ? -1 : indexOfKey(key);
    if (i >= 0)
        Remove(i + 1);
}

colPhonebook::Book colPhonebook::AddNew(const QString& Name, const std::function<std::int32_t(clsPhonebook&)>& make)
{
    auto book = Add(Name, GetNewFileName(), QString());
    if (make(*book) == 0)
        return book;
    if (Item(Count()) == book)
        Remove(Count());
    return nullptr;
}

void colPhonebook::SetKey(const Book& book, const QString& key)
{
    const auto it = std::find(books_.begin(), books_.end(), book);
    if (it == books_.end() || key.isEmpty())
        return;
    if (indexOfKey(key) >= 0)
        throw DuplicateKey("This key is already associated with an element of this collection");
    book->Key = key;
    keys_[static_cast<std::size_t>(it - books_.begin())] = key.toLower();
    Phonebook::BooksChanged();
}

namespace {
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa { };
    struct stat sb { };
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
        sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace

colPhonebook::Book colPhonebook::TableHolder(const QString& fileName) const
{
    if (fileName.isEmpty())
        return nullptr;
    for (const Book& book : books_)
        if (book->FileName() == fileName)
            return book;
    const QString path = Phonebook::DataPath + fileName;
    for (const Book& book : books_)
        if (!book->FileName().isEmpty() && sameFile(book->TablePath(), path))
            return book;
    return nullptr;
}

namespace {

QString prepared(const QString& number, int addAreaCode, bool stripCarrier)
{
    QString n = number.trimmed();
    if (stripCarrier) {
        QString carrier;
        n = Phonebook::Env().stripProvider(n, carrier);
    }
    if (addAreaCode == 1)
        n = Num_module::AddAreaCode(n);
    return n;
}

bool isNumericText(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

std::optional<QString> colPhonebook::firstAnswer(
    const QString& number, int addAreaCode, QString& n,
    const std::function<std::optional<QString>(clsPhonebook& book, const QByteArray& key)>& answer)
{
    Phonebook::AssertUiThread();
    try {
        n = prepared(number, addAreaCode, true);
    } catch (...) {
        n = number.trimmed();
    }
    const QByteArray key = clsPhonebook::numberKey(n);
    // By place, each book held while it is asked (a book dropped from the
    // list meanwhile stays valid): no copy of the list per caller.
    for (std::size_t i = 0; i < books_.size(); ++i) {
        const Book book = books_[i];
        try {
            if (auto found = answer(*book, key))
                return found;
        } catch (...) { }
    }
    return std::nullopt;
}

QString colPhonebook::NameForNumber(const QString& number, int addAreaCode)
{
    QString n;
    const auto name = firstAnswer(number, addAreaCode, n,
                                  [](clsPhonebook& book, const QByteArray& key) { return book.nameByNumberKey(key); });
    return name ? *name : n;
}

QString colPhonebook::TranslateNumber(const QString& number, int addAreaCode, int addToList, QString& tooltip,
                                      QString& announcement)
{
    QString n;
    const auto name =
        firstAnswer(number, addAreaCode, n, [&](clsPhonebook& book, const QByteArray& key) -> std::optional<QString> {
            auto entry = book.byNumberKey(key);
            if (!entry)
                return std::nullopt;
            tooltip = entry->Adresse() + QStringLiteral(" ") + entry->PLZ() + QStringLiteral(" ") + entry->Ort() +
                QStringLiteral(" - ") + entry->Description();
            announcement = entry->Ansage();
            return entry->Name();
        });
    if (name)
        return *name;
    tooltip = n;
    if (addToList == 1) {
        try {
            if (mayAddToNew(n)) {
                (void)addToNew(n);
                if (isNumericText(n))
                    Num_module::LookupNumber(n, false);
            }
        } catch (...) { }
    }
    return n;
}

mirla::NewCaller colPhonebook::AddNewCaller(const QString& number)
{
    try {
        QString n;
        const auto held = firstAnswer(
            number, 1, n, [](clsPhonebook& book, const QByteArray& key) { return book.nameByNumberKey(key); });
        if (held || !mayAddToNew(n))
            return mirla::NewCaller::Held;
        const mirla::NewCaller added = addToNew(n);
        // As the caller's naming does for a number no book knew: the
        // directory may name him in his new entry.
        if (added != mirla::NewCaller::Refused && isNumericText(n))
            Num_module::LookupNumber(n, false);
        return added;
    } catch (...) {
        return mirla::NewCaller::Refused;
    }
}

bool colPhonebook::mayAddToNew(const QString& prepared)
{
    const ProgramSettings& s = Settings();
    return s.IgnoreNumbers == 0 || (s.IgnoreNumbers == 1 && prepared.size() > s.IgnoreDigits);
}

mirla::NewCaller colPhonebook::addToNew(const QString& prepared)
{
    const auto book = Item(QStringLiteral("NEW"));
    // Without the book there is nowhere to add the caller.
    if (!book)
        return mirla::NewCaller::Held;
    // A caller whose entry waits for another program's write already is not
    // added a second time: he is written once, with the entries before him.
    if (book->Waits(prepared))
        return mirla::NewCaller::Waits;
    // The lookup that did not find him may itself have written the entries
    // that waited (a book writes them at its next look): asked again, the
    // book holds him now.
    if (book->nameByNumberKey(clsPhonebook::numberKey(prepared)))
        return mirla::NewCaller::Held;
    if (!book->EintragAdd(prepared, {}, {}, {}, {}, prepared, {}, {}, {}))
        return mirla::NewCaller::Refused;
    if (book->Waits(prepared))
        return mirla::NewCaller::Waits;
    return book->PutOnDisk(QStringLiteral("EintragAdd")) ? mirla::NewCaller::Held : mirla::NewCaller::Refused;
}

QString colPhonebook::GetAnsage(const QString& number, int addAreaCode)
{
    Phonebook::AssertUiThread();
    const QString n = prepared(number, addAreaCode, false);
    const std::vector<Book> books = books_;
    for (const Book& book : books) {
        try {
            if (book->Key == QLatin1String("QUICK") || book->Key == QLatin1String("NEW") ||
                book->Key == QLatin1String("MACRO"))
                continue;
            if (auto entry = book->clsEintragByNumber(n))
                return entry->Ansage();
        } catch (...) { }
    }
    return {};
}

bool colPhonebook::NumberExists(const QString& number, int addAreaCode)
{
    try {
        const QString n = prepared(number, addAreaCode, true);
        const std::vector<Book> books = books_;
        for (const Book& book : books)
            if (book->clsEintragByNumber(n))
                return true;
    } catch (...) { }
    return false;
}

void colPhonebook::ShowEditWindowFree(const QString& number)
{
    QString n;
    try {
        n = prepared(number, 0, true);
    } catch (...) {
        return;
    }
    const std::vector<Book> books = books_;
    for (const Book& book : books) {
        try {
            if (auto entry = book->clsEintragByNumber(n)) {
                book->ShowEditWindow(entry->Key, nullptr);
                return;
            }
        } catch (...) { }
    }
}

void colPhonebook::ChangeEntry(const QString& number, const QString& name, const QString& address,
                               const QString& postcode, const QString& city, int overwrite)
{
    Phonebook::AssertUiThread();
    const QString n = number.trimmed();
    const std::vector<Book> books = books_;
    for (std::size_t i = 0; i < books.size(); ++i) {
        try {
            const QString lookup = i == 0 ? Num_module::PbxOutgoing(n, 1) : n;
            auto entry = books[i]->clsEintragByNumber(lookup);
            if (!entry || !(overwrite == 1 || entry->Name() == lookup))
                continue;
            if (!name.isEmpty())
                entry->Name(name);
            if (!address.isEmpty())
                entry->Adresse(address);
            if (!postcode.isEmpty())
                entry->PLZ(postcode);
            if (!city.isEmpty())
                entry->Ort(city);
            if (const std::int32_t code = entry->PutRecord(); code != 0)
                books[i]->WriteRefused(QStringLiteral("ChangeEntry"), code, entry->Name());
        } catch (...) { }
    }
}

QString colPhonebook::GetNewFileName() const
{
    QSet<QString> named;
    for (const Book& book : books_)
        named.insert(book->FileName().toLower());
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Phb") + QString::number(n) + QStringLiteral(".dbf");
        const QFileInfo file(Phonebook::DataPath + name);
        if (!named.contains(name.toLower()) && !file.exists() && !file.isSymLink())
            return name;
    }
}

void colPhonebook::ReIndexAndRepair()
{
    const std::vector<Book> books = books_;
    for (const Book& book : books) {
        book->DBClose();
        book->DeleteDBFiles(-1);
        book->PackDatabase();
        book->DBOpen(-1);
    }
}

void colPhonebook::FollowReplaced(std::int32_t handle, bool changed)
{
    if (handle == 0)
        return;
    const Book mirror = Phonebook::PhoneMirror;
    for (const Book& book : books_)
        if (book->lDBClassID == handle) {
            book->FollowReplaced(changed);
            return;
        }
    if (mirror && mirror->lDBClassID == handle)
        mirror->FollowReplaced(changed);
}

bool colPhonebook::IsNormalHardDiskBook(std::int32_t handle) const
{
    for (const Book& book : books_)
        if (book->lDBClassID == handle)
            return book->IsNormalHardDiskBook() != 0;
    return false;
}
