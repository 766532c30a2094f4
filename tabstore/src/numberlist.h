// The number list of a phonebook of type 4: every telephone number of the
// table reduced to its digits, each with the physical record number holding
// it, in insertion order. Lookups give the first entry in list order, so the
// list keeps that order; a map from digits to list positions answers a
// lookup without walking the list.
//
// File (little-endian uint32s): 1, entry count, completion flag (1 once the
// file is complete), 20 reserved bytes, then per entry its length and that
// many bytes: the int32 record number followed by the digits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tabstore {

class NumberList {
public:
    NumberList() = default;
    virtual ~NumberList() = default;

    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& fileName() const { return fileName_; }

    // Replaces the list by the file's content. 0; -1 the file cannot be
    // opened; 113 incomplete, damaged, or naming records beyond maxRecord.
    // `stamp` as for NdxIndex::load: a list written for another state of
    // the table gives 113.
    int32_t load(uint32_t maxRecord, uint64_t stamp);
    // The table's stamp that the next save writes.
    void setStamp(uint64_t stamp) { stamp_ = stamp; }
    // True when the file does not hold this list for the stamp set.
    bool stale() const { return unsaved() || fileStamp_ != stamp_; }
    // Writes the whole list: 0; -1 cannot create; 105 write failed.
    int32_t save();
    // Clears the file's completion flag on disk before the table changes, so
    // that a crash from here on leaves a list that is rebuilt. Once per open
    // (until the next save); 105 when the file is there and cannot be marked.
    int32_t markStale();
    // True when the file does not hold this list (changed, or never loaded).
    bool unsaved() const { return marked_ || !inFile_; }
    // Parses a file image (also used by load).
    static int32_t parse(const uint8_t* data, size_t size, uint32_t maxRecord, std::vector<std::string>& entries);

    void clear();
    void reserve(size_t entries, size_t records);
    // Removes every entry of the record, then appends one entry for each of
    // the numbers that holds a digit, in the order given.
    void update(int32_t record, const std::vector<std::string>& numbers);
    void append(std::string entry); // raw entry bytes (record + digits)

    // Calls accept(record) for each entry whose digits equal `digits`, in list
    // order, until it returns true. Returns true when accepted.
    bool find(const std::string& digits, const std::function<bool(int32_t)>& accept) const;

    uint32_t count() const { return live_; }
    // Entries in list order (for tests and the file).
    std::vector<std::string> entries() const;

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    int32_t loadFile(uint32_t maxRecord, uint64_t stamp);
    void markChanged();
    void compact();
    static int32_t recordOf(const std::string& e);
    static uint64_t hashDigits(const char* p, size_t n);

    // Entries in list order; removed ones stay as holes until the next
    // compaction. Entries of one record and entries with the same digits
    // (by hash) are chained, so neither removal nor lookup walks the list.
    struct Slot {
        std::string data;
        bool live;
        uint32_t nextSameRecord;
        uint32_t nextSameDigits;
    };
    struct Chain {
        uint32_t head;
        uint32_t tail;
    };
    std::vector<Slot> slots_;
    uint32_t live_ = 0;
    std::unordered_map<uint64_t, Chain> byDigits_;
    std::vector<uint32_t> recordHead_; // by record number
    std::string fileName_;
    bool marked_ = false;
    bool inFile_ = false;
    uint64_t stamp_ = 0;
    uint64_t fileStamp_ = 0;
};

// Removes every character other than '0'..'9'.
std::string keepDigits(const char* text, size_t maxLen);

} // namespace tabstore
