// The ordered list of all phonebooks and the operations across them: caller
// identification, the caller's announcement, the existence test, the entry
// dialog for a number, directory results written into the books, new table
// file names and the repair of every table; and the module that builds the
// list at start from [PhoneBook] of "Mirla.ini", writes it back and releases
// it at shutdown.
//
// Thread: user-interface thread (debug builds assert it in the lookups).
#pragma once

#include "phonebook.h"

#include "common/services.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class colPhonebook {
public:
    using Book = std::shared_ptr<clsPhonebook>;

    // The books in list order (NewEnum).
    std::vector<Book>::const_iterator begin() const { return books_.begin(); }
    std::vector<Book>::const_iterator end() const { return books_.end(); }

    // Creates a book of table type 1, sets FileName, Name, Key and appends
    // it. A key already in use throws DuplicateKey and appends nothing.
    struct DuplicateKey : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    Book Add(const QString& Name, const QString& FileName, const QString& sKey);
    // 1-based index or key (case-insensitive); none when it does not exist.
    Book Item(int index) const;
    Book Item(const QString& key) const;
    int Count() const { return static_cast<int>(books_.size()); }
    // Takes the book out of the list; its table is not touched.
    void Remove(int index);
    void Remove(const QString& key);
    // A new book at the end of the list, on a table of a new name
    // (GetNewFileName) that `make` creates and opens (0 when open). A book
    // whose table could not be made leaves the list again, so no entry stands
    // for a file that is not there and its name is not handed out twice:
    // none then.
    Book AddNew(const QString& Name, const std::function<std::int32_t(clsPhonebook&)>& make);
    // Gives a book of the list the key (it has none); a key already in use
    // throws DuplicateKey.
    void SetKey(const Book& book, const QString& key);
    // The book of the list whose table is `fileName` in the Data folder: the
    // same name, or one file reached by two names (a link); none else.
    Book TableHolder(const QString& fileName) const;

    void ShowEditWindowFree(const QString& number);
    // Flags: only 1 means yes.
    QString TranslateNumber(const QString& number, int addAreaCode, int addToList, QString& tooltip,
                            QString& announcement);
    // TranslateNumber's addition of an unknown caller to "New entries",
    // alone and with its outcome (mirla::PhonebookServices::addNewCaller).
    mirla::NewCaller AddNewCaller(const QString& number);
    // TranslateNumber's name alone (nothing added to a list), read without
    // the rest of the entry.
    QString NameForNumber(const QString& number, int addAreaCode);
    QString GetAnsage(const QString& number, int addAreaCode);
    bool NumberExists(const QString& number, int addAreaCode);
    void ChangeEntry(const QString& number, const QString& name, const QString& address, const QString& postcode,
                     const QString& city, int overwrite);
    // "Phb" + n + ".dbf" for the smallest n whose file is neither in the
    // Data folder nor named by a book of the list, so that no two books ever
    // share a table.
    QString GetNewFileName() const;
    void ReIndexAndRepair();
    bool IsNormalHardDiskBook(std::int32_t handle) const;
    // A write through `handle` was refused: the book that has it open (a
    // book of the list or the mirror) follows a table file put in its place
    // (clsPhonebook::FollowReplaced), so that the next write reaches it;
    // `changed` as there.
    void FollowReplaced(std::int32_t handle, bool changed = false);

private:
    int indexOfKey(const QString& key) const;
    // Whether the settings let the caller `prepared` (the number as the
    // lookups take it) go into "New entries", and his addition there.
    static bool mayAddToNew(const QString& prepared);
    mirla::NewCaller addToNew(const QString& prepared);
    // The number prepared as the lookups take it, into `prepared`, and the
    // answer of the first book (in list order) for which `answer`, asked
    // with the number's key, gives one.
    std::optional<QString>
    firstAnswer(const QString& number, int addAreaCode, QString& prepared,
                const std::function<std::optional<QString>(clsPhonebook& book, const QByteArray& key)>& answer);

    std::vector<Book> books_;
    std::vector<QString> keys_; // collection keys, lower case, "" for none
};

namespace Phonebook {

extern std::shared_ptr<colPhonebook> Phonebooks;
extern std::shared_ptr<clsPhonebook> PhoneMirror;
// The folder of every phonebook table: the current folder at start + "Data/".
extern QString DataPath;

// The program folder (Settings().ProgramFolder, else the current folder),
// ending in "/"; old text phonebooks are looked for there.
QString ProgramFolder();

// A table file named by two books (two list entries, a list entry and a
// fixed book, a link in the Data folder) is opened for one book only, and
// the user is told.
void Phonebooks_create();
void Phonebooks_destroy();
void Phonebooks_close();
// The list goes to the settings file in one whole write: a cut or a refused
// write leaves the list stored before it. False when it was not written.
bool Phonebooks_SaveIni();
bool IsReservedFile(const QString& fileName);
bool IsKnownFile(const QString& fileName);
// Debug builds: the caller runs on the thread that built the list.
void AssertUiThread();

// Phonebook 1 and the telephone's mirror take the telephone's listing in
// place of their entries, both or neither: each new table is written whole,
// and to the disk, beside the book's own ("~" and its file name) before it
// takes the book's place, the mirror's first. Book 1's entries are marked
// unchanged, and the book too. False when a write failed: the books and
// their files are as they were (only a rename refused in the Data folder
// after the mirror's leaves the mirror with the listing), failedFile is the
// table that could not be written, and nothing has been shown.
bool ReplaceTelephoneBooks(const std::vector<mirla::PhoneEntry>& entries, QString& failedFile);

// The phonebook services of the common number routines, over Phonebooks;
// start-up installs ServiceImpl() as mirla::Services().phonebooks. The
// phonebook window and the directory-CD link fill the hooks.
class BookServices final : public mirla::PhonebookServices {
public:
    std::function<void(const QString&)> showAndSearchHook;
    std::function<int(const QString&)> dinfoAddNumberHook;
    std::function<std::int32_t()> dinfoVersionHook;

    QString translateNumber(const QString& number, bool addAreaCode, bool addToList, QString& tooltip,
                            QString& announcement) override;
    QString nameForNumber(const QString& number, bool addAreaCode) override;
    bool numberExists(const QString& number, bool addAreaCode) override;
    mirla::NewCaller addNewCaller(const QString& number) override;
    QString getAnsage(const QString& number, bool addAreaCode) override;
    int addToFirstBook(const mirla::PhoneEntry& e) override;
    int addToBook(const QString& key, const mirla::PhoneEntry& e) override;
    int addToPhoneMirror(const mirla::PhoneEntry& e) override;
    bool replaceTelephoneBooks(const std::vector<mirla::PhoneEntry>& entries, int& refused,
                               QString& failedFile) override;
    void showAndSearch(const QString& number) override;
    int dinfoAddNumber(const QString& number) override;
    std::int32_t dinfoVersion() const override;
};
BookServices& ServiceImpl();

} // namespace Phonebook
