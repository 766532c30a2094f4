/*
 * Splits an old text phonebook into items, keeping a read position that only moves forward, so
 * each call to next returns the following item.
 */
#include "oldtext.h"

namespace {
bool isDelimiter(char c) { return c == ',' || c == '\r' || c == '\n'; }
} // namespace

std::optional<QByteArray> OldTextReader::next()
{
    const qsizetype size = data_.size();
    // Only blanks are skipped, never TABs, which separate fields inside an item.
    while (pos_ < size && data_.at(pos_) == ' ')
        ++pos_;
    if (pos_ >= size)
        return std::nullopt;

    QByteArray item;
    qsizetype p = pos_;
    if (data_.at(p) == '"') {
        const qsizetype close = data_.indexOf('"', p + 1);
        if (close < 0) {
            // With no closing quote, the rest of the data is one item and the reader is exhausted.
            pos_ = size;
            return data_.mid(p + 1);
        }
        item = data_.mid(p + 1, close - p - 1);
        p = close + 1;
        // Text after the closing quote up to the delimiter is dropped.
        while (p < size && !isDelimiter(data_.at(p)))
            ++p;
    } else {
        const qsizetype start = p;
        while (p < size && !isDelimiter(data_.at(p)))
            ++p;
        qsizetype end = p;
        while (end > start && data_.at(end - 1) == ' ')
            --end;
        item = data_.mid(start, end - start);
    }
    if (p < size) {
        // CR LF is consumed as one line end, so no empty item follows it.
        if (data_.at(p) == '\r' && p + 1 < size && data_.at(p + 1) == '\n')
            ++p;
        ++p;
    }
    pos_ = p;
    return item;
}
