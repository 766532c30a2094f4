// Numbers in tables read and write the same whatever locale the caller set: a
// Qt program takes the C library's locale from the environment, and under a
// German locale the decimal separator is a comma.
#include "support.h"

#include <clocale>
#include <string>

using namespace tabtest;

namespace {

// Switches the process to a locale for one test and back afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name)
    {
        const char* was = std::setlocale(LC_ALL, nullptr);
        previous_ = was ? was : "C";
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace

class TabstoreLocale : public TableTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(TabstoreLocale, NumbersAndTheDateWalkDoNotFollowTheLocale)
{
    LocaleScope locale(GetParam());
    ASSERT_TRUE(locale.ok()) << GetParam() << " is not installed (scripts/deps.sh generates it)";

    const std::string t = file("log.dbf");
    ASSERT_EQ(PDB_Create(t.c_str(), 0, PDB_TYPE_EZG), 0);
    int32_t h = 0;
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);
    for (double dt : {45999.25, 46000.75, 46001.5, 46002.0}) {
        EZG_RECORD r = ezg(dt, int32_t(dt), "1");
        r.TAX = 1.23;
        r.SAVING = 0.45;
        ASSERT_EQ(PDB_PutRecordEZG(h, &r), 0);
    }
    PDB_Close(h);
    ASSERT_EQ(PDB_Open(&h, t.c_str(), PDB_TYPE_EZG), 0);

    // The range 46000.5 .. 46001.6 holds exactly the second and third call.
    ASSERT_EQ(PDB_FindDateEZG(h, 46000.5, 46001.6), 0);
    EZG_RECORD back;
    ASSERT_EQ(PDB_GetRecordEZG(h, &back), 0);
    EXPECT_EQ(back.DT, 46000.75);
    EXPECT_EQ(back.TAX, 1.23);
    EXPECT_EQ(back.SAVING, 0.45);
    EXPECT_EQ(back.INDEX, 3.0);
    ASSERT_EQ(PDB_FindNextDateEZG(h, 46000.5, 46001.6), 0);
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_EZG_DT), 46001.5);
    EXPECT_EQ(PDB_FindNextDateEZG(h, 46000.5, 46001.6), -1);

    // Text into a numeric field, a number into a text field.
    ASSERT_EQ(PDB_GetRecord(h, 3), 0);
    ASSERT_EQ(PDB_PutField(h, PDB_EZG_TAX, "12.50"), 0);
    EXPECT_EQ(PDB_GetDoubleField(h, PDB_EZG_TAX), 12.5);
    EXPECT_EQ(PDB_PutField(h, PDB_EZG_TAX, "12,50"), 125); // a comma is no decimal point in a table
    ASSERT_EQ(PDB_PutDoubleField(h, PDB_EZG_TIME, 3.25), 0);
    char text[32];
    ASSERT_EQ(PDB_GetField(h, PDB_EZG_TIME, text), 8);
    EXPECT_STREQ(text, "3       ");
    PDB_Close(h);

    // The file holds decimal points, as every dBASE reader expects.
    EXPECT_EQ(python(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print(r['DT'], r['TAX'], r['SAVING'])
)",
                     {t}),
              "45999.25 1.23 0.45\n46000.75 1.23 0.45\n46001.5 12.5 0.45\n46002.0 1.23 0.45\n");
}

INSTANTIATE_TEST_SUITE_P(Locales, TabstoreLocale, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param[0] == 'C' ? "C" : "German");
                         });
