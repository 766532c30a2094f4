#include "dbf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio.h"

namespace tabstore {

namespace {

constexpr size_t kCacheBytes = 256 * 1024;
// Another handle holds the lock for one append or one record write; a holder
// that keeps it longer is stopped or hung, and the write is refused rather
// than wait for it.
constexpr auto kLockWait = std::chrono::seconds(2);

void today(uint8_t& y, uint8_t& m, uint8_t& d)
{
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    y = uint8_t(tmv.tm_year % 256); // years since 1900, as dBASE keeps them
    m = uint8_t(tmv.tm_mon + 1);
    d = uint8_t(tmv.tm_mday);
}

bool versionKnown(uint8_t v)
{
    // dBASE III/IV families (with or without memo) and the FoxPro variants,
    // which share the field descriptor layout.
    return (v & 0x07) == 3 || v == 0x04 || v == 0x05 || v == 0x30 || v == 0x31 || v == 0x32;
}

// Where the file's written data ends. A file made longer by a seek past its
// end (or a truncate) ends in a hole that was never written; like the part
// missing from a cut file, it holds no records. File systems without hole
// reporting, and files fragmented beyond reason, count as data to the end.
uint64_t dataEnd(int fd, uint64_t size)
{
    uint64_t end = 0;
    off_t pos = 0;
    for (int extents = 0; extents < 4096; ++extents) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0)
            return errno == ENXIO ? end : size;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0)
            return size;
        end = uint64_t(hole);
        if (end >= size)
            return size;
        pos = hole;
    }
    return size;
}

// Table writes, creates and packs of this process (see writesInProcess).
std::atomic<uint64_t> g_writes{0};

} // namespace

int32_t parseDbfHeader(const uint8_t* data, size_t size, DbfHeader& out)
{
    out = DbfHeader();
    if (!data || size < 32)
        return kNotXbase;
    out.version = data[0];
    if (!versionKnown(out.version))
        return kNotXbase;
    out.year = data[1];
    out.month = data[2];
    out.day = data[3];
    out.recordCount = le32(data + 4);
    out.headerLength = le16(data + 8);
    out.recordLength = le16(data + 10);
    if (out.headerLength < 32 + 32 + 1 || out.headerLength > size || out.recordLength < 2)
        return kNotXbase;
    uint32_t offset = 1;
    for (size_t off = 32; off + 32 <= out.headerLength; off += 32) {
        const uint8_t* d = data + off;
        if (d[0] == 0x0D)
            break;
        Field f;
        size_t nameLen = 0;
        while (nameLen < 11 && d[nameLen] != 0)
            ++nameLen;
        if (nameLen == 0)
            return kNotXbase;
        f.name.assign(reinterpret_cast<const char*>(d), nameLen);
        // Names are kept as written, but trailing blanks of sloppy writers go.
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        if (f.name.empty())
            return kNotXbase;
        f.type = char(d[11]);
        if (f.type == 0)
            return kNotXbase;
        f.length = d[16];
        f.decimals = d[17];
        if (f.length == 0)
            return kNotXbase;
        f.offset = offset;
        offset += f.length;
        if (offset > out.recordLength)
            return kNotXbase;
        out.fields.push_back(std::move(f));
    }
    if (out.fields.empty())
        return kNotXbase;
    const size_t listEnd = 32 + 32 * out.fields.size();
    out.terminated = listEnd < out.headerLength && data[listEnd] == 0x0D;
    return kOk;
}

bool layoutWhole(const DbfHeader& h)
{
    if (!h.terminated)
        return false;
    uint32_t record = 1;
    for (const Field& f : h.fields)
        record += f.length;
    if (record != h.recordLength)
        return false;
    const size_t listEnd = 32 + 32 * h.fields.size() + 1;
    const bool fox = h.version == 0x30 || h.version == 0x31 || h.version == 0x32;
    return h.headerLength == listEnd || h.headerLength == listEnd + 1 || (fox && h.headerLength == listEnd + 263);
}

DbfFile::~DbfFile() { close(); }

void DbfFile::close()
{
    if (fd_ >= 0)
        ::close(fd_); // also lets go of the lock
    fd_ = -1;
    lockDepth_ = 0;
    flocked_ = false;
    cache_.clear();
    cacheLen_ = 0;
}

int32_t DbfFile::create(const std::string& path, const std::vector<FieldDef>& schema, bool overwrite)
{
    if (schema.empty())
        return kInvalidSchema;
    const size_t n = schema.size();
    const size_t hdrLen = 32 + 32 * n + 1;
    size_t recLen = 1;
    for (const auto& f : schema)
        recLen += f.length;
    std::vector<uint8_t> out(hdrLen + 1, 0);
    out[0] = 0x03;
    today(out[1], out[2], out[3]);
    put32(&out[4], 0);
    put16(&out[8], uint16_t(hdrLen));
    put16(&out[10], uint16_t(recLen));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* d = &out[32 + 32 * i];
        std::strncpy(reinterpret_cast<char*>(d), schema[i].name, 10);
        d[11] = uint8_t(schema[i].type);
        d[16] = schema[i].length;
        d[17] = schema[i].decimals;
    }
    out[hdrLen - 1] = 0x0D;
    out[hdrLen] = 0x1A;

    g_writes.fetch_add(1, std::memory_order_relaxed);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return errno == EEXIST ? kFileExists : kOpenError;
    bool ok = pwriteAll(fd, out.data(), out.size(), 0);
    if (ok && overwrite)
        ok = ::ftruncate(fd, off_t(out.size())) == 0;
    ::close(fd);
    return ok ? kOk : kWriteError;
}

int32_t DbfFile::open(const std::string& path)
{
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    bool writable = true;
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        writable = false;
    }
    if (fd < 0)
        return kOpenError;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kOpenError;
    }
    // Opened without blocking so that a FIFO in the table's place cannot
    // hang the open; a regular file behaves the same either way.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const uint64_t size = uint64_t(st.st_size);
    uint8_t first[32];
    if (size < 32 || !preadAll(fd, first, 32, 0)) {
        ::close(fd);
        return kNotXbase;
    }
    const size_t hdrLen = le16(first + 8);
    if (hdrLen < 32 || hdrLen > size) {
        ::close(fd);
        return kNotXbase;
    }
    std::vector<uint8_t> hdr(hdrLen);
    if (!preadAll(fd, hdr.data(), hdrLen, 0)) {
        ::close(fd);
        return kReadError;
    }
    DbfHeader h;
    int32_t rc = parseDbfHeader(hdr.data(), hdr.size(), h);
    if (rc != kOk) {
        ::close(fd);
        return rc;
    }
    fd_ = fd;
    writable_ = writable;
    path_ = path;
    header_ = std::move(h);
    // A header that counts more records than the file holds (a cut file) is
    // believed only as far as the file goes.
    const uint64_t end = std::max<uint64_t>(dataEnd(fd, size), hdrLen);
    const uint64_t fit = (end - hdrLen) / header_.recordLength;
    count_ = uint32_t(std::min<uint64_t>(header_.recordCount, fit));
    seenCount_ = header_.recordCount;
    seenSize_ = size;
    std::vector<char> rec(header_.recordLength);
    // Records of nothing but zero bytes (before an end-of-file mark at most)
    // are no records: what a file made longer than was written reads as,
    // and no writer leaves a delete mark of 0.
    const auto zeros = [&](uint64_t n) {
        const uint64_t off = uint64_t(hdrLen) + (n - 1) * header_.recordLength;
        return preadAll(fd, rec.data(), rec.size(), off) && (rec[0] == 0 || rec[0] == 0x1A) &&
            std::all_of(rec.begin() + 1, rec.end(), [](char c) { return c == 0; });
    };
    // Whole records after the counted ones are taken up: an append killed
    // before it wrote the count leaves one, a header that lies more. Written
    // over, they would be lost, and the end-of-file mark written after the
    // new record would hide the rest from every other reader. What follows
    // the last one with a delete mark of its own (zeros, end-of-file marks
    // some writers pad with) is none.
    const auto marked = [&](uint64_t n) {
        const uint64_t off = uint64_t(hdrLen) + (n - 1) * header_.recordLength;
        return preadAll(fd, rec.data(), 1, off) && (rec[0] == ' ' || rec[0] == '*');
    };
    // An end-of-file mark right after the counted records ends the table for
    // every reader of the format (a shorter copy written over a longer table
    // without cutting it ends so): what lies behind it is none of its
    // records, and a record taken up behind it would hide every later one
    // from those readers.
    const bool ended = fit > header_.recordCount &&
        preadAll(fd, rec.data(), 1, uint64_t(hdrLen) + uint64_t(header_.recordCount) * header_.recordLength) &&
        rec[0] == 0x1A;
    if (fit > header_.recordCount && !ended) {
        uint64_t last = std::min<uint64_t>(fit, UINT32_MAX - 1);
        for (int n = 0; n < 65536 && last > header_.recordCount && !marked(last); ++n)
            --last;
        count_ = uint32_t(last);
    } else if (end < size) {
        // Before a hole, the rest of the last block written reads as zeros
        // too.
        for (int n = 0; n < 1024 && count_ > 0 && zeros(count_); ++n)
            --count_;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    touched_ = false;
    opened_ = std::move(hdr);
    return kOk;
}

uint64_t FileState::stamp() const
{
    uint64_t h = 1469598103934665603ull;
    for (const uint64_t v : {uint64_t(ino), size, uint64_t(mtimeNs), uint64_t(ctimeNs)})
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h == 0 ? 1 : h;
}

namespace {
void fillState(const struct stat& st, FileState& out)
{
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = uint64_t(st.st_size);
    out.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out.links = uint64_t(st.st_nlink);
}
} // namespace

int32_t stateOfPath(const std::string& path, FileState& out)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return kOpenError;
    fillState(st, out);
    return kOk;
}

int32_t DbfFile::state(FileState& out) const
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return kReadError;
    fillState(st, out);
    return kOk;
}

int DbfFile::fieldIndex(const std::string& name) const
{
    for (size_t i = 0; i < header_.fields.size(); ++i)
        if (header_.fields[i].name == name)
            return int(i);
    return -1;
}

void DbfFile::blank(char* buf) const { std::memset(buf, ' ', header_.recordLength); }

bool DbfFile::cacheRead(uint64_t off, char* buf, size_t len)
{
    if (cacheLen_ > 0 && off >= cacheStart_ && off + len <= cacheStart_ + cacheLen_) {
        std::memcpy(buf, cache_.data() + (off - cacheStart_), len);
        return true;
    }
    // A read right after the previous record starts a forward walk: fill a
    // window of records from here. Scattered reads fetch just the record.
    const bool walking = off == lastReadEnd_;
    lastReadEnd_ = off + len;
    if (!walking)
        return preadAll(fd_, buf, len, off);
    const uint64_t end = uint64_t(header_.headerLength) + uint64_t(count_) * header_.recordLength;
    size_t want = std::max(len, std::min<size_t>(kCacheBytes, size_t(end - off)));
    cache_.resize(std::max(cache_.size(), want));
    if (!preadAll(fd_, cache_.data(), want, off)) {
        cacheLen_ = 0;
        return preadAll(fd_, buf, len, off);
    }
    cacheStart_ = off;
    cacheLen_ = want;
    std::memcpy(buf, cache_.data(), len);
    return true;
}

void DbfFile::cacheUpdate(uint64_t off, const char* buf, size_t len)
{
    if (cacheLen_ == 0)
        return;
    const uint64_t cEnd = cacheStart_ + cacheLen_;
    if (off + len <= cacheStart_ || off >= cEnd)
        return;
    if (off >= cacheStart_ && off + len <= cEnd) {
        std::memcpy(cache_.data() + (off - cacheStart_), buf, len);
        return;
    }
    cacheLen_ = 0; // partial overlap: drop the window
}

int32_t DbfFile::lock()
{
    if (fd_ < 0)
        return kNotOpen;
    if (lockDepth_ == 0) {
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        flocked_ = false;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                flocked_ = true;
                break;
            }
            if (errno == EINTR)
                continue;
            // A file system without locks: the file is written as before.
            if (errno != EWOULDBLOCK)
                break;
            if (std::chrono::steady_clock::now() >= until)
                return kLockFailed;
            const struct timespec pause = {0, 2'000'000};
            ::nanosleep(&pause, nullptr);
        }
        const int32_t rc = look();
        if (rc != kOk) {
            unlockFile();
            return rc;
        }
    }
    ++lockDepth_;
    return kOk;
}

// One status and one read of the header: all an append or a write needs to
// know about the file before it writes there. A file found as this handle's
// own writes left it needs no read of the header.
int32_t DbfFile::look()
{
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_nlink == 0)
        return kWriteError;
    fillState(st, lookedState_);
    const uint64_t size = uint64_t(st.st_size);
    // As this handle's own writes left it: its header is the one this
    // handle wrote, and its count and size are known already.
    if (left_ && *left_ == lookedState_)
        return kOk;
    const size_t hdrLen = header_.headerLength;
    looked_.resize(hdrLen);
    if (size < hdrLen || !preadAll(fd_, looked_.data(), hdrLen, 0))
        return kTableChanged;
    // Version, lengths and field list as opened; the date and the count
    // (bytes 1-7) are what appends change.
    if (looked_[0] != opened_[0] || std::memcmp(looked_.data() + 8, opened_.data() + 8, hdrLen - 8) != 0)
        return kTableChanged;
    const uint32_t said = le32(looked_.data() + 4);
    // Appends only ever raise the count: a lower one is another file's
    // (a shorter copy put over this one). A count another handle wrote
    // stands for records it wrote first, so the file holds them.
    if (said < std::min(seenCount_, count_))
        return kTableChanged;
    const uint64_t holds = said == seenCount_ ? count_ : std::max(said, count_);
    if (size < uint64_t(hdrLen) + holds * header_.recordLength)
        return kTableChanged;
    lookedCount_ = said;
    lookedSize_ = size;
    return kOk;
}

int32_t DbfFile::noteLeft(FileState& out)
{
    left_.reset();
    if (const int32_t rc = state(out); rc != kOk)
        return rc;
    // Only what this handle's lock covered: with no lock (a file system
    // without them) another program may have written as well.
    if (lockDepth_ > 0 && flocked_ && lookedCount_ == seenCount_ && lookedSize_ == out.size)
        left_ = out;
    return kOk;
}

void DbfFile::unlock()
{
    if (lockDepth_ > 0 && --lockDepth_ == 0)
        unlockFile();
}

void DbfFile::unlockFile()
{
    if (flocked_ && fd_ >= 0)
        (void)::flock(fd_, LOCK_UN);
    flocked_ = false;
}

uint32_t DbfFile::takeAppended()
{
    const uint32_t before = count_;
    if (fd_ < 0 || lockDepth_ == 0)
        return before;
    // Count and size as this handle last found or left them: nobody else
    // appended.
    const uint32_t count = lookedCount_;
    const uint64_t size = lookedSize_;
    if (count == seenCount_ && size == seenSize_)
        return before;
    seenCount_ = count;
    seenSize_ = size;
    header_.recordCount = count;
    // Believed as far as the file goes, as at the open; never below what this
    // handle counts already.
    const uint64_t end = std::max<uint64_t>(dataEnd(fd_, size), header_.headerLength);
    const uint64_t fit = (end - header_.headerLength) / header_.recordLength;
    count_ = std::max(count_, uint32_t(std::min<uint64_t>(count, fit)));
    return before;
}

int32_t DbfFile::placeOf(uint32_t n, uint64_t& off) const
{
    if (fd_ < 0)
        return kNotOpen;
    if (n == 0 || n > count_)
        return kInvalidRecord;
    off = uint64_t(header_.headerLength) + uint64_t(n - 1) * header_.recordLength;
    return kOk;
}

int32_t DbfFile::read(uint32_t n, char* buf)
{
    uint64_t off = 0;
    if (const int32_t r = placeOf(n, off); r != kOk)
        return r;
    return cacheRead(off, buf, header_.recordLength) ? kOk : kReadError;
}

int32_t DbfFile::readFresh(uint32_t n, char* buf)
{
    uint64_t off = 0;
    if (const int32_t r = placeOf(n, off); r != kOk)
        return r;
    if (!preadAll(fd_, buf, header_.recordLength, off))
        return kReadError;
    cacheUpdate(off, buf, header_.recordLength);
    return kOk;
}

int32_t DbfFile::writeCount()
{
    uint8_t b[7];
    today(b[0], b[1], b[2]);
    put32(b + 3, count_);
    // Written, not through a mapping of the header: a file cut short by
    // another program between the look and this write would end the
    // process with SIGBUS there.
    if (!pwriteAll(fd_, b, sizeof b, 1))
        return kWriteError;
    header_.year = b[0];
    header_.month = b[1];
    header_.day = b[2];
    header_.recordCount = count_;
    seenCount_ = count_;
    lookedCount_ = count_;
    touched_ = true;
    return kOk;
}

int32_t DbfFile::write(uint32_t n, const char* buf)
{
    uint64_t off = 0;
    if (const int32_t r = placeOf(n, off); r != kOk)
        return r;
    if (!writable_)
        return kWriteError;
    const Lock lock(*this);
    if (lock.code() != kOk)
        return lock.code();
    g_writes.fetch_add(1, std::memory_order_relaxed);
    // The count this writes into the header keeps the records that other
    // handles appended.
    (void)takeAppended();
    // The header first: it must take the count where it lags behind the
    // records this handle counts (one taken up past it); otherwise it only
    // takes today's date, and a refusal of that is left to the next write or
    // the close rather than reported as a record not written. Before the
    // record, so that a process killed between the two leaves the record as
    // it was, not changed with the work that follows it undone.
    if (!touched_) {
        const bool countLags = header_.recordCount < count_;
        const int32_t r = writeCount();
        if (r != kOk && countLags)
            return r;
    }
    if (!pwriteAll(fd_, buf, header_.recordLength, off))
        return kWriteError;
    cacheUpdate(off, buf, header_.recordLength);
    return kOk;
}

int32_t DbfFile::append(const char* buf)
{
    if (fd_ < 0)
        return kNotOpen;
    if (!writable_)
        return kWriteError;
    const Lock lock(*this);
    if (lock.code() != kOk)
        return lock.code();
    g_writes.fetch_add(1, std::memory_order_relaxed);
    // The next place is the file's, not what this handle counted: another
    // handle may have appended since.
    (void)takeAppended();
    if (count_ == UINT32_MAX)
        return kWriteError;
    // Records taken up past the header's count are counted on the disk
    // before a record goes after them: an append killed after its record
    // would otherwise leave two uncounted records, which read as a header
    // that lies.
    if (header_.recordCount < count_ && (writeCount() != kOk || ::fdatasync(fd_) != 0))
        return kWriteError;
    const uint32_t len = header_.recordLength;
    const uint64_t off = uint64_t(header_.headerLength) + uint64_t(count_) * len;
    // Record and end-of-file mark in one write, then the count: the record
    // only counts once both are on disk.
    char stackBuf[1024];
    std::vector<char> heapBuf;
    char* tmp = stackBuf;
    if (len + 1 > sizeof stackBuf) {
        heapBuf.resize(len + 1);
        tmp = heapBuf.data();
    }
    std::memcpy(tmp, buf, len);
    tmp[len] = 0x1A;
    // A record that does not count must not stay in the file either: part
    // of it may have landed over the end-of-file mark (a disk that filled up
    // midway), or all of it before the count could be written. The mark goes
    // back and the rest is cut off, so other dBASE readers, which read up to
    // the mark, find no record there.
    const auto takeBack = [this, off] {
        const char eof = 0x1A;
        if (pwriteAll(fd_, &eof, 1, off))
            (void)::ftruncate(fd_, off_t(off + 1));
        return kWriteError;
    };
    if (!pwriteAll(fd_, tmp, len + 1, off))
        return takeBack();
    ++count_;
    if (writeCount() != kOk) {
        --count_;
        return takeBack();
    }
    // As the next look will find the file, unless someone else writes it.
    lookedSize_ = std::max(lookedSize_, off + len + 1);
    seenSize_ = std::max(seenSize_, lookedSize_);
    cacheUpdate(off, buf, len);
    return kOk;
}

uint64_t DbfFile::writesInProcess() { return g_writes.load(std::memory_order_relaxed); }

int32_t DbfFile::pack(const std::string& path)
{
    g_writes.fetch_add(1, std::memory_order_relaxed);
    DbfFile in;
    int32_t rc = in.open(path);
    if (rc != kOk)
        return rc;
    // Held until the packed table is in place: an append of another handle
    // waits, and then finds its file replaced and refuses, rather than land
    // in the old file after the copy.
    const Lock lock(in);
    if (lock.code() != kOk)
        return lock.code();
    (void)in.takeAppended();
    struct stat st;
    if (fstat(in.fd_, &st) != 0)
        return kOpenError;
    // Records read where such a header places them are not the records: the
    // table is left as it is rather than rewritten from them.
    if (!layoutWhole(in.header_) || in.pastCount() >= 2)
        return kNotXbase;
    const uint32_t hdrLen = in.header_.headerLength;
    const uint32_t recLen = in.header_.recordLength;
    std::vector<uint8_t> hdr(hdrLen);
    if (!preadAll(in.fd_, hdr.data(), hdrLen, 0))
        return kReadError;

    std::string tmpl = path + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');
    int out = ::mkstemp(tmpName.data());
    if (out < 0)
        return kOpenError;
    (void)::fchmod(out, st.st_mode & 07777);
    auto fail = [&](int32_t code) {
        ::close(out);
        ::unlink(tmpName.data());
        return code;
    };

    const uint32_t perChunk = std::max<uint32_t>(1, uint32_t((1u << 20) / recLen));
    std::vector<char> chunk(size_t(perChunk) * recLen);
    uint64_t outOff = hdrLen;
    uint32_t kept = 0;
    for (uint32_t first = 1; first <= in.count_; first += perChunk) {
        const uint32_t n = std::min(perChunk, in.count_ - first + 1);
        const uint64_t off = uint64_t(hdrLen) + uint64_t(first - 1) * recLen;
        if (!preadAll(in.fd_, chunk.data(), size_t(n) * recLen, off))
            return fail(kReadError);
        size_t w = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const char* rec = chunk.data() + size_t(i) * recLen;
            if (rec[0] == '*')
                continue;
            if (w != size_t(i) * recLen)
                std::memmove(chunk.data() + w, rec, recLen);
            w += recLen;
            ++kept;
        }
        if (w > 0 && !pwriteAll(out, chunk.data(), w, outOff))
            return fail(kWriteError);
        outOff += w;
    }
    const char eof = 0x1A;
    if (!pwriteAll(out, &eof, 1, outOff))
        return fail(kWriteError);
    today(hdr[1], hdr[2], hdr[3]);
    put32(&hdr[4], kept);
    if (!pwriteAll(out, hdr.data(), hdrLen, 0))
        return fail(kWriteError);
    if (::fsync(out) != 0)
        return fail(kWriteError);
    if (::close(out) != 0) {
        ::unlink(tmpName.data());
        return kWriteError;
    }
    if (::rename(tmpName.data(), path.c_str()) != 0) {
        ::unlink(tmpName.data());
        return kWriteError;
    }
    // Until the folder is on the disk a power cut can bring the old table
    // back, deleted rows and all: not done until the disk says so.
    return syncFolderOf(path) ? kOk : kWriteError;
}

bool readNumber(const char* text, size_t len, double& value)
{
    // std::from_chars reads '.' as the decimal point whatever locale the
    // program set (a German one would make strtod stop at the '.').
    const char* p = text;
    const char* end = text + len;
    while (p < end && *p == ' ')
        ++p;
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-')
        ++p;
    double v = 0.0;
    const auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double parseNumber(const char* text, size_t len)
{
    double v = 0.0;
    return readNumber(text, len, v) ? v : 0.0;
}

bool formatNumber(double value, uint32_t width, uint32_t decimals, char* out)
{
    if (!std::isfinite(value) || width == 0)
        return false;
    // Correctly rounded from the double's exact value, as printf's %.*f.
    char buf[1100];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, int(decimals));
    if (res.ec != std::errc())
        return false;
    const size_t n = size_t(res.ptr - buf);
    if (n > width)
        return false;
    std::memset(out, ' ', width - n);
    std::memcpy(out + (width - n), buf, n);
    return true;
}

namespace {
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
const int64_t kOleEpoch = daysFromCivil(1899, 12, 30);

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[m - 1];
}
} // namespace

int64_t dayNumberFromDate(int year, int month, int day) { return daysFromCivil(year, month, day) - kOleEpoch; }

void dateFromDayNumber(int64_t dayNumber, int& year, int& month, int& day)
{
    int64_t z = dayNumber + kOleEpoch + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

bool parseDate8(const char* text, size_t len, int64_t& dayNumber)
{
    if (!text || len < 8)
        return false;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v[i] = text[i] - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int m = v[4] * 10 + v[5];
    const int d = v[6] * 10 + v[7];
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return false;
    dayNumber = dayNumberFromDate(y, m, d);
    return true;
}

std::string formatDate8(int64_t dayNumber)
{
    if (dayNumber < -4000000 || dayNumber > 4000000)
        return std::string(8, ' ');
    int y, m, d;
    dateFromDayNumber(dayNumber, y, m, d);
    if (y < 1 || y > 9999)
        return std::string(8, ' ');
    const int v[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
    std::string out(8, '0');
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = char('0' + v[i]);
    return out;
}

} // namespace tabstore
