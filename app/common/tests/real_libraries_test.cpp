// The bindings against the project's real libraries in the program folder
// of this build (the test is built after them).
#include "testutil.h"

#include "common/auxiliary.h"
#include "dirquery.h"

#include <dlfcn.h>

#include <cstring>

using namespace mirla::testing;

namespace {

// Folder of the built program with a trailing slash, so a library name can be appended directly;
// MIRLA_BIN_DIR is a string literal joined to "/" at compile time.
const QString kBin = QStringLiteral(MIRLA_BIN_DIR "/");

class RealLibrariesTest : public ProgramFixture {
protected:
    // True only when a file of that name exists in the program folder; whether it can be loaded is
    // not checked here.
    bool have(const char* name) { return QFile::exists(kBin + QLatin1String(name)); }
};

TEST_F(RealLibrariesTest, LanguageLibraries)
{
    // Both files must exist, or the test stops here instead of failing every string check below
    // with empty texts.
    ASSERT_TRUE(have("mirlang_uk.so") && have("mirlang_de.so")) << "language libraries not built";
    modLanguage::SetLibraryFolder(kBin);
    // Language 9 is set both as current and as the loaded one, so string 90 then reads "English".
    modLanguage::SetCurrentLanguage(9);
    modLanguage::SetLanguage(9);
    EXPECT_EQ(modLanguage::GetLangString(650), QStringLiteral("Setup Mirla"));
    EXPECT_EQ(modLanguage::GetLangString(90), QStringLiteral("English"));
    modLanguage::SetLanguage(7);
    EXPECT_EQ(modLanguage::GetLangString(90), QStringLiteral("Deutsch"));
    // The German first-start text is longer than a text may be: it is cut to
    // 254 characters before the product name goes in for "%p".
    const QString welcome = modLanguage::GetLangString(3000);
    const qsizetype names = welcome.count(QStringLiteral("Mirla"));
    // Each "Mirla" put in for a two-character "%p" adds three characters, so subtracting three per
    // name gives the length before the insertion. With one name, for example, a 257-character text
    // gives 257 - 3 = 254.
    EXPECT_EQ(welcome.size() - names * (qsizetype(std::strlen("Mirla")) - 2), 254);
    // Language 9 is set again so later tests in the same process see English texts.
    modLanguage::SetLanguage(9);
}

TEST_F(RealLibrariesTest, TableStoreErrorNames)
{
    ASSERT_TRUE(have("tabstore.so")) << "tabstore not built";
    modTabstore::SetLibraryFolder(kBin);
    EXPECT_EQ(modTabstore::PDBErrorText(0), QStringLiteral("DBNO_ERROR"));
    EXPECT_EQ(modTabstore::PDBErrorText(104), QStringLiteral("OPEN_ERROR"));
    // A code with no name of its own falls back to "Error: " followed by the number.
    EXPECT_EQ(modTabstore::PDBErrorText(-10), QStringLiteral("Error: -10"));
    modTabstore::Unbind();
}

TEST_F(RealLibrariesTest, DirectoryLookupStandIn)
{
    // RTLD_NOW resolves every symbol at open, so a library with unresolved symbols fails here;
    // RTLD_LOCAL keeps its symbols out of the global scope.
    void* lib = ::dlopen(QFile::encodeName(kBin + "dirquery.so").constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << "dirquery not built: " << ::dlerror();
    // decltype of the functions declared in dirquery.h gives each pointer the header's signature;
    // a name dlsym cannot find gives a null pointer, caught by the assertion below.
    auto exists = reinterpret_cast<decltype(&DIRQUERY_Exists)>(::dlsym(lib, "DIRQUERY_Exists"));
    auto init = reinterpret_cast<decltype(&DIRQUERY_Init)>(::dlsym(lib, "DIRQUERY_Init"));
    auto start = reinterpret_cast<decltype(&DIRQUERY_StartDinfo)>(::dlsym(lib, "DIRQUERY_StartDinfo"));
    auto add = reinterpret_cast<decltype(&DIRQUERY_AddNumber)>(::dlsym(lib, "DIRQUERY_AddNumber"));
    auto get = reinterpret_cast<decltype(&DIRQUERY_GetResult)>(::dlsym(lib, "DIRQUERY_GetResult"));
    auto quit = reinterpret_cast<decltype(&DIRQUERY_Exit)>(::dlsym(lib, "DIRQUERY_Exit"));
    ASSERT_TRUE(exists && init && start && add && get && quit);
    QDir().mkpath(folder + "dinfo");
    // One record per line: the number, then fields each ended by ";", and a CRLF line end.
    writeAll(folder + "dinfo/dirquery.txt", "0891234;NA: Muster;VN: Hans;ORT: M\xfcnchen;\r\n");
    ::unsetenv("MIRLA_DIRQUERY_FILE");
    EXPECT_EQ(exists(), 0);
    EXPECT_EQ(init(4, nullptr), 1);
    EXPECT_EQ(init(2, nullptr), 0);
    start(QFile::encodeName(folder + "dinfo/dinfo32.exe").constData());
    // The blanks around the number are trimmed before lookup, as the first result shows.
    add(" 0891234 ");
    add("0895555");
    char buf[2048];
    ASSERT_EQ(get(buf, sizeof buf), 0);
    // The record comes back without its CRLF.
    EXPECT_EQ(QByteArray(buf), QByteArray("0891234;NA: Muster;VN: Hans;ORT: M\xfcnchen;"));
    ASSERT_EQ(get(buf, sizeof buf), 0);
    // A number with no record comes back as the number and a single ";".
    EXPECT_EQ(QByteArray(buf), QByteArray("0895555;"));
    // 1 once every queued number has been answered.
    EXPECT_EQ(get(buf, sizeof buf), 1);
    char tiny[4];
    add("0891234");
    // A four-byte buffer takes three characters and the terminator; the result is cut, yet the
    // call still returns 0.
    ASSERT_EQ(get(tiny, sizeof tiny), 0);
    EXPECT_EQ(QByteArray(tiny), QByteArray("089"));
    quit();
}

} // namespace
