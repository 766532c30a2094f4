/*
 * Tests the number parsing and clamping helpers, then the ctlNummerText control built from the
 * text box txtAnzeige and the scroll bar VScrollAnzeige. The fixture sets bounds 1 to 9 and value
 * 1 before each test. Typed text is replaced at once by the clamped integer it reads as. The
 * scroll bar rests at 12500: a move one below or one above steps the value and returns the bar to
 * rest. Property bags save and restore the bounds, value, colour and enabled state.
 */
#include "ctlnummertext.h"
#include "numbervalue.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Leading spaces are skipped, then a sign, digits, fraction and exponent are read as far as they
// form a number. "1e" stops before the bare e and gives 1, "3,7" stops at the comma and gives 3,
// and "2d2" accepts d as the exponent mark, giving 200. No number reads as 0, and "1e999"
// overflows to infinity.
TEST(NumberValue, LeadingNumberOfText)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"12", 12},      {"  7 Ringe", 7}, {"abc", 0},  {"", 0},         {"-3", -3},
        {"+4", 4},       {"2.5", 2.5},     {".5", 0.5}, {"1e3", 1000},   {"1e", 1},
        {"1.5E+1x", 15}, {"3,7", 3},       {"-", 0},    {"12abc34", 12}, {"2d2", 200},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(nummertext::LeadingNumber(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(nummertext::LeadingNumber(QStringLiteral("1e999"))));
}

// Rounding sends halves to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2) before clamping.
// The maximum is applied last, so bounds 8 and 3 give 3. Values beyond int32 and infinity end at
// the bound, not in overflow.
TEST(NumberValue, RoundsHalvesToEvenThenClamps)
{
    const struct {
        double value;
        std::int32_t min, max, expected;
    } cases[] = {
        {2.5, 0, 10, 2},       {3.5, 0, 10, 4},
        {-2.5, -10, 10, -2},   {12, 1, 9, 9},
        {0, 1, 9, 1},          {5, 8, 3, 3}, // max wins when bounds cross
        {1e300, 0, 10, 10},    {-1e300, -5, 10, -5},
        {HUGE_VAL, 0, 99, 99}, {9999999999.0, INT32_MIN, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nummertext::ClampRounded(c.value, c.min, c.max), c.expected) << c.value;
}

class NummerTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Bounds are set before the value so SetValue(1) is judged against 1 to 9.
        box.SetMinCount(1);
        box.SetMaxCount(9);
        box.SetValue(1);
    }
    ctlNummerText box;
    QLineEdit* text() { return box.findChild<QLineEdit*>(QStringLiteral("txtAnzeige")); }
    QScrollBar* bar() { return box.findChild<QScrollBar*>(QStringLiteral("VScrollAnzeige")); }
};

TEST_F(NummerTextTest, TypedTextIsCorrectedAtOnce)
{
    const struct {
        const char* typed;
        const char* shown;
        std::int32_t value;
    } cases[] = {
        {"12", "9", 9},
        {"x", "1", 1},
        {"5", "5", 5},
        {"4.5", "4", 4},
        {"7 Ringe", "7", 7},
        {"", "1", 1},
        {"99999999999999", "9", 9},
        {"-3", "1", 1},
    };
    for (const auto& c : cases) {
        // As pasted over the whole text: one change with the full text.
        text()->selectAll();
        text()->insert(QString::fromLatin1(c.typed));
        EXPECT_EQ(text()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(box.Value(), c.value) << c.typed;
    }
}

TEST_F(NummerTextTest, TypingKeyByKeyCorrectsAfterEachKey)
{
    text()->selectAll();
    QTest::keyClicks(text(), QStringLiteral("12"));
    EXPECT_EQ(text()->text(), "9");
    text()->selectAll();
    QTest::keyClicks(text(), QStringLiteral("q"));
    EXPECT_EQ(text()->text(), "1");
    // Deleting the last digit leaves an empty text, which reads as 0.
    box.SetValue(7);
    text()->end(false);
    QTest::keyClick(text(), Qt::Key_Backspace);
    EXPECT_EQ(text()->text(), "1");
}

TEST_F(NummerTextTest, SettingTheShownValueLeavesTextAndRaisesNoChange)
{
    box.SetValue(4);
    ASSERT_EQ(text()->text(), "4");
    QSignalSpy change(&box, &ctlNummerText::Change);
    box.SetValue(4);
    // Setting the value already shown emits no Change and leaves the text alone; a new value emits
    // at least one.
    EXPECT_EQ(change.count(), 0);
    EXPECT_EQ(text()->text(), "4");
    box.SetValue(5);
    EXPECT_GE(change.count(), 1);
    EXPECT_EQ(text()->text(), "5");
}

TEST_F(NummerTextTest, ValueWriteClampsWithMaximumWinning)
{
    box.SetValue(-7);
    EXPECT_EQ(box.Value(), 1);
    box.SetValue(70);
    EXPECT_EQ(box.Value(), 9);
    box.SetMinCount(8);
    box.SetMaxCount(3);
    box.SetValue(5);
    EXPECT_EQ(box.Value(), 3);
}

TEST_F(NummerTextTest, BoundWritesDoNotReclampTheCurrentValue)
{
    box.SetValue(8);
    // Lowering the maximum below the current value does not clamp it. Only the next SetValue does,
    // so 8 stays until it is written back and becomes 5.
    box.SetMaxCount(5);
    EXPECT_EQ(box.Value(), 8);
    EXPECT_EQ(text()->text(), "8");
    box.SetValue(box.Value());
    EXPECT_EQ(box.Value(), 5);
}

TEST_F(NummerTextTest, SpinBarStepsWithinBoundsAndRests)
{
    QScrollBar* b = bar();
    // 12500 is the bar's rest position. 12501 is one step down and 12499 one step up; each step
    // moves the value by one and puts the bar back at rest.
    ASSERT_EQ(b->value(), 12500);
    // Lower arrow at the minimum stays.
    b->setValue(12501);
    EXPECT_EQ(box.Value(), 1);
    EXPECT_EQ(b->value(), 12500);
    // Upper arrow counts up to the maximum and no further.
    for (int i = 0; i < 12; ++i)
        b->setValue(12499);
    EXPECT_EQ(box.Value(), 9);
    EXPECT_EQ(text()->text(), "9");
    EXPECT_EQ(b->value(), 12500);
    b->setValue(12501);
    EXPECT_EQ(box.Value(), 8);
    EXPECT_EQ(text()->text(), "8");
}

TEST_F(NummerTextTest, LayoutKeepsMinimumSizeAndBarAtRightEdge)
{
    box.show();
    box.resize(10, 5);
    // The control keeps at least 33 by 20 however small it is resized.
    EXPECT_GE(box.width(), 33);
    EXPECT_GE(box.height(), 20);
    box.resize(200, 30);
    // At width 200, right() is 199: the bar sits flush at the right edge with full height, and the
    // text box ends before it.
    EXPECT_EQ(bar()->geometry().right(), 199);
    EXPECT_EQ(bar()->height(), 30);
    EXPECT_EQ(text()->height(), 30);
    EXPECT_LT(text()->geometry().right(), bar()->x());
}

TEST_F(NummerTextTest, PropertiesRoundTripAndLoadCorrectsValue)
{
    box.SetBackColor(0xFF);
    box.SetEnabled(true);
    box.SetValue(6);
    ASSERT_TRUE(box.PropertiesChanged());
    const QVariantMap bag = box.SaveProperties();
    // Saving clears the changed flag.
    EXPECT_FALSE(box.PropertiesChanged());

    ctlNummerText other;
    other.LoadProperties(bag);
    EXPECT_EQ(other.MinCount(), 1);
    EXPECT_EQ(other.MaxCount(), 9);
    EXPECT_EQ(other.Value(), 6);
    EXPECT_EQ(other.BackColor(), 0xFF);
    EXPECT_TRUE(other.Enabled());
    EXPECT_EQ(other.TextBox()->text(), "6");

    ctlNummerText defaults;
    // With only Value 42 in the bag, the other properties keep their defaults (maximum 10).
    // Loading still clamps, so the value and text read 10.
    defaults.LoadProperties({{QStringLiteral("Value"), 42}});
    EXPECT_EQ(defaults.MaxCount(), 10);
    EXPECT_EQ(defaults.Value(), 10);
    EXPECT_EQ(defaults.TextBox()->text(), "10");
}

} // namespace
