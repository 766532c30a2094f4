/*
 * Keeps the number list in memory as slots in list order, with two chains threaded through them:
 * one per record number (heads in recordHead_) and one per digit hash (head and tail in
 * byDigits_). load() and parse() accept a file image only when its completion flag at offset 8 is
 * 1 and its stamp matches. The first append() or update() after a load or save clears that flag on
 * disk through markChanged(). save() writes the whole image with the flag 0 and sets it to 1 last.
 * Removed entries stay as dead slots until compact() rebuilds both chains.
 */
#include "numberlist.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "dbf.h"
#include "fileio.h"

namespace tabstore {

namespace {

constexpr size_t kHeader = 32;
constexpr size_t kMinEntry = 5; // record number and at least one digit
constexpr size_t kCompareMax = 99;

// Digits of the first n bytes, blank-padded to n: separators do not count.
std::string digitsOver(const char* p, size_t len, size_t n)
{
    // Digits are packed to the front and the rest stays blank: "1-2 3" with n 7 gives "123    ",
    // so keys with the same digits compare equal wherever their separators stand.
    std::string out(n, ' ');
    size_t k = 0;
    for (size_t i = 0; i < std::min(len, n); ++i)
        if (p[i] >= '0' && p[i] <= '9')
            out[k++] = p[i];
    return out;
}

} // namespace

std::string keepDigits(const char* text, size_t maxLen)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; i < maxLen && text[i] != '\0'; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            out.push_back(text[i]);
    return out;
}

// Precondition: e holds at least 4 bytes; every stored entry holds at least kMinEntry.
int32_t NumberList::recordOf(const std::string& e) { return int32_t(le32(reinterpret_cast<const uint8_t*>(e.data()))); }

int32_t NumberList::parse(const uint8_t* data, size_t size, uint32_t maxRecord, std::vector<std::string>& entries)
{
    entries.clear();
    if (!data || size < kHeader)
        return kReadError;
    // The count is at offset 4 and the completion flag at 8; save() sets the flag to 1 only after
    // the rest is written.
    const uint32_t count = le32(data + 4);
    if (le32(data + 8) != 1)
        return kReadError; // never completed
    // The count cannot exceed what the file can hold.
    if (count > (size - kHeader) / (4 + kMinEntry))
        return kReadError;
    // Each entry takes at least 9 bytes, so a 122-byte file allows at most 10: the reserve never
    // trusts a count the data cannot back.
    entries.reserve(count);
    size_t off = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - off < 4)
            return kReadError;
        const uint32_t len = le32(data + off);
        off += 4;
        if (len < kMinEntry || len > size - off)
            return kReadError;
        std::string e(reinterpret_cast<const char*>(data + off), len);
        const int32_t rec = recordOf(e);
        // Record 0 and records past the table's count name no record and make the whole file
        // damaged.
        if (rec < 1 || uint32_t(rec) > maxRecord)
            return kReadError;
        entries.push_back(std::move(e));
        off += len;
    }
    return kOk;
}

int32_t NumberList::load(uint32_t maxRecord, uint64_t stamp)
{
    // A list too big for memory is treated as damaged: it is rebuilt.
    try {
        return loadFile(maxRecord, stamp);
    } catch (const std::bad_alloc&) {
        clear();
        return kReadError;
    }
}

int32_t NumberList::loadFile(uint32_t maxRecord, uint64_t stamp)
{
    clear();
    // Everything is reset first, so any failure below leaves an empty list that unsaved() reports
    // as not in its file.
    marked_ = false;
    inFile_ = false;
    stamp_ = stamp;
    fileStamp_ = 0;
    // Three numbers per record, each far shorter than this: a bigger file is
    // damaged and is not read.
    const uint64_t limit = kHeader + (3 * uint64_t(maxRecord) + 16) * (4 + 4 + 256);
    std::vector<uint8_t> img;
    switch (readWholeFile(fileName_, limit, img)) {
    case WholeFile::kCannotOpen:
        return -1;
    case WholeFile::kTooLarge:
        return kReadError;
    case WholeFile::kRead:
        break;
    }
    // Record numbers of another state of the table name other records.
    if (img.size() < kHeader || le32(img.data() + kNdeStampAt) != kStampMark ||
        le64(img.data() + kNdeStampAt + 4) != stamp)
        return kReadError;
    std::vector<std::string> entries;
    int32_t rc = parse(img.data(), img.size(), maxRecord, entries);
    if (rc != kOk)
        return rc;
    fileStamp_ = stamp;
    marked_ = true; // loading is no change to the file
    reserve(entries.size(), maxRecord);
    for (auto& e : entries)
        append(std::move(e));
    // The list now matches its file: stale() stays false until a change sets marked_ or setStamp()
    // changes the stamp.
    marked_ = false;
    inFile_ = true;
    return kOk;
}

int32_t NumberList::save()
{
    std::vector<uint8_t> img(kHeader, 0);
    put32(&img[0], 1);
    put32(&img[4], live_);
    put32(&img[8], 0);
    put32(&img[kNdeStampAt], kStampMark);
    put64(&img[kNdeStampAt + 4], stamp_);
    for (const auto& s : slots_) {
        if (!s.live)
            continue;
        uint8_t len[4];
        put32(len, uint32_t(s.data.size()));
        img.insert(img.end(), len, len + 4);
        img.insert(img.end(), s.data.begin(), s.data.end());
    }
    beforeFileChange();
    // O_TRUNC cuts the old list first; until the flag write below succeeds, parse() refuses the
    // file.
    int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;
    // Complete only once the flag is written last.
    const uint8_t one[4] = {1, 0, 0, 0};
    bool ok = pwriteAll(fd, img.data(), img.size(), 0) && pwriteAll(fd, one, 4, 8);
    ::close(fd);
    if (!ok)
        return kWriteError;
    // Only a whole write makes stale() false: the file now holds this list for stamp_.
    marked_ = false;
    inFile_ = true;
    fileStamp_ = stamp_;
    return kOk;
}

int32_t NumberList::markStale()
{
    // Once marked, later changes leave the file alone until save() clears marked_; a list without
    // a file name has nothing on disk to mark.
    if (marked_ || fileName_.empty())
        return kOk;
    // Only this durable mark can refuse; markChanged() ignores what its plain flag write returns.
    if (putFlagAt8Durably(fileName_, 0) == Mark::kFailed)
        return kWriteError;
    marked_ = true;
    return kOk;
}

void NumberList::markChanged()
{
    // The file on disk no longer matches: clear its completion flag so that a
    // crash before the next save leads to a rebuild, not to stale numbers.
    if (marked_)
        return;
    marked_ = true;
    if (fileName_.empty())
        return;
    putFlagAt8(fileName_, 0);
}

uint64_t NumberList::hashDigits(const char* p, size_t n)
{
    // 64-bit FNV-1a over the digit bytes, then mixed with the length; find() still compares the
    // bytes, since different digits can share a hash.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h ^ n;
}

void NumberList::clear()
{
    // An empty list is no change, so clearing it leaves the file as it is.
    if (live_ > 0)
        markChanged();
    slots_.clear();
    byDigits_.clear();
    recordHead_.clear();
    live_ = 0;
}

void NumberList::reserve(size_t entries, size_t records)
{
    slots_.reserve(entries);
    byDigits_.reserve(entries);
    if (recordHead_.size() < records + 1)
        recordHead_.resize(records + 1, kNone);
}

void NumberList::append(std::string entry)
{
    // An entry without a record number and at least one digit is dropped without marking a change.
    if (entry.size() < kMinEntry)
        return;
    markChanged();
    const uint32_t pos = uint32_t(slots_.size());
    const int32_t rec = recordOf(entry);
    uint32_t recNext = kNone;
    if (rec >= 0) {
        if (size_t(rec) >= recordHead_.size())
            recordHead_.resize(size_t(rec) + 1 + recordHead_.size() / 2, kNone);
        recNext = recordHead_[size_t(rec)];
        // Pushed at the head, so the record chain runs newest first; update() only walks it to
        // kill every entry.
        recordHead_[size_t(rec)] = pos;
    }
    const uint64_t h = hashDigits(entry.data() + 4, entry.size() - 4);
    slots_.push_back({std::move(entry), true, recNext, kNone});
    // The digit chain is extended at its tail so it keeps list order, which find() relies on to
    // give the first entry.
    auto [it, added] = byDigits_.try_emplace(h, Chain{pos, pos});
    if (!added) {
        slots_[it->second.tail].nextSameDigits = pos;
        it->second.tail = pos;
    }
    ++live_;
}

void NumberList::update(int32_t record, const std::vector<std::string>& numbers)
{
    if (record >= 0 && size_t(record) < recordHead_.size() && recordHead_[size_t(record)] != kNone) {
        markChanged();
        for (uint32_t pos = recordHead_[size_t(record)]; pos != kNone; pos = slots_[pos].nextSameRecord) {
            if (slots_[pos].live) {
                slots_[pos].live = false;
                --live_;
            }
        }
        recordHead_[size_t(record)] = kNone;
    }
    for (const auto& n : numbers) {
        // A number with no digits gives no entry; an update with none only removes the record.
        if (n.empty())
            continue;
        std::string e(4, '\0');
        put32(reinterpret_cast<uint8_t*>(e.data()), uint32_t(record));
        e += n;
        append(e);
    }
    // Worked: 1500 slots with 700 live are compacted; 1000 slots never are, however many are dead.
    if (slots_.size() > 1024 && slots_.size() > 2 * size_t(live_))
        compact();
}

void NumberList::compact()
{
    // Slot positions change, so both chains and the record heads are rebuilt by appending each
    // live entry again in list order.
    std::vector<Slot> old;
    old.swap(slots_);
    byDigits_.clear();
    recordHead_.clear();
    live_ = 0;
    const bool wasMarked = marked_;
    marked_ = true; // no file change: the content stays the same
    for (auto& s : old)
        if (s.live)
            append(std::move(s.data));
    marked_ = wasMarked;
}

bool NumberList::find(const std::string& digits, const std::function<bool(int32_t)>& accept) const
{
    if (digits.empty())
        return false;
    if (digits.size() <= kCompareMax) {
        // For up to kCompareMax digits the hash narrows the walk; length and bytes are still
        // compared.
        auto it = byDigits_.find(hashDigits(digits.data(), digits.size()));
        if (it == byDigits_.end())
            return false;
        // The chain runs in list order; accept() only reads records.
        for (uint32_t pos = it->second.head; pos != kNone; pos = slots_[pos].nextSameDigits) {
            const Slot& s = slots_[pos];
            if (s.live && s.data.size() - 4 == digits.size() &&
                std::memcmp(s.data.data() + 4, digits.data(), digits.size()) == 0 && accept(recordOf(s.data)))
                return true;
        }
        return false;
    }
    // Comparison covers at most 99 bytes: longer keys match any entry of the
    // same length that agrees over those.
    const std::string want = digitsOver(digits.data(), digits.size(), kCompareMax);
    for (const auto& s : slots_) {
        if (!s.live || s.data.size() - 4 != digits.size())
            continue;
        // Every live entry is scanned, as no hash covers a comparison cut at 99 bytes.
        if (digitsOver(s.data.data() + 4, s.data.size() - 4, kCompareMax) == want && accept(recordOf(s.data)))
            return true;
    }
    return false;
}

std::vector<std::string> NumberList::entries() const
{
    std::vector<std::string> out;
    // Dead slots are skipped, so the result holds count() entries in list order.
    for (const auto& s : slots_)
        if (s.live)
            out.push_back(s.data);
    return out;
}

} // namespace tabstore
