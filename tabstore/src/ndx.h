// dBASE III index files (.ndx): a B+-tree of 512-byte nodes over one key
// (a character field's text or a numeric field's value as a double).
//
// While a table is open its keys are held in memory in key order (equal keys
// in record order); the file is written as a fresh, balanced tree when the
// table closes. On the first change after opening, a mark is set in a
// reserved header word and cleared by that final write, so an index left by a
// process that died with unsaved changes is known to be stale and is rebuilt.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbf.h"

namespace tabstore {

struct NdxEntry {
    double num = 0.0;
    std::string str;
    uint32_t rec = 0;
};

struct NdxLess {
    bool numeric = true;
    bool operator()(const NdxEntry& a, const NdxEntry& b) const
    {
        int c = compareKeys(a, b);
        return c != 0 ? c < 0 : a.rec < b.rec;
    }
    int compareKeys(const NdxEntry& a, const NdxEntry& b) const
    {
        if (numeric)
            return a.num < b.num ? -1 : (b.num < a.num ? 1 : 0);
        int c = a.str.compare(b.str); // byte order, as unsigned char
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
};

class NdxIndex {
public:
    using Set = std::set<NdxEntry, NdxLess>;

    NdxIndex(std::string path, std::string expression, bool numeric, uint32_t keyLength, bool unique);
    ~NdxIndex() = default; // writes nothing; see save()

    const std::string& path() const { return path_; }
    bool numeric() const { return numeric_; }
    bool unique() const { return unique_; }
    uint32_t keyLength() const { return keyLength_; }
    size_t size() const { return set_.size(); }
    const Set& entries() const { return set_; }

    // Reads the index file. A missing file gives 104; a damaged or stale one
    // (keys not matching the table's record count, records out of range, the
    // changed mark set) gives 113 or 117. The caller then rebuilds.
    // `stamp` is the table file's (FileState::stamp): an index file written
    // for another state of the table (changed by another program since, or
    // written before indexes kept one) gives 113 as well.
    int32_t load(uint32_t recordCount, uint64_t stamp);
    // The table's stamp that the next save writes; a file holding another
    // one is written by it even when no key changed.
    void setStamp(uint64_t stamp) { stamp_ = stamp; }
    // Replaces every key and writes the file anew.
    int32_t rebuild(std::vector<NdxEntry> entries);
    // Writes the file when keys changed since load or the last save.
    int32_t save();
    bool changed() const { return changed_; }
    // True when the file holds these keys for the stamp set: save() would
    // write nothing.
    bool inFile() const { return !changed_ && !marked_ && fileStamp_ == stamp_; }
    // Marks the file as changed on disk before the table changes, so that
    // a crash from here on leaves an index that is rebuilt, not one that
    // loads and misses the change. Once per open (until the next save);
    // 105 when the file is there and cannot be marked.
    int32_t markStale();
    // Grows with every change of the keys, so callers can tell when what they
    // derived from them is out of date.
    uint64_t version() const { return version_; }

    NdxEntry makeKey(const char* record, const Field& field, uint32_t rec) const;

    // The highest key held (a numeric index's); false when none.
    bool highest(double& num) const
    {
        if (set_.empty())
            return false;
        num = set_.rbegin()->num;
        return true;
    }
    // True when a key equal to `key` exists on a record other than key.rec.
    bool conflicts(const NdxEntry& key) const;
    int32_t insert(const NdxEntry& key); // 118 when unique and the key exists
    void remove(const NdxEntry& key);
    // First entry whose key is not less than key's; false when none.
    bool seek(const NdxEntry& key, NdxEntry& at) const;
    // Entry after `from` (by key, then record); false at the end.
    bool next(const NdxEntry& from, NdxEntry& at) const;
    bool sameKey(const NdxEntry& a, const NdxEntry& b) const { return less_.compareKeys(a, b) == 0; }

    // Parses a whole index file image. Fills `out` in key order.
    static int32_t parse(const uint8_t* data, size_t size, bool numeric, uint32_t keyLength, uint32_t recordCount,
                         bool unique, std::vector<NdxEntry>& out);
    // Builds the file image of a tree over sorted entries.
    static std::vector<uint8_t> build(const std::vector<const NdxEntry*>& sorted, bool numeric, uint32_t keyLength,
                                      bool unique, const std::string& expression);

private:
    int32_t loadFile(uint32_t recordCount, uint64_t stamp);
    void markChanged();

    std::string path_;
    std::string expression_;
    bool numeric_;
    uint32_t keyLength_;
    bool unique_;
    NdxLess less_;
    Set set_;
    bool changed_ = false;
    bool marked_ = false;
    uint64_t version_ = 0;
    uint64_t stamp_ = 0;     // the table's, written by the next save
    uint64_t fileStamp_ = 0; // the one the file holds as loaded or saved
};

} // namespace tabstore
