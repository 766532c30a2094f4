// Items of an old text phonebook.
#include "oldtext.h"

#include <gtest/gtest.h>

#include <QList>

namespace {
// Reads the data through OldTextReader until next() has nothing more and collects the items in
// order.
QList<QByteArray> items(const QByteArray& data)
{
    OldTextReader r(data);
    QList<QByteArray> out;
    while (auto item = r.next())
        out << *item;
    return out;
}
} // namespace

TEST(OldTextReader, Items)
{
    struct Case {
        const char* what;
        QByteArray data;
        QList<QByteArray> expected;
    };
    // An item ends at a comma, a CR or an LF. A quoted item runs to its closing quote, commas and
    // line ends included; whatever follows that quote up to the next comma is dropped. Data made
    // only of blanks gives no item at all, while an empty line between two lines gives an empty
    // one.
    const Case cases[] = {
        {"lines with CR LF", "a\tb\r\nc\r\n", {"a\tb", "c"}},
        {"last line without line end", "a\r\nb", {"a", "b"}},
        {"CR and LF alone end lines", "a\rb\nc", {"a", "b", "c"}},
        {"comma splits", "1\tDoe, John\r\n", {"1\tDoe", "John"}},
        {"quoted item keeps commas, rest to the comma dropped", "\"1\tDoe, John\"xx,2\r\n", {"1\tDoe, John", "2"}},
        {"leading blanks skipped, trailing trimmed, TAB kept", "  a  ,\tb \r\n", {"a", "\tb"}},
        {"unclosed quote runs to the end", "\"a,b\r\nc", {"a,b\r\nc"}},
        {"empty line is an empty item", "a\r\n\r\nb", {"a", "", "b"}},
        {"NUL and binary bytes are text", QByteArray("a\0b\xff\r\n", 6), {QByteArray("a\0b\xff", 4)}},
        {"nothing", "", {}},
        {"blanks only", "   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(items(c.data), c.expected);
    }
}
