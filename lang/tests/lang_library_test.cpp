// The three exports of the language libraries, loaded as the program loads
// them: dlopen from one folder, RTLD_LOCAL, the English library in front.
#include "lang_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>

using namespace langtest;

namespace {

// A program folder holding the three language libraries.
class LanguageFolder : public ::testing::Test {
protected:
    // Each test gets a fresh folder with the three libraries, so that folder is the one
    // GetLanguages lists and SetLanguageDLL loads from.
    void SetUp() override
    {
        for (const char* name : {"mirlang_de", "mirlang_nl", "mirlang_uk"})
            folder.copyLibrary(name);
    }

    fs::path file(const std::string& name) const { return folder.path() / name; }

    TempFolder folder;
};

TEST_F(LanguageFolder, EnglishLibraryForwardsToTheChosenLanguage)
{
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();
    EXPECT_EQ(uk.text(90), "English");

    EXPECT_EQ(uk.set("mirlang_nl.so"), 0);
    EXPECT_TRUE(isLoaded(file("mirlang_nl.so")));
    EXPECT_EQ(uk.text(90), "Nederlands");
    // A gap of the Dutch table stays a gap: nothing comes from the English one.
    char buffer[16];
    // Filling the buffer with 'x' first proves that the NUL is really written for a missing id.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(uk.getResString(50, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '\0');

    // Every call starts afresh: the Dutch library is let go, the German one serves.
    EXPECT_EQ(uk.set("mirlang_de.so"), 0);
    // SetLanguageDLL frees the previous library before loading the next, so the Dutch one is
    // unloaded here.
    EXPECT_FALSE(isLoaded(file("mirlang_nl.so")));
    EXPECT_EQ(uk.text(90), "Deutsch");
    EXPECT_FALSE(uk.text(50).empty());
}

TEST_F(LanguageFolder, DutchGapStaysAGapWhateverLibraryIsBound)
{
    for (const char* bound : {"mirlang_de.so", "mirlang_uk.so"}) {
        SCOPED_TRACE(bound);
        Library lib(file(bound));
        ASSERT_TRUE(lib.ok()) << lib.error();
        // The German table must have text 50, so the empty result below can only come from the
        // forwarding to Dutch.
        ASSERT_FALSE(std::string(bound) == "mirlang_de.so" && lib.text(50).empty());
        ASSERT_EQ(lib.set("mirlang_nl.so"), 0);
        EXPECT_EQ(lib.text(50), "");
        EXPECT_EQ(lib.text(3020), "");
        EXPECT_EQ(lib.text(90), "Nederlands");
    }
}

TEST_F(LanguageFolder, OwnNameInAnyCaseMeansOwnTable)
{
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();
    for (const char* name : {"mirlang_uk.so", "MIRLANG_UK.SO", "Mirlang_Uk.So"}) {
        SCOPED_TRACE(name);
        // Each round starts from forwarding, so it shows that the own name both returns 1 and ends
        // the forwarding.
        ASSERT_EQ(uk.set("mirlang_nl.so"), 0);
        EXPECT_EQ(uk.set(name), 1);
        EXPECT_FALSE(isLoaded(file("mirlang_nl.so")));
        EXPECT_EQ(uk.text(90), "English");
    }
}

TEST_F(LanguageFolder, RefusedNamesLeaveTheOwnTable)
{
    // A library that loads but has no text function.
    fs::copy_file(LANG_FIXTURE_NOTEXT, file("mirlang_zz.so"));
    fs::create_directory(file("sub"));
    folder.copyLibrary("mirlang_nl", "sub/mirlang_nl.so");
    std::ofstream(file("mirlang_xx.so")) << "not a library";
    const std::string absolute = file("mirlang_nl.so").string();

    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();
    struct Case {
        const char* what;
        const char* name;
    } cases[] = {
        {"no such file", "mirlang_fi.so"},
        {"not a shared library", "mirlang_xx.so"},
        {"no GetResString", "mirlang_zz.so"},
        {"parent folder", "../mirlang_nl.so"},
        {"sub folder", "sub/mirlang_nl.so"},
        {"absolute path", absolute.c_str()},
        {"backslash", "sub\\mirlang_nl.so"},
        {"empty name", ""},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from forwarding to Dutch, so it checks that a refused name also frees
        // the library chosen before.
        ASSERT_EQ(uk.set("mirlang_nl.so"), 0); // a failed call must also end forwarding
        EXPECT_EQ(uk.set(c.name), -1);
        EXPECT_EQ(uk.text(90), "English");
        EXPECT_FALSE(isLoaded(file("mirlang_nl.so")));
        // A library loaded without GetResString is closed again at once, so it must not stay
        // loaded.
        EXPECT_FALSE(isLoaded(file("mirlang_zz.so")));
        EXPECT_FALSE(isLoaded(file("sub/mirlang_nl.so")));
    }
}

TEST_F(LanguageFolder, AnotherNameForItselfDoesNotForwardToItself)
{
    // The link resolves to the library already loaded, so its GetResString is the library's own,
    // and SetLanguageDLL returns 1 instead of forwarding to itself.
    fs::create_symlink("mirlang_uk.so", file("mirlang_en.so"));
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();
    EXPECT_EQ(uk.set("mirlang_en.so"), 1);
    EXPECT_EQ(uk.text(90), "English");
}

TEST_F(LanguageFolder, LibrariesLoadedSideBySideKeepTheirOwnTables)
{
    // The German library goes in first and with its symbols in the global
    // scope, the worst case for a library that would bind to another's symbols.
    void* global = dlopen(file("mirlang_de.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(global, nullptr) << dlerror();
    {
        Library uk(file("mirlang_uk.so"));
        // The Dutch library comes from the build folder, so a name it is given resolves there, not
        // in the test folder.
        Library nl(builtLibrary("mirlang_nl"));
        ASSERT_TRUE(uk.ok()) << uk.error();
        ASSERT_TRUE(nl.ok()) << nl.error();
        EXPECT_EQ(uk.text(90), "English");
        EXPECT_EQ(nl.text(90), "Nederlands");

        // The copy in the private folder is another library than the built one.
        ASSERT_EQ(uk.set("mirlang_nl.so"), 0);
        EXPECT_EQ(uk.text(90), "Nederlands");
        EXPECT_EQ(nl.set("mirlang_uk.so"), 0);
        EXPECT_EQ(nl.text(90), "English");
        // Rebinding the Dutch library does not change what the English one forwards to: each
        // loaded library keeps its own state.
        EXPECT_EQ(uk.text(90), "Nederlands");
    }
    // Closed only after the scope ends, so the other libraries are released while the German one
    // is still loaded.
    dlclose(global);
}

TEST_F(LanguageFolder, LongTextIsCutToTheBuffer)
{
    Library de(file("mirlang_de.so"));
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(de.ok()) << de.error();
    ASSERT_TRUE(uk.ok()) << uk.error();
    ASSERT_EQ(uk.set("mirlang_de.so"), 0);

    const std::string full = de.text(3000, 1000);
    // The length is taken with a 1000-byte buffer, so the full 368 bytes fit.
    ASSERT_EQ(full.size(), 368u); // the first-start text, longer than the program's 255 bytes
    struct Case {
        int size;
        std::size_t expected;
    } cases[] = {
        {255, 254}, {369, 368}, {368, 367}, {2, 1}, {1, 0},
    };
    // Each case is checked directly on the German library and again through the English one while
    // it forwards, so forwarding must cut the text in the same way.
    for (const Library* lib : {&de, &uk}) {
        for (const Case& c : cases) {
            // Count = min(length, size - 1): size 255 gives 254 bytes, 369 the whole 368, 368
            // gives 367, 2 gives 1, and 1 only the NUL.
            SCOPED_TRACE(c.size);
            // The eight extra '#' bytes past size show that nothing is written beyond the buffer
            // given.
            std::string buffer(static_cast<std::size_t>(c.size) + 8, '#');
            const int n = lib->getResString(3000, buffer.data(), c.size);
            EXPECT_EQ(n, static_cast<int>(c.expected));
            EXPECT_EQ(buffer.substr(0, c.expected), full.substr(0, c.expected));
            EXPECT_EQ(buffer[c.expected], '\0');
            // Nothing past the buffer.
            EXPECT_EQ(buffer.substr(static_cast<std::size_t>(c.size)), std::string(8, '#'));
        }
    }
}

TEST_F(LanguageFolder, NoBufferOrNoRoomWritesNothing)
{
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();
    for (int forwarded = 0; forwarded < 2; ++forwarded) {
        SCOPED_TRACE(forwarded ? "forwarding to Dutch" : "own table");
        if (forwarded) {
            ASSERT_EQ(uk.set("mirlang_nl.so"), 0);
        }
        // A size of 0 or less returns before any forwarding, so both the own table and the Dutch
        // one must leave the buffer untouched.
        for (int size : {0, -1, -255}) {
            char buffer[4] = {'#', '#', '#', '#'};
            EXPECT_EQ(uk.getResString(90, buffer, size), 0);
            EXPECT_EQ(std::string(buffer, 4), "####");
            EXPECT_EQ(uk.getLanguages(buffer, size), 0);
            EXPECT_EQ(std::string(buffer, 4), "####");
        }
        EXPECT_EQ(uk.getResString(90, nullptr, 255), 0);
        EXPECT_EQ(uk.getLanguages(nullptr, 255), 0);
    }
}

TEST_F(LanguageFolder, ListsLanguageLibrariesSorted)
{
    // Other files beside them are not listed.
    std::ofstream(file("readme.txt")) << "x";
    // The name must match the whole pattern "mirlang_*.so", so a trailing ".old", a leading "x" or
    // a ".dll" ending leaves the file out.
    std::ofstream(file("mirlang_de.so.old")) << "x";
    std::ofstream(file("xmirlang_fr.so")) << "x";
    std::ofstream(file("mirlang_de.dll")) << "x";
    Library uk(file("mirlang_uk.so"));
    ASSERT_TRUE(uk.ok()) << uk.error();

    // Each name is 13 bytes plus "\", so all three take 42 bytes. Size 43 leaves room for 42 and
    // lists all three; size 42 lists two; size 15 lists one; size 14 lists none.
    const std::string all = "mirlang_de.so\\mirlang_nl.so\\mirlang_uk.so\\";
    struct Case {
        int size;
        int count;
        std::string listed;
    } cases[] = {
        {1024, 3, all},
        {static_cast<int>(all.size()) + 1, 3, all},
        {static_cast<int>(all.size()), 2, "mirlang_de.so\\mirlang_nl.so\\"},
        {15, 1, "mirlang_de.so\\"},
        {14, 0, ""},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string buffer(static_cast<std::size_t>(c.size) + 8, '#');
        EXPECT_EQ(uk.getLanguages(buffer.data(), c.size), c.count);
        // The listing, then NULs up to the size given, then nothing touched.
        EXPECT_EQ(buffer.substr(0, c.listed.size()), c.listed);
        // Every byte between the listing and size is NUL, because the whole buffer is cleared
        // before the names are written.
        EXPECT_EQ(buffer.substr(c.listed.size(), c.size - c.listed.size()),
                  std::string(c.size - c.listed.size(), '\0'));
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(c.size)), std::string(8, '#'));
    }
}

TEST(LanguageLibraryAlone, FolderWithoutLanguageLibrariesListsNothing)
{
    TempFolder folder;
    // Renamed to english.so in a folder holding no "mirlang_*.so" file.
    const fs::path file = folder.copyLibrary("mirlang_uk", "english.so");
    Library uk(file);
    ASSERT_TRUE(uk.ok()) << uk.error();

    std::string buffer(64, '#');
    EXPECT_EQ(uk.getLanguages(buffer.data(), 64), 0);
    EXPECT_EQ(buffer, std::string(64, '\0'));

    // Nothing named mirlang_nl.so is in this folder, so the load fails; the own file name in
    // capitals still matches case-insensitively.
    EXPECT_EQ(uk.set("mirlang_nl.so"), -1);
    EXPECT_EQ(uk.set("ENGLISH.SO"), 1);
    EXPECT_EQ(uk.text(90), "English");
}

TEST(LanguageLibraryAlone, OnlyTheThreeFunctionsAreExported)
{
    for (const char* name : {"mirlang_de", "mirlang_nl", "mirlang_uk"}) {
        SCOPED_TRACE(name);
        void* h = dlopen(builtLibrary(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        EXPECT_NE(dlsym(h, "GetResString"), nullptr);
        EXPECT_NE(dlsym(h, "GetLanguages"), nullptr);
        EXPECT_NE(dlsym(h, "SetLanguageDLL"), nullptr);
        // The table and the C++ helpers stay inside.
        EXPECT_EQ(dlsym(h, "_ZN7mirlang10kTextTableE"), nullptr);
        EXPECT_EQ(dlsym(h, "_ZN7mirlang10kTextCountE"), nullptr);
        dlclose(h);
    }
}

} // namespace
