// Reading the items of an old text phonebook (one entry per item, fields
// separated by TAB): leading blanks are skipped (never a TAB); an item that
// starts with a double quote runs to the next double quote and then on to the
// next comma or line end, whatever lies between being dropped (no closing
// quote: the item ends at the end of the file); any other item ends at a
// comma or a line end (CR LF, CR or LF) and loses its trailing blanks. Binary
// bytes and NULs are item text like any other.
//
// Pure; any thread.
#pragma once

#include <QByteArray>

#include <optional>

class OldTextReader {
public:
    explicit OldTextReader(QByteArray data) : data_(std::move(data)) { }
    // The next item, or nothing when no item is left.
    std::optional<QByteArray> next();

private:
    QByteArray data_;
    qsizetype pos_ = 0;
};
