// The program's language front (modLanguage) against the real language
// libraries: it finds them, lists them and switches between them.
#include "lang_test_support.h"

#include "common/language.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace langtest;

namespace {

// A plain list in place of the options dialog's combo box.
class PlainList : public modLanguage::LanguageList {
public:
    struct Item {
        QString text;
        int data;
    };
    void clear() override
    {
        items.clear();
        current = -1;
    }
    void addItem(const QString& text, int itemData) override { items.push_back({text, itemData}); }
    int count() const override { return static_cast<int>(items.size()); }
    int itemData(int index) const override { return items.at(static_cast<std::size_t>(index)).data; }
    void setCurrentIndex(int index) override { current = index; }

    std::vector<Item> items;
    int current = -1;
};

class LanguageFront : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"mirlang_de", "mirlang_nl", "mirlang_uk"})
            folder.copyLibrary(name);
        // A damaged library between them is left out of the list.
        std::ofstream(folder.path() / "mirlang_fi.so") << "damaged";
        modLanguage::SetLibraryFolder(QString::fromStdString(folder.path().string()));
    }
    void TearDown() override
    {
        modLanguage::Unbind();
        modLanguage::SetCurrentLanguage(9);
    }

    TempFolder folder;
};

TEST_F(LanguageFront, ListsTheLibrariesThatLoadAndSelectsTheCurrentOne)
{
    modLanguage::SetCurrentLanguage(19);
    modLanguage::SetLanguage(19);
    PlainList list;
    EXPECT_EQ(modLanguage::FillLanguageList(&list), 0);

    EXPECT_EQ(modLanguage::ListedLibraries(),
              QStringList({"mirlang_de.so", "mirlang_fi.so", "mirlang_nl.so", "mirlang_uk.so"}));
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].text, "Deutsch");
    EXPECT_EQ(list.items[0].data, 1);
    EXPECT_EQ(list.items[1].text, "Nederlands");
    EXPECT_EQ(list.items[1].data, 3);
    EXPECT_EQ(list.items[2].text, "English");
    EXPECT_EQ(list.items[2].data, 4);

    modLanguage::ShowSelectedLanguage(list);
    EXPECT_EQ(list.current, 1);
    // Filling the list leaves the current language in force.
    EXPECT_EQ(modLanguage::GetLangString(90), "Nederlands");
}

TEST_F(LanguageFront, SwitchesLanguageAtRunTime)
{
    struct Case {
        std::int32_t id;
        QString name;
    } cases[] = {
        {7, "Deutsch"},
        {19, "Nederlands"},
        {9, "English"},
        // No library for Finnish that loads, and no language 13 at all: English.
        {11, "English"},
        {13, "English"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        modLanguage::SetLanguage(c.id);
        EXPECT_EQ(modLanguage::GetLangString(90), c.name);
    }

    PlainList list;
    modLanguage::FillLanguageList(&list);
    modLanguage::SelectLanguage(1);
    EXPECT_EQ(modLanguage::CurrentLanguage(), 7);
    EXPECT_EQ(modLanguage::GetLangString(3960), QString::fromUtf8("Es wurden keine Einträge gefunden."));
    EXPECT_EQ(modLanguage::GetLangString(650), "Setup Mirla");
    // The long first-start text is cut to 254 bytes before "%p" becomes the name.
    const QString first = modLanguage::GetLangString(3000);
    EXPECT_TRUE(first.startsWith("Willkommen bei Mirla!"));
    EXPECT_EQ(first.size(), 254 - 2 + 5);
    EXPECT_EQ(modLanguage::GetLangString(3137),
              QString::fromUtf8("Wollen Sie wirklich die Aufnahmen der %d markierten Anrufe löschen?"));

    modLanguage::SelectLanguage(3);
    EXPECT_EQ(modLanguage::CurrentLanguage(), 19);
    EXPECT_EQ(modLanguage::GetLangString(50), "");
    EXPECT_EQ(modLanguage::GetLangString(90), "Nederlands");
}

} // namespace
