// The language binding, with small language libraries of the tests' own.
#include "testutil.h"

#include "testing/fakeservices.h"

#include <QDir>

using namespace mirla::testing;

namespace {

// Records what FillLanguageList puts in, as texts and item data in parallel lists; current is -1
// until an index is selected, and itemData at an index out of range gives 0 through QList::value.
class ListBox : public modLanguage::LanguageList {
public:
    QStringList texts;
    QList<int> data;
    int current = -1;
    void clear() override
    {
        texts.clear();
        data.clear();
        current = -1;
    }
    void addItem(const QString& text, int itemData) override
    {
        texts << text;
        data << itemData;
    }
    int count() const override { return int(texts.size()); }
    int itemData(int index) const override { return data.value(index); }
    void setCurrentIndex(int index) override { current = index; }
};

class LanguageTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A language folder of this test's own: copies of the fixtures and a
        // damaged Finnish library.
        libs = folder + QStringLiteral("libs/");
        // The three fixture libraries are copied beside a Finnish one that is plain text, so
        // loading it fails; SetLibraryFolder then makes exactly these four files what each case
        // sees.
        QDir().mkpath(libs);
        for (const char* name : {"mirlang_uk.so", "mirlang_de.so", "mirlang_nl.so"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(COMMON_FIXTURE_DIR "/lang/") + name, libs + name));
        writeAll(libs + "mirlang_fi.so", "not a library");
        modLanguage::SetLibraryFolder(libs);
    }
    QString libs;
};

TEST_F(LanguageTest, TextsFromTheEnglishLibrary)
{
    // Id 90 is the library's own language name, which the other cases use to tell which library is
    // bound; id 1 has no text and gives an empty string.
    EXPECT_EQ(modLanguage::GetLangString(650), QStringLiteral("Setup Mirla"));
    EXPECT_EQ(modLanguage::GetLangString(3000).size(), 254);
    EXPECT_EQ(modLanguage::GetLangString(1), QString());
    EXPECT_EQ(modLanguage::GetLangString(90), QStringLiteral("English"));
}

TEST_F(LanguageTest, RegistryLanguageSelectsTheLibrary)
{
    struct Case {
        std::uint32_t id;
        const char* name;
    } cases[] = {{7, "Deutsch"}, {19, "Nederlands"}, {13, "English"}, {11, "English"}, {9, "English"}};
    for (const auto& c : cases) {
        // Each Language value is written as a DWORD under LocalMachine and taken up by
        // SettingsLoad: 7 binds Deutsch, 19 Nederlands, and 13, 11 and 9 all end in English, 11
        // being the id whose library is the damaged Finnish one.
        ASSERT_EQ(modRegSet::WriteKeyValue(Zadad30::kRegistryKey, "Language", modRegSet::RegValue{{}, c.id},
                                           modRegSet::REG_DWORD, modRegSet::Root::LocalMachine),
                  0);
        Zadad30::SettingsLoad();
        EXPECT_EQ(modLanguage::GetLangString(90), QString::fromLatin1(c.name)) << c.id;
    }
}

TEST_F(LanguageTest, LanguageListSkipsBrokenLibraries)
{
    modLanguage::SetCurrentLanguage(19);
    ListBox box;
    // ListedLibraries keeps all four names sorted, the broken one too, but only three reach the
    // box; each item's data is its 1-based place in that list: de 1, nl 3, uk 4.
    EXPECT_EQ(modLanguage::FillLanguageList(&box), 0);
    EXPECT_EQ(modLanguage::ListedLibraries(),
              QStringList({"mirlang_de.so", "mirlang_fi.so", "mirlang_nl.so", "mirlang_uk.so"}));
    EXPECT_EQ(box.texts, QStringList({"Deutsch", "Nederlands", "English"}));
    EXPECT_EQ(box.data, QList<int>({1, 3, 4}));
    // The current language is selected again afterwards.
    EXPECT_EQ(modLanguage::GetLangString(90), QStringLiteral("Nederlands"));
    modLanguage::ShowSelectedLanguage(box);
    EXPECT_EQ(box.current, 1);

    // Item data 1 is mirlang_de.so, so language 7 is bound and stored in Settings; 0 and 5 lie
    // outside the listed 1 to 4 and leave 7 in place.
    modLanguage::SelectLanguage(1);
    EXPECT_EQ(modLanguage::CurrentLanguage(), 7);
    EXPECT_EQ(Settings().Language, 7);
    EXPECT_EQ(modLanguage::GetLangString(90), QStringLiteral("Deutsch"));
    modLanguage::SelectLanguage(0);
    modLanguage::SelectLanguage(5);
    EXPECT_EQ(modLanguage::CurrentLanguage(), 7);

    // Language 12 has no library in this folder, so the box falls back to index 0.
    modLanguage::SetCurrentLanguage(12); // not listed: first entry
    modLanguage::ShowSelectedLanguage(box);
    EXPECT_EQ(box.current, 0);
}

TEST_F(LanguageTest, NamesAndIds)
{
    // Ids 13 and 0 share the English library with 9, so the reverse lookup is checked only for the
    // others; it is given upper-case names, and an unknown name gives 9.
    const std::pair<int, const char*> cases[] = {{7, "mirlang_de.so"},  {9, "mirlang_uk.so"},  {11, "mirlang_fi.so"},
                                                 {12, "mirlang_fr.so"}, {16, "mirlang_it.so"}, {19, "mirlang_nl.so"},
                                                 {20, "mirlang_no.so"}, {13, "mirlang_uk.so"}, {0, "mirlang_uk.so"}};
    for (auto [id, name] : cases) {
        EXPECT_EQ(modLanguage::LanguageDllName(id), QString::fromLatin1(name));
        if (id != 13 && id != 0) {
            EXPECT_EQ(modLanguage::LanguageIdFromDll(QString::fromLatin1(name).toUpper()), id);
        }
    }
    EXPECT_EQ(modLanguage::LanguageIdFromDll("other.so"), 9);
}

TEST_F(LanguageTest, HelpFileOfTheCurrentLanguage)
{
    FakeDesktop desktop;
    mirla::ServiceSet set;
    set.desktop = &desktop;
    ScopedServices services(set);
    modLanguage::SetCurrentLanguage(11);
    // With no Finnish help file in the folder the English name is given and showing contents opens
    // nothing; once mirhelp_fi.hlp exists it is named, and ShowHelpContext opens it by its full
    // path through the desktop service.
    EXPECT_EQ(modLanguage::HelpFileName(), QStringLiteral("mirhelp_uk.hlp"));
    modLanguage::ShowHelpContents(nullptr);
    EXPECT_TRUE(desktop.opened.isEmpty()); // no help file: nothing happens
    writeAll(folder + "mirhelp_fi.hlp", "help");
    EXPECT_EQ(modLanguage::HelpFileName(), QStringLiteral("mirhelp_fi.hlp"));
    modLanguage::ShowHelpContext(nullptr, 42);
    EXPECT_EQ(desktop.opened, QStringList({folder + "mirhelp_fi.hlp"}));
}

TEST_F(LanguageTest, WithoutTheEnglishLibrary)
{
    // Without the English library GetLangString quietly gives an empty string, while SetLanguage
    // and FillLanguageList throw LibraryError.
    modLanguage::SetLibraryFolder(folder + "nolibs");
    EXPECT_EQ(modLanguage::GetLangString(650), QString());
    EXPECT_THROW(modLanguage::SetLanguage(7), mirla::LibraryError);
    ListBox box;
    EXPECT_THROW(modLanguage::FillLanguageList(&box), mirla::LibraryError);
}

} // namespace
