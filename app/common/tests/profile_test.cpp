// The private-profile module: Win32 semantics for reads and writes, and files
// it must not damage.
#include "profile.h"
#include "testing/asuser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace mirla::profile;

namespace {

// Each test gets its own folder, named by process ID and test name, so parallel runs do not
// collide. The folder is emptied before the test and removed after it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
            ("profile_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "Mirla.ini").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode keeps CR LF and NUL bytes exactly as given, both when writing and when reading
    // back.
    void put(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }
    std::string get()
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    std::string file;
};

TEST_F(ProfileTest, ReadsValuesTrimmedUnquotedAndCaseInsensitive)
{
    // The later "[setup]" section repeats the key with 9, which must never be returned. The bytes
    // 0xC4 and 0xE4 are the two cases of one Windows-1252 letter, used to test case folding.
    put("; comment\r\n[Setup]\r\nCom Port = 2 \r\nPrefix=\"  0 \"\r\nEmpty=\r\nQuoteOnly=\"\r\n"
        "[\xC4nderung]\r\n\xE4pfel=gr\xFCn\r\n[setup]\r\nCom Port=9\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Setup", "Com Port", "2"},
        {"SETUP", "com port", "2"},  // first matching section wins
        {"Setup", "Prefix", "  0 "}, // quotes dropped, inner blanks kept
        {"Setup", "Empty", ""},
        {"Setup", "QuoteOnly", "\""}, // a single quote is no pair
        {"\xE4nderung", "\xC4pfel",
         "gr\xFC"
         "n"}, // Windows-1252 letters fold
        {"Setup", "Missing", "def"},
        {"Nowhere", "Com Port", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getString(file, c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, IntegerReadTakesLeadingNumber)
{
    // Parsing stops at the first non-digit, so "12abc" gives 12 and "abc" gives 0. Blanks and a
    // '+' sign are accepted. 99999999999 keeps only its low 32 bits. An empty value, a missing key
    // or a missing file gives the default.
    put("[S]\nA=12abc\nB=-7\nC=abc\nD=\nE= +3 \nF=99999999999\n");
    EXPECT_EQ(getInt(file, "S", "A", 5), 12);
    EXPECT_EQ(getInt(file, "S", "B", 5), -7);
    EXPECT_EQ(getInt(file, "S", "C", 5), 0);
    EXPECT_EQ(getInt(file, "S", "D", 5), 5); // empty value: default, like the Win32 call
    EXPECT_EQ(getInt(file, "S", "E", 5), 3);
    EXPECT_EQ(getInt(file, "S", "F", 5), static_cast<std::int32_t>(99999999999LL & 0xFFFFFFFF));
    EXPECT_EQ(getInt(file, "S", "Missing", 5), 5);
    EXPECT_EQ(getInt((dir / "none.ini").string(), "S", "A", 5), 5);
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKey)
{
    // A new file, section or key is written with CR LF line ends, and new sections go at the end
    // of the file.
    ASSERT_TRUE(writeString(file, "Setup", "Fenster Left", "120"));
    EXPECT_EQ(get(), "[Setup]\r\nFenster Left=120\r\n");
    ASSERT_TRUE(writeInt(file, "Setup", "ErrorLog", -1));
    ASSERT_TRUE(writeString(file, "Dial", "DialMSN", "1"));
    EXPECT_EQ(get(), "[Setup]\r\nFenster Left=120\r\nErrorLog=-1\r\n[Dial]\r\nDialMSN=1\r\n");
}

TEST_F(ProfileTest, WriteReplacesInPlaceAndKeepsOtherLines)
{
    // The replaced key keeps its own spelling "COM PORT" but loses the blanks around '='. A new
    // key goes after the section's last non-blank line and before the blank line. It ends in CR LF
    // even though the file uses LF.
    put("; keep me\n[Setup]\nCOM PORT = 1\n  odd line\n\n[Main]\nX=1\n");
    ASSERT_TRUE(writeString(file, "setup", "Com Port", "3"));
    ASSERT_TRUE(writeString(file, "Setup", "New", "v"));
    EXPECT_EQ(get(), "; keep me\n[Setup]\nCOM PORT=3\n  odd line\nNew=v\r\n\n[Main]\nX=1\n");
    EXPECT_EQ(getString(file, "Setup", "com port", ""), "3");
}

TEST_F(ProfileTest, ValueCannotAddLines)
{
    // The value is cut at its first line break, so no "[Evil]" section can be injected.
    ASSERT_TRUE(writeString(file, "S", "K", "a\r\n[Evil]\r\nX=1"));
    EXPECT_EQ(getString(file, "S", "K", ""), "a");
    EXPECT_EQ(getString(file, "Evil", "X", "none"), "none");
}

TEST_F(ProfileTest, NamesThatCannotBeReadBackAreRefused)
{
    // Keys that start with '[', contain '=' or are blank are refused, as are sections containing
    // ']', because they could not be read back. The file stays byte for byte the same.
    put("[S]\nA=1\n");
    EXPECT_FALSE(writeString(file, "S", "[K", "1"));
    EXPECT_FALSE(writeString(file, "S", "a=b", "1"));
    EXPECT_FALSE(writeString(file, "S", " ", "1"));
    EXPECT_FALSE(writeString(file, "S]x", "K", "1"));
    EXPECT_EQ(get(), "[S]\nA=1\n");
    ASSERT_TRUE(writeString(file, " S ", " B ", "2")); // blanks around names dropped
    EXPECT_EQ(get(), "[S]\nA=1\nB=2\r\n");
}

TEST_F(ProfileTest, EditorWritesOnceWhatSingleWritesWould)
{
    put("; head\n[Setup]\nA=1\n\n[Other]\nX=1");
    // The Editor only gathers edits until commit(). A refused write returns false and leaves the
    // edits already gathered in place.
    Editor ed(file);
    EXPECT_TRUE(ed.writeString("setup", "a", "2"));
    EXPECT_TRUE(ed.writeString("Setup", "B", "3"));
    EXPECT_TRUE(ed.writeString("New", "K", "v"));
    ed.deleteKey("Other", "x");
    EXPECT_FALSE(ed.writeString("S", "[bad", "1"));
    EXPECT_EQ(get(), "; head\n[Setup]\nA=1\n\n[Other]\nX=1"); // nothing written yet
    ASSERT_TRUE(ed.commit());
    // Deleting "x" also removes "X=1", which had no line end, but keeps the "[Other]" header. The
    // new section is appended after it.
    EXPECT_EQ(get(), "; head\n[Setup]\nA=2\nB=3\r\n\n[Other]\n[New]\r\nK=v\r\n");
    Snapshot snap(file);
    EXPECT_EQ(snap.getString("NEW", "k", ""), "v");
    EXPECT_EQ(snap.getInt("Setup", "B", 0), 3);
    EXPECT_FALSE(snap.hasKey("Other", "X"));

    // The NUL byte marks the content as damaged, so commit fails and the file is left untouched.
    static const char raw[] = "[S]\n\0";
    const std::string damaged(raw, sizeof raw - 1);
    put(damaged);
    Editor bad(file);
    bad.writeString("S", "K", "1");
    EXPECT_FALSE(bad.commit());
    EXPECT_EQ(get(), damaged);
}

TEST_F(ProfileTest, LastLineWithoutLineEndGetsOne)
{
    // A last line without a line end gets CR LF before the new key is appended.
    put("[S]\nA=1");
    ASSERT_TRUE(writeString(file, "S", "B", "2"));
    EXPECT_EQ(get(), "[S]\nA=1\r\nB=2\r\n");
}

TEST_F(ProfileTest, DeleteKeyAndSection)
{
    // Both deletions match names case-insensitively. Deleting a key that is not there still
    // returns true.
    put("[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(deleteKey(file, "A", "X"));
    ASSERT_TRUE(deleteSection(file, "b"));
    EXPECT_EQ(get(), "[A]\ny=2\n");
    EXPECT_TRUE(deleteKey(file, "A", "missing"));
    EXPECT_EQ(keyNames(file, "a"), std::vector<std::string>{"y"});
    EXPECT_EQ(sectionNames(file), std::vector<std::string>{"A"});
}

TEST_F(ProfileTest, DamagedFileIsReadAsEmptyAndNeverWritten)
{
    // "Com Port=4" before the NUL is not read, because the whole file counts as empty and the
    // default 1 comes back.
    static const char raw[] = "[Setup]\nCom Port=4\n\0\x01\x02garbage";
    const std::string binary(raw, sizeof raw - 1);
    put(binary);
    EXPECT_EQ(fileState(file), FileState::Damaged);
    EXPECT_EQ(getInt(file, "Setup", "Com Port", 1), 1);
    EXPECT_FALSE(writeString(file, "Setup", "Com Port", "2"));
    EXPECT_EQ(get(), binary);
}

TEST_F(ProfileTest, OverlongLinesAreRead)
{
    // A 100000-character line is read in full and survives a rewrite of the file.
    const std::string big(100000, 'x');
    put("[S]\nK=" + big + "\n");
    EXPECT_EQ(getString(file, "S", "K", "").size(), big.size());
    ASSERT_TRUE(writeString(file, "S", "J", "1"));
    EXPECT_EQ(getString(file, "S", "K", "").size(), big.size());
}

TEST_F(ProfileTest, FileInAFolderNobodyCanWriteIsNotChanged)
{
    // No one, not even root, can create a file in /proc.
    const std::string before = [] {
        std::ifstream in("/proc/version", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The file must be readable, or a refused write would prove nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(writeString("/proc/version", "S", "K", "1"));
    Editor ed("/proc/version");
    ed.writeString("S", "K", "1");
    EXPECT_FALSE(ed.commit());
}

TEST_F(ProfileTest, UnwritableFolderFailsWithoutDamage)
{
    // The folder is left readable but not writable, and the write runs through runAsUser. An empty
    // result means that could not be done.
    put("[S]\nA=1\n");
    ASSERT_TRUE(mirla::testing::giveToUser(dir.string()) && mirla::testing::giveToUser(file));
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const auto refused = mirla::testing::runAsUser([&] { return !writeString(file, "S", "A", "2"); });
    // Permissions are restored before any assertion can return early, so TearDown can still remove
    // the folder.
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_TRUE(refused.has_value()) << "could not run as an ordinary user";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(get(), "[S]\nA=1\n");
}

// A file its owner made read-only is not rewritten, although the folder would
// allow replacing it: every write refuses and leaves it as it is.
TEST_F(ProfileTest, ReadOnlyFileIsNotRewritten)
{
    // Each write routine and the Editor run against a read-only file whose folder the user owns.
    // Each must refuse and leave content and mode as they were, then succeed once the file is mode
    // 0600.
    const std::string before = "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n";
    const struct {
        const char* what;
        std::function<bool()> write;
    } cases[] = {
        {"writeString", [&] { return writeString(file, "S", "A", "9"); }},
        {"writeText", [&] { return writeText(file, "S", "New", " x "); }},
        {"writeInt", [&] { return writeInt(file, "U", "N", 1); }},
        {"deleteKey", [&] { return deleteKey(file, "S", "B"); }},
        {"deleteSection", [&] { return deleteSection(file, "T"); }},
        {"Editor",
         [&] {
             Editor ed(file);
             ed.writeString("S", "A", "9");
             return ed.commit();
         }},
    };
    ASSERT_TRUE(mirla::testing::giveToUser(dir.string()));
    for (const auto& c : cases) {
        put(before);
        ASSERT_TRUE(mirla::testing::giveToUser(file));
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto wrote = mirla::testing::runAsUser(c.write);
        ASSERT_TRUE(wrote.has_value()) << "could not run as an ordinary user";
        EXPECT_FALSE(*wrote) << c.what;
        EXPECT_EQ(get(), before) << c.what;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
            << c.what;
        // Made writable again, the same write goes through.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        const auto wroteNow = mirla::testing::runAsUser(c.write);
        ASSERT_TRUE(wroteNow.has_value());
        EXPECT_TRUE(*wroteNow) << c.what;
        EXPECT_NE(get(), before) << c.what;
    }
}

// Every text reads back as it was written, also one with blanks at an end or
// with quotation marks of its own.
TEST_F(ProfileTest, TextsReadBackUnchanged)
{
    // Each text must read back unchanged, even though reads trim blanks and drop an enclosing pair
    // of quotation marks. writeText and Editor::writeText both have to encode such texts.
    const char* texts[] = {
        "plain",      "\"/opt/my tools/notify\" \"%N\"",
        "\"quoted\"", "  leading",
        "trailing  ", "\ttab\t",
        "\"",         "\"\"",
        "a \"b\" c",  "",
        " ",
    };
    for (const char* t : texts) {
        ASSERT_TRUE(writeText(file, "S", "K", t)) << t;
        EXPECT_EQ(getString(file, "S", "K", "def"), t) << t;
        Editor ed(file);
        ASSERT_TRUE(ed.writeText("S", "K", t));
        ASSERT_TRUE(ed.commit());
        EXPECT_EQ(getString(file, "S", "K", "def"), t) << t;
    }
    // Texts without a reason for quotation marks are written as they are.
    ASSERT_TRUE(writeText(file, "S", "K", "C:\\Mirla\\ring.wav"));
    EXPECT_NE(get().find("K=C:\\Mirla\\ring.wav\r\n"), std::string::npos);
}

TEST_F(ProfileTest, WriteKeepsPermissions)
{
    // Under umask 027 a new file gets rw-r-----. An existing file keeps its 0600 mode after being
    // rewritten.
    const mode_t old = ::umask(027);
    ASSERT_TRUE(writeString(file, "S", "A", "1"));
    ::umask(old);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    put("[S]\nA=1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeString(file, "S", "A", "2"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
