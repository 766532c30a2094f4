// dBASE III table files: header, field descriptors, fixed-width records with
// the delete mark, end-of-file mark. The record count in the header is written
// right after every append, so a process killed between appends leaves a table
// holding every record whose append returned. Every change is made under the
// file's lock, and an append takes the record count from the file there, so
// handles on one table (in this process or in another program) never write
// two records into one place.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tabstore {

// Codes of the dBASE layer, as the table store's callers know them.
enum Code : int32_t {
    kOk = 0,
    kEof = 100,
    kBof = 101,
    kNoMemory = 102,
    kFileExists = 103,
    kOpenError = 104,
    kWriteError = 105,
    kUnknownFieldType = 106,
    kAlreadyOpen = 107,
    kNotXbase = 108,
    kInvalidRecord = 109,
    kInvalidOption = 110,
    kNotOpen = 111,
    kSeekError = 112,
    kReadError = 113,
    kNotFound = 114,
    kFound = 115,
    kInvalidKey = 116,
    kInvalidNodeLink = 117,
    kKeyNotUnique = 118,
    kInvalidKeyExpression = 119,
    kInvalidNodeNo = 122,
    kInvalidFieldNo = 124,
    kInvalidData = 125,
    kLockFailed = 127,
    kInvalidSchema = 129,
    kInvalidName = 130,
    kInvalidField = 140,
    // The library's own: the file still has the name but no longer holds
    // what this handle counts (emptied, cut short or written over in place).
    kTableChanged = -5,
};

// What one status of a table file tells of it: which file it is, how long,
// when its content or its status last changed, and whether a folder still
// holds it. Any write (in place, by cp, by truncate) moves the change time,
// and a file put in the place of another (mv) leaves the other without a
// link or with a change time of its own.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t links = 0;
    bool operator==(const FileState&) const = default;
    // The part a side file (index, number list) keeps of the table it was
    // written for: 0 is never a stamp.
    uint64_t stamp() const;
};

// One stat of the file at `path` (following a link): kOk, or kOpenError
// when it cannot be had.
int32_t stateOfPath(const std::string& path, FileState& out);

// Where an index file's header node and a number list file's header keep
// the stamp of the table they were written for: a mark, then the stamp.
constexpr size_t kNdxStampAt = 500;
constexpr size_t kNdeStampAt = 12;
constexpr uint32_t kStampMark = 0x314D5453; // "STM1"

struct FieldDef {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
};

struct Field {
    std::string name;
    char type = 'C';
    uint32_t length = 0;
    uint32_t decimals = 0;
    uint32_t offset = 0; // from the start of the record (delete mark at 0)
};

struct DbfHeader {
    uint8_t version = 3;
    uint8_t year = 0, month = 0, day = 0; // year since 1900
    uint32_t recordCount = 0;             // as the header says
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    std::vector<Field> fields;
    bool terminated = false; // the field list ends in its mark (0x0D)
};

// Parses the header of a table file held in data[0..size); fileSize is the
// file's full size. Returns 0 or kNotXbase. Nothing is allocated beyond the
// field list, which the header length bounds.
int32_t parseDbfHeader(const uint8_t* data, size_t size, DbfHeader& out);

// True when the header's lengths agree with its field list: the list ends
// in its mark right where the header length says (a NUL after the mark, as
// dBASE III+ writes, and FoxPro's 263-byte back link allowed), and the
// record is exactly the delete mark and the fields. A header that says
// otherwise has lost fields or misplaces the records; a table the program
// writes must not be used by it.
bool layoutWhole(const DbfHeader& h);

class DbfFile {
public:
    DbfFile() = default;
    ~DbfFile(); // closes the file without writing anything more
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    static int32_t create(const std::string& path, const std::vector<FieldDef>& schema, bool overwrite);
    // Rewrites the table without its deleted records (through a temporary file
    // that replaces it, so a crash leaves either the old or the new table).
    static int32_t pack(const std::string& path);

    int32_t open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    const std::string& path() const { return path_; }
    const DbfHeader& header() const { return header_; }
    // The header's bytes as read at the open.
    const std::vector<uint8_t>& openedHeader() const { return opened_; }
    const std::vector<Field>& fields() const { return header_.fields; }
    int fieldIndex(const std::string& name) const; // -1 when absent
    uint32_t count() const { return count_; }
    // Whole records the file holds after those its header counts, taken up
    // by this handle (see open); 0 once its header counts them.
    uint32_t pastCount() const { return count_ > header_.recordCount ? count_ - header_.recordCount : 0; }
    // Reads the table as its header counts it, the records past the count
    // left aside as a reader of the format leaves them (a shorter copy
    // written over a longer table without cutting it).
    void keepToHeaderCount() { count_ = std::min(count_, header_.recordCount); }
    uint32_t recordLength() const { return header_.recordLength; }
    dev_t device() const { return dev_; }
    // One fstat of the open file (kReadError when it fails).
    int32_t state(FileState& out) const;
    // The file's state as the lock's look found it.
    const FileState& lookedState() const { return lookedState_; }
    // Under the lock, after this handle's writes: the file's state as they
    // left it (one fstat). The next look that finds the file in that state
    // again knows its header without reading it: nobody wrote it since.
    int32_t noteLeft(FileState& out);
    ino_t inode() const { return ino_; }

    // Where record n starts in the file; kNotOpen or kInvalidRecord.
    int32_t placeOf(uint32_t n, uint64_t& off) const;
    int32_t read(uint32_t n, char* buf); // 109 out of range, 113 read error
    // The same, read from the file past the read window (which takes what
    // was read): another program may have written the record meanwhile.
    int32_t readFresh(uint32_t n, char* buf);
    // Lets go of the read window: the next read sees the file as it is now.
    void forgetReads() { cacheLen_ = 0; }
    // Counts every table write, create and pack of this process: a record
    // kept from an earlier read stays the file's only while this is unchanged
    // (and no other program wrote).
    static uint64_t writesInProcess();
    int32_t write(uint32_t n, const char* buf); // 109 out of range, 105 write error
    int32_t append(const char* buf);            // 105 write error

    // The file's write lock (flock, held per open file, so it guards handles
    // of one process as well as other programs). write and append take it
    // themselves; a caller that must read the file's count and write in one
    // step holds it around both. It nests. It waits about two seconds at most
    // for another holder (kLockFailed). A file that no folder holds any more
    // (removed, or replaced by a pack or a new table) refuses with
    // kWriteError: what was written there would reach no one.
    int32_t lock();
    void unlock();
    class Lock {
    public:
        explicit Lock(DbfFile& file) : file_(file), code_(file.lock()) { }
        ~Lock()
        {
            if (code_ == kOk)
                file_.unlock();
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        int32_t code() const { return code_; }

    private:
        DbfFile& file_;
        int32_t code_;
    };
    // Under the lock: the records that other handles appended since this one
    // last looked (as the lock's look found them) are counted from now on.
    // Returns the count before.
    uint32_t takeAppended();

    // Blank record: delete mark ' ' and blanks everywhere.
    void blank(char* buf) const;

private:
    int32_t writeCount();
    int32_t look();
    void unlockFile();
    bool cacheRead(uint64_t off, char* buf, size_t len);
    void cacheUpdate(uint64_t off, const char* buf, size_t len);

    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
    DbfHeader header_;
    uint32_t count_ = 0;
    // The header's count and the file's size when this handle last looked or
    // wrote: a change means another handle appended.
    uint32_t seenCount_ = 0;
    uint64_t seenSize_ = 0;
    // The header's count and the file's size as the lock's look found them.
    uint32_t lookedCount_ = 0;
    uint64_t lookedSize_ = 0;
    FileState lookedState_;
    // As noteLeft found the file; nothing before the first note.
    std::optional<FileState> left_;
    // The header as opened; all of it but the date and the count must still
    // be there when the file is written.
    std::vector<uint8_t> opened_;
    std::vector<uint8_t> looked_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool touched_ = false; // header date written since open
    int lockDepth_ = 0;
    bool flocked_ = false; // false where the file system has no locks
    // Read-ahead window over the record area, kept in step with writes.
    std::vector<char> cache_;
    uint64_t cacheStart_ = 0;
    size_t cacheLen_ = 0;
    uint64_t lastReadEnd_ = 0;
};

// Numbers and dates in fields, always with '.' as the decimal point, whatever
// the process locale. readNumber reads the number at the start of the text
// (after blanks) and fails when there is none or it is not finite;
// parseNumber gives 0 then.
bool readNumber(const char* text, size_t len, double& value);
double parseNumber(const char* text, size_t len);
// Formats value into exactly width characters at out, right-aligned, with
// the given decimals. Returns false (out untouched) when it does not fit or
// is not finite.
bool formatNumber(double value, uint32_t width, uint32_t decimals, char* out);

// Day numbers: days since 1899-12-30 (day 2 is 1900-01-01).
int64_t dayNumberFromDate(int year, int month, int day);
void dateFromDayNumber(int64_t dayNumber, int& year, int& month, int& day);
// "YYYYMMDD" -> day number; false when the text is no valid date.
bool parseDate8(const char* text, size_t len, int64_t& dayNumber);
// Day number -> "YYYYMMDD" (8 chars); blanks when outside years 1..9999.
std::string formatDate8(int64_t dayNumber);

} // namespace tabstore
