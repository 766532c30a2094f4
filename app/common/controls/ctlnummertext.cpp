/*
 * Keeps a bounded 32-bit value, a line edit and a vertical scroll bar in step. Typed text is
 * reduced to a number by the nummertext helpers and written back through SetValue. The scroll bar
 * is reset to its middle after each step, so it acts as an endless up/down spinner. The colour,
 * style and enabled properties are only stored and saved.
 */
#include "ctlnummertext.h"

#include "numbervalue.h"
#include "common/twips.h"

#include <QLineEdit>
#include <QScrollBar>

using mirla::twips::toPixels;

namespace {
// This is the middle of the bar's range of 0 to 25000, so a step either way always moves the bar
// off rest.
constexpr int kBarRest = 12500;
constexpr int kBarWidthTwips = 255;
} // namespace

ctlNummerText::ctlNummerText(QWidget* parent)
    : QWidget(parent), m_text(new QLineEdit(this)), m_bar(new QScrollBar(Qt::Vertical, this))
{
    m_text->setObjectName(QStringLiteral("txtAnzeige"));
    m_bar->setObjectName(QStringLiteral("VScrollAnzeige"));
    m_bar->setRange(0, 2 * kBarRest);
    m_bar->setSingleStep(1);
    m_bar->setPageStep(1);
    m_bar->setValue(kBarRest);
    setMinimumSize(toPixels(500), toPixels(300));
    resize(toPixels(1200), toPixels(300));
    connect(m_text, &QLineEdit::textChanged, this, &ctlNummerText::OnTextChanged);
    connect(m_bar, &QScrollBar::valueChanged, this, &ctlNummerText::OnBarChanged);
    Relayout();
}

void ctlNummerText::SetValue(std::int32_t value)
{
    if (value < m_minCount)
        value = m_minCount;
    if (value > m_maxCount)
        value = m_maxCount;
    m_value = value;
    m_changed = true;
    SetTextIfDifferent(QString::number(m_value));
}

void ctlNummerText::SetTextIfDifferent(const QString& text)
{
    if (m_text->text() != text)
        m_text->setText(text);
}

void ctlNummerText::SetMinCount(std::int32_t v)
{
    m_minCount = v;
    m_changed = true;
}

void ctlNummerText::SetMaxCount(std::int32_t v)
{
    m_maxCount = v;
    m_changed = true;
}

void ctlNummerText::SetBackColor(std::int32_t v)
{
    m_backColor = v;
    m_changed = true;
}

void ctlNummerText::SetForeColor(std::int32_t v)
{
    m_foreColor = v;
    m_changed = true;
}

void ctlNummerText::SetEnabled(bool v)
{
    m_enabled = v;
    m_changed = true;
}

void ctlNummerText::SetBackStyle(std::int16_t v)
{
    m_backStyle = v;
    m_changed = true;
}

void ctlNummerText::SetBorderStyle(std::int16_t v)
{
    m_borderStyle = v;
    m_changed = true;
}

// When the text was corrected, writing it back through SetValue raises textChanged once more, and
// that nested pass finds the text equal and stops. Example with MaxCount 10: "15" sets 10 and the
// box is rewritten to "10". The nested pass keeps it, and Change is emitted twice.
void ctlNummerText::OnTextChanged(const QString& text)
{
    SetValue(nummertext::ClampRounded(nummertext::LeadingNumber(text), m_minCount, m_maxCount));
    emit Change();
}

void ctlNummerText::OnBarChanged(int position)
{
    // A larger position (downward) lowers the value and a smaller one raises it; at a bound the
    // step does nothing.
    if (position > kBarRest && m_value > m_minCount)
        SetValue(m_value - 1);
    else if (position < kBarRest && m_value < m_maxCount)
        SetValue(m_value + 1);
    {
        // Without the blocker, the reset to rest would call this slot again and step a second
        // time.
        const QSignalBlocker block(m_bar);
        m_bar->setValue(kBarRest);
    }
    m_text->setFocus();
    // The text is shown again even when a bound stopped the step.
    SetTextIfDifferent(QString::number(m_value));
}

void ctlNummerText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void ctlNummerText::Relayout()
{
    const int w = width();
    const int h = height();
    const int bar = toPixels(kBarWidthTwips);
    // The text box takes the width less the bar and a 20-twip gap; the bar fills the full height
    // at the right edge.
    m_text->setGeometry(0, 0, qMax(0, w - bar - toPixels(20)), h);
    m_bar->setGeometry(w - bar, 0, bar, h);
}

QVariantMap ctlNummerText::SaveProperties()
{
    QVariantMap bag;
    bag.insert(QStringLiteral("BackColor"), m_backColor);
    bag.insert(QStringLiteral("ForeColor"), m_foreColor);
    bag.insert(QStringLiteral("Enabled"), m_enabled);
    bag.insert(QStringLiteral("BackStyle"), int(m_backStyle));
    bag.insert(QStringLiteral("BorderStyle"), int(m_borderStyle));
    bag.insert(QStringLiteral("MinCount"), m_minCount);
    bag.insert(QStringLiteral("MaxCount"), m_maxCount);
    bag.insert(QStringLiteral("Value"), m_value);
    m_changed = false;
    return bag;
}

void ctlNummerText::LoadProperties(const QVariantMap& bag)
{
    auto i32 = [&bag](const char* name, std::int32_t def) {
        return static_cast<std::int32_t>(bag.value(QLatin1String(name), def).toLongLong());
    };
    m_backColor = i32("BackColor", 0);
    m_foreColor = i32("ForeColor", 0);
    m_enabled = bag.value(QStringLiteral("Enabled"), false).toBool();
    m_backStyle = static_cast<std::int16_t>(i32("BackStyle", 0));
    m_borderStyle = static_cast<std::int16_t>(i32("BorderStyle", 0));
    m_minCount = i32("MinCount", 0);
    m_maxCount = i32("MaxCount", 10);
    m_value = i32("Value", 0);
    const QString text = QString::number(m_value);
    // New text is corrected against the loaded bounds through OnTextChanged, which also emits
    // Change.
    if (m_text->text() != text)
        m_text->setText(text);
    else
        SetValue(m_value); // same text: only make sure the value is within bounds
    m_changed = false;
}
