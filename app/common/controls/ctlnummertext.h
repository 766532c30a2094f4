// A whole-number input box with a spin bar, bounded by MinCount and
// MaxCount. Unlike a stock spin box it takes any typed text and corrects it
// at once: the text's leading number, rounded with halves to even and
// clamped, is written back, so "abc" becomes the smallest allowed value and
// "15" with MaxCount 10 becomes "10".
//
// Inner controls: txtAnzeige (the text box) and VScrollAnzeige (the spin bar,
// resting at 12500). Thread: user-interface thread.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <cstdint>

class QLineEdit;
class QScrollBar;

class ctlNummerText : public QWidget {
    Q_OBJECT
public:
    explicit ctlNummerText(QWidget* parent = nullptr);

    // Raised to MinCount when below it, then lowered to MaxCount when above
    // it; the text box then shows the value unless it already shows exactly
    // that text.
    std::int32_t Value() const { return m_value; }
    void SetValue(std::int32_t value);

    // Only stored: the current value is not clamped again until it changes.
    std::int32_t MinCount() const { return m_minCount; }
    void SetMinCount(std::int32_t v);
    std::int32_t MaxCount() const { return m_maxCount; }
    void SetMaxCount(std::int32_t v);

    // Kept and saved for the embedding window; they do not change the inner
    // controls.
    std::int32_t BackColor() const { return m_backColor; }
    void SetBackColor(std::int32_t v);
    std::int32_t ForeColor() const { return m_foreColor; }
    void SetForeColor(std::int32_t v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    std::int16_t BackStyle() const { return m_backStyle; }
    void SetBackStyle(std::int16_t v);
    std::int16_t BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(std::int16_t v);

    // True once a property was written since the last save.
    bool PropertiesChanged() const { return m_changed; }

    // Properties by their names ("BackColor", "ForeColor", "Enabled",
    // "BackStyle", "BorderStyle", "MinCount", "MaxCount", "Value"); missing
    // ones take their defaults (0, 0, false, 0, 0, 0, 10, 0). Loading sets the
    // text to the value afterwards, which corrects it as typed text would be.
    QVariantMap SaveProperties();
    void LoadProperties(const QVariantMap& bag);

    // Does nothing; kept for callers that refresh every control.
    void Refresh() { }

    QLineEdit* TextBox() const { return m_text; }
    QScrollBar* SpinBar() const { return m_bar; }

signals:
    // After every change of the text, typed or set.
    void Change();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void OnBarChanged(int position);
    void SetTextIfDifferent(const QString& text);
    void Relayout();

    QLineEdit* m_text;
    QScrollBar* m_bar;
    std::int32_t m_value = 0;
    std::int32_t m_minCount = 0;
    std::int32_t m_maxCount = 10;
    std::int32_t m_backColor = 0;
    std::int32_t m_foreColor = 0;
    bool m_enabled = false;
    std::int16_t m_backStyle = 0;
    std::int16_t m_borderStyle = 0;
    bool m_changed = false;
};
