// The call engine appends records while a window fills a list from the same
// table: each fill must read whole rows, in range, none skipped or doubled.
#include "support.h"

#include <QSet>

#include <atomic>
#include <thread>

namespace mirla::calllog::test {
namespace {

using namespace modEZGDB;

class CallLogThreads : public CallLogTest {
protected:
    void SetUp() override
    {
        CallLogTest::SetUp();
        SEZGDB_Open();
        ASSERT_TRUE(IsOpen());
    }

    // Record i (1-based) as the writer appends it: every slot tells i, so a
    // row read half-written or from another record shows.
    static QString numberOf(int i) { return QStringLiteral("0301%1").arg(i, 5, 10, QLatin1Char('0')); }
    static double startOf(int i) { return day(2026, 12, 14, 8) + i / 86400.0; }

    // Checks one fill against what a table of `count` records appended in
    // order holds at some moment: rows for records 1..k, each whole.
    static void checkFill(const MemoryCallList& list, int most, int fill)
    {
        QSet<std::int32_t> tags;
        for (const CallListRow& row : list.rows) {
            ASSERT_GE(row.tag, 1) << "fill " << fill;
            ASSERT_LE(row.tag, most) << "fill " << fill;
            ASSERT_FALSE(tags.contains(row.tag)) << "record " << row.tag << " doubled in fill " << fill;
            tags.insert(row.tag);
            const int i = row.tag;
            EXPECT_EQ(row.subItem(3).toStdString(), numberOf(i).toStdString()) << "fill " << fill;
            EXPECT_EQ(row.subItem(1).toStdString(), "M" + std::to_string(100 + i % 7)) << "fill " << fill;
            EXPECT_DOUBLE_EQ(row.duration, i / 86400.0) << "fill " << fill;
        }
        for (int i = 1; i <= static_cast<int>(tags.size()); ++i)
            ASSERT_TRUE(tags.contains(i)) << "record " << i << " skipped in fill " << fill;
    }
};

TEST_F(CallLogThreads, ListFillsWhileTheEngineAppendsReadWholeRowsNoneSkippedOrDoubled)
{
    constexpr int kRecords = 400;
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread engine([&] {
        for (int i = 1; i <= kRecords; ++i) {
            EZG_RECORD r;
            std::memset(&r, 0, sizeof r);
            r.ORGINAT = 1 + i % 2;
            const QByteArray number = numberOf(i).toLatin1();
            const QByteArray msn = QByteArray::number(100 + i % 7);
            std::strncpy(r.RUFNUMMER, number.constData(), sizeof r.RUFNUMMER - 1);
            std::strncpy(r.MSN, msn.constData(), sizeof r.MSN - 1);
            r.STATE = 16;
            r.DUR = i;
            r.NEW = 1;
            if (SEZGDBSave_EZG_Eintrag(startOf(i), r) != 0)
                ++refused;
        }
        done = true;
    });

    const double today = day(2026, 12, 14);
    int fills = 0;
    while (!done.load() || fills < 3) {
        MemoryCallList list;
        EZGListFilter filter;
        SEZGDisplayInList(today, today, kListIncoming | kListOutgoing, filter, list);
        ++fills;
        checkFill(list, kRecords, fills);
        if (::testing::Test::HasFailure())
            break;
        const std::int32_t count = RecordCount();
        EXPECT_GE(count, list.rowCount());
        EXPECT_LE(count, kRecords);
    }
    engine.join();

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(RecordCount(), kRecords);
    MemoryCallList all;
    EZGListFilter filter;
    SEZGDisplayInList(today, today, kListIncoming | kListOutgoing, filter, all);
    EXPECT_EQ(all.rowCount(), kRecords);
    checkFill(all, kRecords, fills + 1);
    EXPECT_EQ(readTable().size(), static_cast<std::size_t>(kRecords));
}

} // namespace
} // namespace mirla::calllog::test
