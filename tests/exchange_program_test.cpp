// The directory-CD owner lookup in the whole program: a recognised
// directory program ([Setup] "DInfoPath" naming a "ktel32.exe" dated after
// 1997-12-20, its "dirquery.txt" beside it), an unknown caller recorded in
// the book "NEW" and renamed by a later tick of the main window's timer.
#include "common/testing/dbftable.h"
#include "programfixture.h"

#include <QProcess>

namespace {

using mirla::testing::DbfTable;

class ExchangeProgram : public mirla::testing::ProgramFixture { };

TEST_F(ExchangeProgram, UnknownCallerIsRenamedByTheDirectoryLookup)
{
    QDir().mkpath(path("cd"));
    {
        std::ofstream(dir + "/cd/ktel32.exe") << "program";
        QProcess touch;
        touch.start(QStringLiteral("touch"),
                    {QStringLiteral("-d"), QStringLiteral("1998-01-10"), path("cd/ktel32.exe")});
        ASSERT_TRUE(touch.waitForFinished(10000));
        std::ofstream(dir + "/cd/dirquery.txt") << "0301234567;NA: Muster;VN: Hans;ORT: Berlin;\r\n";
        std::ofstream(dir + "/Mirla.ini")
            << "[Setup]\r\nErrorLog=1\r\nTransAuto=1\r\nDInfoPath=" << dir << "/cd/ktel32.exe\r\n";
    }
    ASSERT_TRUE(start());
    ASSERT_TRUE(ring());
    EXPECT_EQ(sim.Command("hangup last"), "OK");

    // The entry in NEW is written at once and renamed on a later tick.
    const DbfTable t = tableOnce(
        "Data/PhbNew.dbf",
        [](const DbfTable& table) {
            return !table.records.isEmpty() && table.field(0, "NAME").trimmed() == QStringLiteral("Muster Hans");
        },
        15000);
    ASSERT_EQ(t.records.size(), 1) << t.error.toStdString();
    EXPECT_EQ(t.field(0, "NAME").trimmed(), QStringLiteral("Muster Hans"));
    EXPECT_EQ(t.field(0, "ORT").trimmed(), QStringLiteral("Berlin"));
    EXPECT_EQ(stop(), 0);
}

} // namespace
