#include "ndx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "fileio.h"

namespace tabstore {

namespace {

constexpr size_t kNode = 512;
constexpr uint32_t kMaxDepth = 64;

uint32_t groupLength(uint32_t keyLength) { return 8 + ((keyLength + 3) & ~3u); }
uint32_t keysPerNode(uint32_t keyLength) { return uint32_t((kNode - 8) / groupLength(keyLength)); }

} // namespace

NdxIndex::NdxIndex(std::string path, std::string expression, bool numeric, uint32_t keyLength, bool unique)
    : path_(std::move(path)),
      expression_(std::move(expression)),
      numeric_(numeric),
      keyLength_(numeric ? 8 : std::min<uint32_t>(std::max<uint32_t>(keyLength, 1), 100)),
      unique_(unique),
      less_{numeric},
      set_(less_)
{ }

NdxEntry NdxIndex::makeKey(const char* record, const Field& field, uint32_t rec) const
{
    NdxEntry e;
    e.rec = rec;
    if (numeric_) {
        e.num = parseNumber(record + field.offset, field.length);
    } else {
        e.str.assign(keyLength_, ' ');
        std::memcpy(e.str.data(), record + field.offset, std::min(keyLength_, field.length));
    }
    return e;
}

int32_t NdxIndex::parse(const uint8_t* data, size_t size, bool numeric, uint32_t keyLength, uint32_t recordCount,
                        bool unique, std::vector<NdxEntry>& out)
{
    out.clear();
    if (!data || size < 2 * kNode)
        return kReadError;
    const size_t nodesInFile = size / kNode;
    const uint32_t root = le32(data);
    const uint32_t total = le32(data + 4);
    if (le32(data + 8) != 0)
        return kReadError; // left with unsaved changes
    if (total < 2 || total > nodesInFile || root == 0 || root >= total)
        return kInvalidNodeNo;
    if (le16(data + 12) != keyLength)
        return kReadError;
    if ((le16(data + 16) != 0) != numeric)
        return kReadError;
    const uint32_t group = groupLength(keyLength);
    if (le16(data + 18) != group)
        return kReadError;
    const uint32_t maxKeys = keysPerNode(keyLength);
    const uint32_t declaredKeys = le16(data + 14);
    if (declaredKeys == 0 || declaredKeys > maxKeys)
        return kReadError;

    // Every key of a valid index names a record of the table exactly once per
    // record, so its key count cannot exceed the record count.
    out.reserve(std::min<size_t>(recordCount, size / group));
    std::vector<bool> visited(total, false);
    struct Item {
        uint32_t node;
        uint32_t depth;
    };
    std::vector<Item> stack;
    stack.push_back({root, 0});
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        if (it.node == 0 || it.node >= total)
            return kInvalidNodeNo;
        if (visited[it.node] || it.depth > kMaxDepth)
            return kInvalidNodeLink;
        visited[it.node] = true;
        const uint8_t* node = data + size_t(it.node) * kNode;
        const uint32_t count = le32(node);
        if (count > declaredKeys)
            return kReadError;
        const bool leaf = count > 0 ? le32(node + 4) == 0 : le32(node + 4) == 0;
        if (leaf) {
            if (count == 0 && it.node != root)
                return kReadError;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* g = node + 4 + size_t(i) * group;
                if (le32(g) != 0)
                    return kInvalidNodeLink;
                const uint32_t rec = le32(g + 4);
                if (rec == 0 || rec > recordCount)
                    return kReadError;
                if (out.size() >= recordCount)
                    return kReadError;
                NdxEntry e;
                e.rec = rec;
                if (numeric) {
                    std::memcpy(&e.num, g + 8, sizeof(double));
                    if (!std::isfinite(e.num))
                        return kReadError;
                } else {
                    e.str.assign(reinterpret_cast<const char*>(g + 8), keyLength);
                }
                out.push_back(std::move(e));
            }
        } else {
            // count keys and count + 1 child pointers; children are pushed in
            // reverse so that they come off the stack in key order.
            for (uint32_t i = count + 1; i-- > 0;) {
                const uint32_t child = le32(node + 4 + size_t(i) * group);
                if (child == 0 || child >= total)
                    return kInvalidNodeNo;
                stack.push_back({child, it.depth + 1});
            }
        }
    }
    if (out.size() != recordCount)
        return kReadError; // stale: does not cover the table
    NdxLess less{numeric};
    for (size_t i = 1; i < out.size(); ++i) {
        const int c = less.compareKeys(out[i - 1], out[i]);
        if (c > 0 || (c == 0 && unique))
            return kReadError;
    }
    return kOk;
}

std::vector<uint8_t> NdxIndex::build(const std::vector<const NdxEntry*>& sorted, bool numeric, uint32_t keyLength,
                                     bool unique, const std::string& expression)
{
    const uint32_t group = groupLength(keyLength);
    const uint32_t maxKeys = keysPerNode(keyLength);
    std::vector<uint8_t> img(kNode, 0);
    auto newNode = [&]() {
        // resize(n) zeroes the new bytes as well; the form with a fill value
        // makes GCC 12 at -O3 report a false -Warray-bounds in its copy.
        img.resize(img.size() + kNode);
        return uint32_t(img.size() / kNode - 1);
    };
    auto putKey = [&](uint8_t* g, const NdxEntry& e) {
        if (numeric)
            std::memcpy(g + 8, &e.num, sizeof(double));
        else
            std::memcpy(g + 8, e.str.data(), std::min<size_t>(keyLength, e.str.size()));
    };
    struct Child {
        uint32_t node;
        const NdxEntry* maxKey;
    };
    std::vector<Child> level;
    if (sorted.empty()) {
        level.push_back({newNode(), nullptr});
    }
    for (size_t i = 0; i < sorted.size(); i += maxKeys) {
        const size_t n = std::min<size_t>(maxKeys, sorted.size() - i);
        const uint32_t no = newNode();
        uint8_t* node = img.data() + size_t(no) * kNode;
        put32(node, uint32_t(n));
        for (size_t k = 0; k < n; ++k) {
            uint8_t* g = node + 4 + k * group;
            put32(g + 4, sorted[i + k]->rec);
            putKey(g, *sorted[i + k]);
        }
        level.push_back({no, sorted[i + n - 1]});
    }
    while (level.size() > 1) {
        const size_t fan = maxKeys + 1;
        const size_t groups = (level.size() + fan - 1) / fan;
        std::vector<Child> up;
        size_t pos = 0;
        for (size_t gi = 0; gi < groups; ++gi) {
            // Spread the children evenly so that no node is left with one.
            const size_t n = (level.size() - pos) / (groups - gi);
            const uint32_t no = newNode();
            uint8_t* node = img.data() + size_t(no) * kNode;
            put32(node, uint32_t(n - 1));
            for (size_t k = 0; k < n; ++k) {
                uint8_t* g = node + 4 + k * group;
                put32(g, level[pos + k].node);
                if (k + 1 < n)
                    putKey(g, *level[pos + k].maxKey);
            }
            up.push_back({no, level[pos + n - 1].maxKey});
            pos += n;
        }
        level.swap(up);
    }
    uint8_t* h = img.data();
    put32(h, level.front().node);
    put32(h + 4, uint32_t(img.size() / kNode));
    put32(h + 8, 0);
    put16(h + 12, uint16_t(keyLength));
    put16(h + 14, uint16_t(maxKeys));
    put16(h + 16, numeric ? 1 : 0);
    put16(h + 18, uint16_t(group));
    h[22] = unique ? 1 : 0;
    h[23] = unique ? 1 : 0;
    std::memcpy(h + 24, expression.data(), std::min<size_t>(expression.size(), 200));
    return img;
}

int32_t NdxIndex::load(uint32_t recordCount, uint64_t stamp)
{
    // An index too big for memory is treated as damaged: the rebuild from
    // the table needs less.
    try {
        return loadFile(recordCount, stamp);
    } catch (const std::bad_alloc&) {
        set_.clear();
        return kReadError;
    }
}

int32_t NdxIndex::loadFile(uint32_t recordCount, uint64_t stamp)
{
    ++version_;
    set_.clear();
    changed_ = false;
    marked_ = false;
    stamp_ = stamp;
    fileStamp_ = 0;
    std::vector<uint8_t> img;
    // Every leaf holds at least one key, so a tree over n keys has fewer
    // than 2n + 2 nodes: a larger file is damaged, and not read.
    const uint64_t limit = (2 * uint64_t(recordCount) + 4) * kNode;
    switch (readWholeFile(path_, limit, img)) {
    case WholeFile::kCannotOpen:
        return kOpenError;
    case WholeFile::kTooLarge:
        return kReadError;
    case WholeFile::kRead:
        break;
    }
    // Keys of another state of the table name other records: a table copied
    // over in place with as many records leaves them as they were.
    if (img.size() < kNode || le32(img.data() + kNdxStampAt) != kStampMark ||
        le64(img.data() + kNdxStampAt + 4) != stamp)
        return kReadError;
    std::vector<NdxEntry> entries;
    const int32_t code = parse(img.data(), img.size(), numeric_, keyLength_, recordCount, unique_, entries);
    if (code != kOk)
        return code;
    fileStamp_ = stamp;
    // Entries arrive sorted by key; equal keys are put in record order
    // (as this store writes them already).
    if (!std::is_sorted(entries.begin(), entries.end(), less_))
        std::stable_sort(entries.begin(), entries.end(), less_);
    for (auto& e : entries)
        set_.emplace_hint(set_.end(), std::move(e));
    return kOk;
}

int32_t NdxIndex::rebuild(std::vector<NdxEntry> entries)
{
    ++version_;
    set_.clear();
    std::sort(entries.begin(), entries.end(), less_);
    for (auto& e : entries)
        set_.emplace_hint(set_.end(), std::move(e));
    changed_ = true;
    return save();
}

int32_t NdxIndex::save()
{
    // A file marked before a table write that then failed is written too,
    // which clears its mark.
    if (!changed_ && !marked_ && fileStamp_ == stamp_)
        return kOk;
    std::vector<const NdxEntry*> sorted;
    sorted.reserve(set_.size());
    for (const auto& e : set_)
        sorted.push_back(&e);
    std::vector<uint8_t> img = build(sorted, numeric_, keyLength_, unique_, expression_);
    // The image goes out with the changed mark set; clearing the mark is the
    // last write, so a save cut short leaves an index that is rebuilt.
    put32(img.data() + 8, 1);
    put32(img.data() + kNdxStampAt, kStampMark);
    put64(img.data() + kNdxStampAt + 4, stamp_);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return kOpenError;
    bool ok = pwriteAll(fd, img.data(), img.size(), 0) && ::ftruncate(fd, off_t(img.size())) == 0;
    const uint8_t zero[4] = {0, 0, 0, 0};
    ok = ok && pwriteAll(fd, zero, 4, 8);
    ::close(fd);
    if (!ok)
        return kWriteError;
    changed_ = false;
    marked_ = false;
    fileStamp_ = stamp_;
    return kOk;
}

int32_t NdxIndex::markStale()
{
    if (marked_)
        return kOk;
    if (putFlagAt8Durably(path_, 1) == Mark::kFailed)
        return kWriteError;
    marked_ = true;
    return kOk;
}

void NdxIndex::markChanged()
{
    ++version_;
    changed_ = true;
    if (marked_)
        return;
    marked_ = true;
    putFlagAt8(path_, 1);
}

bool NdxIndex::conflicts(const NdxEntry& key) const
{
    // Appends mostly bring a key above every other one.
    if (set_.empty() || less_.compareKeys(*set_.rbegin(), key) < 0)
        return false;
    NdxEntry probe = key;
    probe.rec = 0;
    for (auto it = set_.lower_bound(probe); it != set_.end() && sameKey(*it, key); ++it)
        if (it->rec != key.rec)
            return true;
    return false;
}

int32_t NdxIndex::insert(const NdxEntry& key)
{
    if (unique_ && conflicts(key))
        return kKeyNotUnique;
    markChanged();
    set_.insert(set_.empty() || less_(*set_.rbegin(), key) ? set_.end() : set_.upper_bound(key), key);
    return kOk;
}

void NdxIndex::remove(const NdxEntry& key)
{
    auto it = set_.find(key);
    if (it == set_.end())
        return;
    markChanged();
    set_.erase(it);
}

bool NdxIndex::seek(const NdxEntry& key, NdxEntry& at) const
{
    NdxEntry probe = key;
    probe.rec = 0;
    auto it = set_.lower_bound(probe);
    if (it == set_.end())
        return false;
    at = *it;
    return true;
}

bool NdxIndex::next(const NdxEntry& from, NdxEntry& at) const
{
    auto it = set_.upper_bound(from);
    if (it == set_.end())
        return false;
    at = *it;
    return true;
}

} // namespace tabstore
