/*
 * Implements the program's message box with absolute geometry in twips. Build picks the buttons
 * for a PromptButtons set, adds the optional icon and the scrollable message label, and lays
 * everything out once. SetMessage and AddNotice change the text and call Relayout, which works out
 * the label height, the button row and the fixed dialog size again. Every answer button and reject
 * end in Answer, which stores the result and closes the dialog with it as the exec result.
 */
#include "mboxfrm.h"

#include "common/twips.h"
#include "widgets/windowhelpers.h"

#include "common/language.h"
#include "common/settings.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

using mirla::PromptButtons;
using mirla::PromptIcon;
using mirla::PromptResult;
using mirla::twips::toPixels;

namespace {

constexpr int kWidthTwips = 5415;
constexpr int kLabelLeftTwips = 45;
constexpr int kLabelWidthTwips = 5325;
constexpr int kButtonWidthTwips = 1065;
constexpr int kButtonHeightTwips = 390;
constexpr int kGapTwips = 120;

// Describes one answer button: its result, its object name and the standard button whose desktop
// wording it borrows.
struct ButtonDef {
    PromptResult result;
    const char* name;
    QDialogButtonBox::StandardButton standard;
};

// Buttons appear left to right in list order, and Build makes the first one the default. A value
// outside the listed sets yields OK alone, so the list is never empty.
QList<ButtonDef> ButtonsOf(PromptButtons set)
{
    const ButtonDef ok{PromptResult::Ok, "OK_but", QDialogButtonBox::Ok};
    const ButtonDef cancel{PromptResult::Cancel, "Cancel_but", QDialogButtonBox::Cancel};
    const ButtonDef abort{PromptResult::Abort, "Abort_but", QDialogButtonBox::Abort};
    const ButtonDef retry{PromptResult::Retry, "Retry_but", QDialogButtonBox::Retry};
    const ButtonDef ignore{PromptResult::Ignore, "Ignore_but", QDialogButtonBox::Ignore};
    const ButtonDef yes{PromptResult::Yes, "Yes_but", QDialogButtonBox::Yes};
    const ButtonDef no{PromptResult::No, "No_but", QDialogButtonBox::No};
    switch (set) {
    case PromptButtons::Ok:
        return {ok};
    case PromptButtons::OkCancel:
        return {ok, cancel};
    case PromptButtons::AbortRetryIgnore:
        return {abort, retry, ignore};
    case PromptButtons::YesNoCancel:
        return {yes, no, cancel};
    case PromptButtons::YesNo:
        return {yes, no};
    case PromptButtons::RetryCancel:
        return {retry, cancel};
    }
    return {ok};
}

// The desktop's own wording for a standard button.
QString StandardText(QDialogButtonBox::StandardButton which)
{
    // A temporary button box is built only to read its button's text; an empty string comes back
    // if it has no such button.
    QDialogButtonBox box(which);
    QPushButton* b = box.button(which);
    return b ? b->text() : QString();
}

// Values without a case get the information picture; Build never calls this for PromptIcon::None.
QStyle::StandardPixmap PixmapOf(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Critical:
        return QStyle::SP_MessageBoxCritical;
    case PromptIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case PromptIcon::Exclamation:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

// The one-argument form is the help variant: a single button labelled "OK", a help button and a
// fixed title.
mboxfrm::mboxfrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("mboxfrm"));
    setWindowTitle(QStringLiteral("Lumafon Message:"));
    Build(PromptButtons::Ok, PromptIcon::None, true);
}

mboxfrm::mboxfrm(QWidget* owner, PromptButtons buttons, PromptIcon icon, const QString& title) : QDialog(owner)
{
    setObjectName(QStringLiteral("mboxfrm"));
    setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName) : title);
    Build(buttons, icon, false);
}

void mboxfrm::Build(PromptButtons buttons, PromptIcon icon, bool helpButton)
{
    m_buttonSet = buttons;
    basCommon::SetFormIcon(this);
    // A fixed dialog frame without minimise and maximise buttons that stays
    // above every other window until it is answered.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);

    int labelLeft = toPixels(kLabelLeftTwips);
    int labelWidth = toPixels(kLabelWidthTwips);
    // The icon takes the top-left corner, and the label area moves right and narrows by the icon
    // size plus a 120-twip gap.
    if (icon != PromptIcon::None) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("imgIcon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        m_icon->setPixmap(style()->standardIcon(PixmapOf(icon), nullptr, this).pixmap(size, size));
        m_icon->setGeometry(labelLeft, labelLeft, size, size);
        labelLeft += size + toPixels(kGapTwips);
        labelWidth -= size + toPixels(kGapTwips);
    }
    // The label lies in a scroll area of its own size, which scrolls only
    // where a message is taller than half the screen.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrMessage"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    // The buttons keep the focus as in a box without it; the wheel scrolls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The area starts one line high; Relayout sets the real height once a message is set.
    m_scroll->setGeometry(labelLeft, toPixels(kLabelLeftTwips), labelWidth, fontMetrics().height());
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    // Plain text, so markup-like characters in a message are shown as written.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAutoFillBackground(false);
    m_label->resize(labelWidth, fontMetrics().height());
    m_scroll->setWidget(m_label);

    for (const ButtonDef& def : ButtonsOf(buttons)) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(def.name));
        // The program's message window has always said "OK".
        b->setText(helpButton ? QStringLiteral("OK") : StandardText(def.standard));
        const PromptResult result = def.result;
        connect(b, &QPushButton::clicked, this, [this, result] { Answer(result); });
        m_buttons << b;
    }
    if (!m_buttons.isEmpty())
        m_buttons.constFirst()->setDefault(true);
    if (helpButton) {
        auto* help = new QPushButton(this);
        help->setObjectName(QStringLiteral("cmdHelp"));
        help->setText(modLanguage::GetLangString(3));
        // Not auto-default, so Enter still goes to the first answer button. Help is appended last,
        // so it is placed rightmost, and it answers nothing, leaving the box open.
        help->setAutoDefault(false);
        connect(help, &QPushButton::clicked, this, &mboxfrm::Help);
        m_buttons << help;
    }
    for (QPushButton* b : std::as_const(m_buttons))
        b->resize(toPixels(kButtonWidthTwips), toPixels(kButtonHeightTwips));
    Relayout();

    // The box is centred once on the primary screen's available area, using the size from the
    // first layout; later messages resize it without moving it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

void mboxfrm::SetMessage(const QString& text)
{
    m_label->setText(text);
    Relayout();
    update();
}

QString mboxfrm::Message() const { return m_label->text(); }

void mboxfrm::AddNotice(const QString& text)
{
    // A notice already shown is not added twice, and the notices are joined with a blank line
    // between them.
    if (!m_notices.contains(text))
        m_notices << text;
    SetMessage(m_notices.join(QStringLiteral("\n\n")));
}

void mboxfrm::Relayout()
{
    const int width = toPixels(kWidthTwips);
    const int areaWidth = m_scroll->width();
    // The label is measured at the scroll area's width and is at least one line high. Example:
    // with 1000 pixels of available screen height the limit is 500 pixels, and it is never below
    // three line spacings. An 800-pixel message then makes the area 500 high, and the label is
    // narrowed by the scroll bar's width and measured again, since wrapping changes with width.
    int labelHeight = qMax(fontMetrics().height(), m_label->heightForWidth(areaWidth));
    int areaHeight = labelHeight;
    int maxHeight = 400;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxHeight = screen->availableGeometry().height() / 2;
    maxHeight = qMax(maxHeight, 3 * fontMetrics().lineSpacing());
    int labelWidth = areaWidth;
    if (labelHeight > maxHeight) {
        // Too tall for the screen: the label narrows by the scroll bar.
        areaHeight = maxHeight;
        labelWidth = areaWidth - m_scroll->verticalScrollBar()->sizeHint().width();
        labelHeight = m_label->heightForWidth(labelWidth);
    }
    m_label->resize(labelWidth, labelHeight);
    m_scroll->resize(areaWidth, areaHeight);
    int contentBottom = m_scroll->geometry().bottom() + 1;
    if (m_icon)
        contentBottom = qMax(contentBottom, m_icon->geometry().bottom() + 1);

    const int top = contentBottom + toPixels(200);
    const int bw = toPixels(kButtonWidthTwips);
    const int gap = toPixels(kGapTwips);
    const int n = static_cast<int>(m_buttons.size());
    // The row is centred in the fixed width. Example in twips: three buttons take 3 × 1065 + 2 ×
    // 120 = 3435, so the first starts at (5415 − 3435) / 2 = 990.
    int x = (width - (n * bw + (n - 1) * gap)) / 2;
    for (QPushButton* b : std::as_const(m_buttons)) {
        b->move(x, top);
        x += bw + gap;
    }
    // The dialog ends one button height and a 120-twip gap below the top of the button row.
    setFixedSize(width, top + toPixels(kButtonHeightTwips) + toPixels(kGapTwips));
}

bool mboxfrm::IsTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void mboxfrm::Answer(PromptResult result)
{
    m_answer = result;
    // Answered: no longer above the other windows, then gone.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // The result's integer value becomes the dialog's result code, so exec returns it.
    done(static_cast<int>(result));
}

// Opens help for m_helpContext and leaves the box open.
void mboxfrm::Help() { modLanguage::ShowHelpContext(this, m_helpContext); }

void mboxfrm::reject()
{
    // Escape and the close box answer as a box closed without a choice: with
    // the answer that changes nothing, whichever button has the focus.
    Answer(mirla::ClosedAnswer(m_buttonSet));
}
