/*
 * Provides a frameless popup that lists providers in numbered rows. Rows 1 to 5 are fixed labels
 * above a line, and rows from 6 on are carrier labels that are created as needed and placed by
 * resizeWindow from modVorwahlen's layout, in twips converted with px. The mouse and the arrow
 * keys move CursorRow, which HighlightRow paints. Enter or a click hides the popup and passes the
 * row's text to modVorwahlen. Escape and losing activation only hide it.
 */
#include "frmproviders.h"

#include "common/twips.h"
#include "windowparts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace mirla::mainwindow {

namespace {
using parts::px;
} // namespace

// As a frameless Tool window, it stays above its parent and has no title bar.
frmProviders::frmProviders(QWidget* parent) : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmProviders"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    // The rows are 13 pixels high; a smaller font keeps their texts whole.
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    // Fixed row i sits at 60 + 195 * i twips from the top, so the rows are 60, 255, 450, 645 and
    // 840.
    for (int i = 0; i < 5; ++i)
        lblstdProvider_ << makeRow(QStringLiteral("lblstdProvider_%1").arg(i), 60, 60 + 195 * i);
    line_ = new QFrame(this);
    line_->setObjectName(QStringLiteral("Line1"));
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Plain);
    line_->setGeometry(0, px(1080), px(2580), 1);
    // Carrier label 1 always exists. resizeWindow moves it to its place.
    lblProvider_ << makeRow(QStringLiteral("lblProvider_1"), 60, modVorwahlen::kFirstCarrierTop);
    resize(px(3855), px(3195));
}

QLabel* frmProviders::makeRow(const QString& name, int leftTwips, int topTwips)
{
    auto* l = new QLabel(this);
    l->setObjectName(name);
    // Carrier names come from a phonebook: shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(px(leftTwips), px(topTwips), px(modVorwahlen::kRowWidth), px(modVorwahlen::kRowHeight));
    l->setAutoFillBackground(true);
    l->setMouseTracking(true);
    // Hover and clicks on each row reach this popup's eventFilter.
    l->installEventFilter(this);
    return l;
}

void frmProviders::setFixedRow(int index, const QString& text)
{
    if (index >= 0 && index < lblstdProvider_.size())
        lblstdProvider_[index]->setText(text);
}

// index starts at 1. Missing labels up to index are created first. Example: with one label, index
// 3 creates labels 2 and 3, then fills label 3.
void frmProviders::setCarrierRow(int index, const QString& text, const QString& tag)
{
    if (index < 1)
        return;
    while (lblProvider_.size() < index)
        lblProvider_ << makeRow(QStringLiteral("lblProvider_%1").arg(lblProvider_.size() + 1), 60,
                                modVorwahlen::kFirstCarrierTop);
    QLabel* l = lblProvider_[index - 1];
    l->setText(text);
    l->setProperty("Tag", tag);
    l->show();
}

// Sets the number of live carrier rows to index - 1, but never below 1. Example: index 4 keeps 3
// rows and hides, clears and untags labels 4 onwards.
void frmProviders::hideCarrierRowsFrom(int index)
{
    liveCarrierRows_ = std::max(1, index - 1);
    for (int i = std::max(index, 1); i <= lblProvider_.size(); ++i) {
        lblProvider_[i - 1]->hide();
        lblProvider_[i - 1]->clear();
        lblProvider_[i - 1]->setProperty("Tag", QString());
    }
}

void frmProviders::resizeWindow()
{
    QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
    // The screen height is used in twips. With no screen at all, 768 pixels are assumed.
    const int screenH = mirla::twips::fromPixels(sc ? sc->geometry().height() : 768);
    const auto layout =
        modVorwahlen::LayoutProviderRows(liveCarrierRows_, screenH, mirla::twips::fromPixels(2 * frameWidth()));
    for (int i = 0; i < layout.rows.size() && i < lblProvider_.size(); ++i)
        lblProvider_[i]->move(px(layout.rows[i].x()), px(layout.rows[i].y()));
    // Lines of an earlier, wider layout go.
    qDeleteAll(separators_);
    separators_.clear();
    for (int x : layout.separators) {
        auto* v = new QFrame(this);
        v->setObjectName(QStringLiteral("Separator"));
        v->setFrameShape(QFrame::VLine);
        v->setFrameShadow(QFrame::Plain);
        // Each separator runs from 60 twips down to separatorBottom, and is at least 1 pixel high.
        v->setGeometry(px(x), px(60), 1, std::max(1, px(layout.separatorBottom) - px(60)));
        v->show();
        separators_ << v;
    }
    resize(px(layout.size.width()), px(layout.size.height()));
}

// Maps a row number to its label: 1 to 5 are fixed rows, and 6 onwards are carrier rows up to the
// live count. Anything else gives nullptr, which HighlightRow and TakeProvider treat as no row.
QLabel* frmProviders::rowLabel(int row) const
{
    if (row >= 1 && row <= 5)
        return lblstdProvider_[row - 1];
    if (row >= 6 && row - 5 <= liveCarrierRows_ && row - 5 <= lblProvider_.size())
        return lblProvider_[row - 6];
    return nullptr;
}

void frmProviders::setCursorRow(int row)
{
    CursorRow = row;
    HighlightRow();
}

void frmProviders::HighlightRow()
{
    const QPalette pal = QGuiApplication::palette();
    // Uses the application palette's highlight colours for the cursor row and button colours for
    // every other row.
    auto paint = [&](QLabel* l, bool on) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, pal.color(on ? QPalette::Highlight : QPalette::Button));
        p.setColor(QPalette::WindowText, pal.color(on ? QPalette::HighlightedText : QPalette::ButtonText));
        l->setPalette(p);
    };
    QLabel* current = rowLabel(CursorRow);
    for (QLabel* l : lblstdProvider_)
        paint(l, l == current);
    for (QLabel* l : lblProvider_)
        paint(l, l == current);
}

void frmProviders::TakeProvider()
{
    QLabel* l = rowLabel(CursorRow);
    if (!l)
        return;
    // A carrier row is taken only when its Tag, trimmed, reads as a number. Fixed rows need no
    // tag.
    if (CursorRow >= 6) {
        bool numeric = false;
        l->property("Tag").toString().trimmed().toDouble(&numeric);
        if (!numeric)
            return;
    }
    const QString text = l->text();
    modVorwahlen::ProviderUsed(text);
    modVorwahlen::SelectProvider(text);
}

void frmProviders::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The popup is hidden before the provider is taken. The cursor still moves by this key
    // afterwards, for every key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        hide();
        TakeProvider();
    } else if (key == Qt::Key_Escape) {
        hide();
    }
    CursorRow = modVorwahlen::CursorAfterKey(CursorRow, key, lastRow());
    HighlightRow();
    event->accept();
}

// Returns the row number of a row label, or 0 for any other object.
int frmProviders::rowOf(QObject* label) const
{
    for (int i = 0; i < lblstdProvider_.size(); ++i)
        if (lblstdProvider_[i] == label)
            return i + 1;
    for (int i = 0; i < lblProvider_.size(); ++i)
        if (lblProvider_[i] == label)
            return i + 6;
    return 0;
}

bool frmProviders::eventFilter(QObject* watched, QEvent* event)
{
    const int row = rowOf(watched);
    if (row > 0) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
            setCursorRow(row);
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A click takes that row at once and consumes the press.
            hide();
            CursorRow = row;
            TakeProvider();
            HighlightRow();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool frmProviders::event(QEvent* event)
{
    // Leaving the popup closes it, as a menu does.
    if (event->type() == QEvent::WindowDeactivate)
        hide();
    return QFrame::event(event);
}

} // namespace mirla::mainwindow
