// The stored widths of a list's columns: the program's fitted again at each
// opening, the user's kept, an earlier build's never made narrower and kept.
#include "widgets/storedwidths.h"

#include "common/inifile.h"
#include "common/twips.h"

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using mirla::columns::Column;
using mirla::columns::StoredWidths;

int argc = 1;
char arg0[] = "storedwidths_test";
char* argv[] = {arg0, nullptr};

class StoredWidthsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Mirla.ini"));
    }
    // A list of two columns as a window opens it: a short title, and a
    // column that needs 200 pixels for what it can hold.
    std::unique_ptr<QTreeWidget> open(const QString& secondTitle = QStringLiteral("Number"))
    {
        auto list = std::make_unique<QTreeWidget>();
        list->setColumnCount(3);
        list->setHeaderLabels({QStringLiteral("Name"), secondTitle, QStringLiteral("Rest")});
        list->header()->setStretchLastSection(false);
        list->resize(600, 200);
        list->show();
        StoredWidths* widths = mirla::columns::WidthsOf(list.get(), file, QStringLiteral("L"));
        widths->setColumns({{QStringLiteral("W_1"), 900, {}},
                            {QStringLiteral("W_2"), 900, [] { return 200; }},
                            {QStringLiteral("W_3"), 900, {}}});
        widths->load();
        return list;
    }
    void store(const char* key, std::optional<int> value)
    {
        if (value)
            mirla::ini::writeInt(file, QStringLiteral("L"), QLatin1String(key), *value);
    }
    QString stored(const char* key) const
    {
        return mirla::ini::readString(file, QStringLiteral("L"), QLatin1String(key), QStringLiteral("-"));
    }

    QTemporaryDir dir;
    QString file;
};

// The second column at its opening and as its closing stores it, by what
// was stored before.
TEST_F(StoredWidthsTest, TheProgramsWidthsAreFittedAgainAndTheUsersKept)
{
    const int fit = 200;
    const QString fitTwips = QString::number(mirla::twips::fromPixels(fit));
    struct Case {
        const char* what;
        std::optional<int> width, fitted; // twips as stored
        int opens;                        // pixels
        QString width_after, fitted_after;
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, fit, fitTwips, fitTwips},
        {"the program's, narrower (another language)", 600, 600, fit, fitTwips, fitTwips},
        {"the program's, wider (another language)", 6000, 6000, fit, fitTwips, fitTwips},
        {"the user's, narrow", 600, 3000, 40, QStringLiteral("600"), QStringLiteral("3000")},
        {"the user's, wide", 6000, 3000, 400, QStringLiteral("6000"), QStringLiteral("3000")},
        {"an earlier build's, narrower", 600, {}, fit, fitTwips, fitTwips},
        {"an earlier build's, wider", 6000, {}, 400, QStringLiteral("6000"), fitTwips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        store("W_2", c.width);
        store("W_2_Fit", c.fitted);
        auto list = open();
        EXPECT_EQ(list->columnWidth(1), c.opens);
        // Fitted again while open (the language switched): the user's stays.
        mirla::columns::MadeWidthsOf(list.get())->fit();
        EXPECT_EQ(list->columnWidth(1), c.opens);
        ASSERT_TRUE(mirla::columns::MadeWidthsOf(list.get())->save());
        EXPECT_EQ(stored("W_2"), c.width_after);
        EXPECT_EQ(stored("W_2_Fit"), c.fitted_after);
        list.reset();
        EXPECT_EQ(open()->columnWidth(1), c.opens) << "at the next opening";
    }
}

// A column the user drags keeps its width at the next opening, in another
// language too; the others follow the new titles.
TEST_F(StoredWidthsTest, AWidthTheUserDraggedIsKeptAcrossOpeningsAndLanguages)
{
    auto list = open();
    QHeaderView* header = list->header();
    const int before = list->columnWidth(0);
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QWidget* grip = header->viewport();
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(edge, y));
    for (int dx = 5; dx <= 40; dx += 5)
        QTest::mouseMove(grip, QPoint(edge + dx, y));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(edge + 40, y));
    const int dragged = list->columnWidth(0);
    ASSERT_GT(dragged, before);
    EXPECT_TRUE(mirla::columns::MadeWidthsOf(list.get())->usersWidth(0));
    EXPECT_FALSE(mirla::columns::MadeWidthsOf(list.get())->usersWidth(1));
    ASSERT_TRUE(mirla::columns::MadeWidthsOf(list.get())->save());
    list.reset();

    const QString longTitle = QStringLiteral("A title far longer than two hundred pixels of a list's header");
    auto again = open(longTitle);
    EXPECT_EQ(again->columnWidth(0), dragged);
    EXPECT_GT(again->columnWidth(1), 200);
    EXPECT_GE(again->columnWidth(1), again->header()->sectionSizeHint(1));

    // The language changes while the list is open: only the program's width
    // follows the title.
    again->setHeaderLabels({QStringLiteral("N"), QStringLiteral("No."), QStringLiteral("R")});
    mirla::columns::MadeWidthsOf(again.get())->fit();
    EXPECT_EQ(again->columnWidth(0), dragged);
    EXPECT_EQ(again->columnWidth(1), 200);
}

// Rows that come after the opening widen the program's columns, never the
// user's, and a fill with shorter rows leaves them as they are.
TEST_F(StoredWidthsTest, RowsWidenTheProgramsColumnsOnly)
{
    store("W_1", 600);
    store("W_1_Fit", 3000);
    auto list = open();
    const QString longText = QStringLiteral("A description of this entry that needs far more room than its column");
    new QTreeWidgetItem(list.get(), {longText, QStringLiteral("0301234567"), longText});
    StoredWidths* widths = mirla::columns::MadeWidthsOf(list.get());
    widths->grow();
    EXPECT_EQ(list->columnWidth(0), 40);
    const int grown = list->columnWidth(2);
    EXPECT_GE(grown, static_cast<const QAbstractItemView*>(list.get())->sizeHintForColumn(2));
    list->clear();
    new QTreeWidgetItem(list.get(), {QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y")});
    widths->grow();
    EXPECT_EQ(list->columnWidth(2), grown);
}

} // namespace
