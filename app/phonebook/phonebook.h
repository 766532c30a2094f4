// One phonebook: one table of the table store in the Data folder, with a
// display name, a key among the fixed books and the flags that say whether
// it mirrors the telephone's phonebook or holds the call-by-call carriers.
// It opens, creates, repairs, packs and empties its table, imports an old
// text phonebook once, and finds, walks, adds, deletes and copies entries.
//
// Books are held by shared ownership (std::shared_ptr), so a book that the
// list drops while an operation on it runs stays valid until the operation
// ends; operations on a closed book fail as the table store does.
//
// Thread: user-interface thread.
#pragma once

#include "eintrag.h"
#include "regularfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EntryListItem;
class QObject;
class EntryListView;

class clsPhonebook : public std::enable_shared_from_this<clsPhonebook> {
public:
    clsPhonebook() = default;
    ~clsPhonebook();
    clsPhonebook(const clsPhonebook&) = delete;
    clsPhonebook& operator=(const clsPhonebook&) = delete;

    std::int32_t lDBClassID = 0;
    std::int16_t IsZadadPhb = 0;
    std::int16_t IsMacroPhb = 0;
    std::int32_t dwPHBType = PDB_TYPE_PHB;
    QString Key;

    // Book and files. The boxes of DBCreate and DBOpen belong to `owner` (a
    // window the user works in, such as the import wizard), or to none.
    std::int32_t DBCreate(std::int32_t lOverwrite, QObject* owner = nullptr);
    std::int32_t PackDatabase();
    std::int32_t DeleteDBFiles(std::int32_t OnlyIndex);
    // 0, -1 (no file name) or the table store's code. A table file that is
    // there but does not open is never created anew: with CreateAlways set
    // it is told as a file that cannot be opened (language text 600 and the
    // path), not as a failed create.
    std::int32_t DBOpen(std::int32_t CreateAlways, QObject* owner = nullptr);
    // The table of a book that start-up leaves closed (book 1, the mirror)
    // opened as it is, for what it holds: 0 when open, else DBOpen's code.
    std::int32_t OpenIfClosed();
    // The table file opened as it is into lDBClassID (0 when it does not
    // open): the table store's code.
    std::int32_t OpenTable();
    std::int32_t DBClose();
    // While the table is open: when another file now stands in its place (a
    // restore by mv or rsync) or none does, the handle's file is one nobody
    // reads any more and every write to it is refused. The file in place is
    // opened instead, checked as any open checks it (created where none
    // is); one that does not open is told (text 600) and the book stays
    // closed. True when the book changed its table. `changed`: the table
    // store refused a write because the file, still in its place, no longer
    // holds the table the handle opened (emptied, cut short, a shorter copy
    // written over it): it is opened again the same way.
    bool FollowReplaced(bool changed = false);
    // After the table opened: a table whose header counts more entries than
    // the file holds whole (cut short in place, or found so at a start)
    // would have the next entry written over what is left of the last one.
    // The file as it is is kept beside it first ("<file>.damaged") and the
    // user told in the message window, as the call log does. False when no
    // copy could be kept: the caller closes the book, which then writes
    // nothing.
    bool KeptIfCut();

    // Lookups; none when the table store's call or reading fails.
    std::unique_ptr<clsEintrag> clsEintragByName(const QString& vData);
    std::unique_ptr<clsEintrag> clsEintragByNumber(const QString& vData);
    std::unique_ptr<clsEintrag> clsEintragByRecordNr(std::int32_t lRecordNr);
    std::unique_ptr<clsEintrag> clsEintragGetFirst();
    std::unique_ptr<clsEintrag> clsEintragGetNext();
    std::unique_ptr<clsEintrag> clsEintragByIndexKey(double dblIndex);
    // A key lookup still finds a record marked deleted until the book's
    // index is rebuilt; these count such a record as not found. FindLiveKey
    // makes the key's live record the current one (false: none);
    // LiveEntryByKey returns its entry or none.
    bool FindLiveKey(double dblIndex);
    std::unique_ptr<clsEintrag> LiveEntryByKey(double dblIndex);
    double NewKey();
    std::unique_ptr<clsEintrag> clsEintragByString(const QString& FindStr, std::int32_t Index, std::int32_t AllFields,
                                                   std::int32_t StartAtBeginning);

    // Changes. EintragAdd: -1 written, 0 failed (Changed is set either way);
    // an open book that refuses the entry logs it and tells the user once
    // per run (common/writenotice.h); a closed one only logs it, for its
    // caller to tell.
    int EintragAdd(const QString& Name, const QString& Adresse, const QString& PLZ, const QString& Ort,
                   const QString& Description, const QString& Number, const QString& Number2, const QString& Number3,
                   const QString& Ansage);
    // Puts the book's table on the disk, as a call's record is: an entry
    // the program adds on its own (an unknown caller) has no one to give it
    // again after a power cut. A failed sync is logged and told as a
    // refused write; false then.
    bool PutOnDisk(const QString& what);
    // Whether a new entry of this first number waits for another program's
    // write to end (it is in no table yet).
    bool Waits(const QString& number) const;
    std::int32_t EintragCount();
    std::int32_t EintragRemoveByRecNo(std::int32_t lIndex);
    // 0 deleted, -1 not found, -2 deletion failed.
    std::int32_t EintragRemoveByName(const QString& strName);
    std::int32_t EintragRemoveByKey(double dblIndex);
    // Empties the book (its files made anew): 0, or DBOpen's code (shown)
    // when the new table cannot be opened.
    std::int32_t EintragRemoveAll();
    int XColAdd(const QStringList& XCol);
    // Appends an entry of the nine texts in exchange order (as XColAdd),
    // marked unchanged when `unchanged` is set, else as its texts' setters
    // leave it; a failure is not told here. The table store's code.
    std::int32_t XColPut(const QStringList& XCol, bool unchanged);
    // Lists the book's file as it is now: one put in its place meanwhile is
    // opened first (FollowReplaced), as the lookups by name and number do.
    std::int32_t DisplayInList(EntryListView* XListView, int bShowAllNumbers);
    // Deletes the keys' entries; a delete the table refuses is logged and
    // told as a refused write (WriteRefused). Returns 0.
    std::int32_t Delete(const QList<double>& MY_col, int Not_Ask_for_OK);

    // A list row's entry: its key, and what the entry held when the row was
    // read (clsEintrag::Identity). The book's file may be replaced while a
    // list shows it (a backup put back): the key then names another entry,
    // or none. Actions on rows act on the entry only while it holds that.
    // record: the record the row was read from, where known; it is looked
    // at first, since another record may hold the same key.
    struct EntryRow {
        double key = 0;
        QByteArray entry;
        std::int32_t record = 0;
    };
    static EntryRow RowOf(const EntryListItem& item);
    // The row's entry, read in the file there now (one put in place is
    // opened first), as the current record; none when neither its record
    // nor its key holds that entry live.
    std::unique_ptr<clsEintrag> EntryOfRow(const EntryRow& row);
    struct Deleted {
        bool asked = false; // the question was answered Yes (or not asked)
        int deleted = 0;
        int gone = 0;    // rows whose key holds another entry now: kept
        int refused = 0; // deletes the table refused: logged and told
    };
    // Delete for list rows: asks (unless Not_Ask_for_OK is set, owner being
    // the box's window), then deletes the rows' entries while each is the
    // one its row shows; when any row's key holds another entry now (or
    // none), nothing is deleted and those rows are counted gone.
    Deleted DeleteRows(const QList<EntryRow>& rows, int Not_Ask_for_OK, QObject* owner = nullptr);
    // Tells the user that list rows no longer named their entries, so
    // nothing was done to them (the caller refreshes the list).
    static void TellRowsGone(QObject* owner);
    // Copies the entries of the keys into TargetBook (iFlags: 1 overwrite
    // duplicates without asking, 2 add without looking for duplicates, 4
    // duplicates by name; bit 4 is set when the target is a telephone book).
    // A key whose record is gone or marked deleted is told as not found and
    // skipped. Returns 0. written, when given, receives the keys whose entry reached
    // the target (added or overwritten, written without error). An add or an
    // overwrite the target refuses is logged and told as EintragAdd tells
    // it, and the entry goes to refused when given (a target whose table is
    // not open refuses every entry). The progress box's Cancel and the
    // program's end stop the copy.
    struct Refusal {
        double key;
        QString name;
    };
    // entries, when given, holds what each key's entry was read as (the
    // rows' EntryRow::entry, in MY_col's order): a key whose entry differs
    // is not copied and goes to gone.
    std::int32_t CopyToBook(const std::shared_ptr<clsPhonebook>& TargetBook, const QList<double>& MY_col,
                            std::int32_t& iFlags, QList<double>* written = nullptr, QList<Refusal>* refused = nullptr,
                            const QList<QByteArray>* entries = nullptr, QList<double>* gone = nullptr);
    // Number of entries whose first number was changed and written. A change
    // the book refuses is logged and told as EintragAdd tells it, and the
    // entry's name goes to refused when given.
    // entries and gone as for CopyToBook (gone counts the keys left).
    int Präfix(const QString& strPräf, const QList<double>& MY_col, int AddDel, QStringList* refused = nullptr,
               const QList<QByteArray>* entries = nullptr, int* gone = nullptr);
    // A write the table refused (or could not take, not being open): logged
    // (what, the entry's name when given, the reason), the user told once
    // per book and run.
    void WriteRefused(const QString& what, std::int32_t code, const QString& entry = {}) const;

    void FileName(const QString& vData) { mFileName = vData.trimmed(); }
    QString FileName() const { return mFileName; }
    void Name(const QString& vData) { mName = vData.trimmed(); }
    QString Name() const { return mName; }
    void Changed(std::int16_t vData) { mChanged = vData; }
    std::int16_t Changed() const { return mChanged; }
    void MarkAllChanged(std::int16_t Wert);
    void ShowEditWindow(double dblItemKey, EntryListItem* Xitem);
    void ShowNewWindow(EntryListView* XListView);
    // -1 when Key is none of "QUICK", "NEW", "MACRO", else 0.
    int IsNormalHardDiskBook() const;

    // The record of the entry a lookup of the number finds (as
    // clsEintragByNumber), without reading the entry; 0 when none.
    std::int32_t RecordByNumber(const QString& number);

    // The table file, and its files' base (file name less its extension),
    // in the Data folder.
    QString TablePath() const;
    QString BasePath() const;

private:
    friend class colPhonebook;
    // The number as the lookups compare it (first 34 characters, ANSI,
    // blank-padded); empty when those are blank. Built once for a lookup
    // across books.
    static QByteArray numberKey(const QString& vData);
    std::unique_ptr<clsEintrag> byNumberKey(const QByteArray& key);
    // The name of the key's entry alone; none when the book has no entry
    // for it or the entry cannot be read.
    std::optional<QString> nameByNumberKey(const QByteArray& key);
    // Makes the key's entry the table's current record; false when the
    // book has none.
    bool findNumberKey(const QByteArray& key);
    std::unique_ptr<clsEintrag> newEntry() const;
    // `code` of a write: a refusal because the table file was replaced
    // opens the file now in place (FollowReplaced), so that the next write
    // reaches it; so does one because it was emptied or written over in
    // place. Returns `code`.
    std::int32_t Followed(std::int32_t code);
    QString refusedLine(const QString& what, std::int32_t code, const QString& entry) const;
    std::unique_ptr<clsEintrag> readCurrent() const;
    // A lookup of the table store (`call`, on lDBClassID), asked once more of
    // the file there now where the store answered that its file is no
    // longer in its place (105) or no longer the table it opened (-5):
    // FollowReplaced opens that one first. The store's code.
    std::int32_t Asked(const std::function<std::int32_t()>& call);
    void FillMacroDefaults();
    // Imports the old text phonebook `name` unless it is missing or was
    // imported before without being moved aside.
    void LoadOldTxtFileOnce(const QString& name);
    int LoadOldTxtFile(const QString& name);
    bool deleteFile(const QString& path, const QString& logName);

    QString mFileName;
    QString mName;
    std::int16_t mChanged = 0;
    // The file the table handle has open (not known when it did not open).
    mirla::files::FileId mOpened;

private:
    // The table file's identity, size and last change, as a stamp.
    QByteArray fileStamp() const;
    // Whether the book may write its table now (mirla::StandingOf): another
    // program that writes it over (cp, a restore, a slow share) is not
    // written beside.
    bool mayWrite() const;
    // XColPut's write of the entry, without waiting.
    std::int32_t putNow(const QStringList& XCol, bool unchanged);
    // New entries that waited for another program's write: written once,
    // in order, when the table stands still.
    void writeWaiting();
    // Looks at the book again a moment later (on the windows' thread),
    // while it waits for another program's write to end.
    void lookAgainLater();
    // The failure to open the table told (text 600), once until it opens.
    void tellClosed();

    // Another program still writes the table file (it is not whole and
    // changed a moment ago): the book reads what it had until it stood
    // still.
    bool mWriting = false;
    // New entries (XColPut's fields) made while the table could not be
    // written, in order.
    QList<std::pair<QStringList, bool>> mWaiting;
    bool mWritingWaiting = false;
    // The table did not open: its file's stamp then. It is tried again at
    // the next look once the file changed (or a while later).
    std::optional<QByteArray> mFailedAt;
    qint64 mFailedMs = 0;
    bool mToldClosed = false;
    bool mLookPending = false;
};
