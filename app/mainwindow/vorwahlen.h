// Call-by-call carriers: the entries of the book "MACRO" (Number = the
// carrier's dial prefix, Name = its name). The module keeps the last-used
// carriers ([Provider] "Last1".."Last5"), shows the chosen carrier on the
// main window's label, puts its prefix in front of numbers before they are
// dialled, splits a leading carrier prefix off numbers for the call display,
// the phonebook lookups and the call log, and fills number templates from the
// canonical number form. The popup that offers the carriers implements
// ProviderPopup; the main window's label implements ProviderLabel.
//
// A carrier is named by its carrier text: the prefix, two blanks and the
// name; "---" stands for none.
//
// Thread: user-interface thread. Every book walk runs to its end or returns
// before the next book operation, so walks never interleave.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

namespace mirla::mainwindow {
// Program-wide: the carrier selector is shown (view switch, [Main]
// "ShowProviderSelect"); while it is 0 ApplyProvider changes nothing.
extern std::int16_t ShowProviderSelect;
} // namespace mirla::mainwindow

namespace modVorwahlen {

// The label that shows the chosen carrier (Main.cmdProvider): caption and
// Tag (the entry's Key as decimal text, "0" for none).
class ProviderLabel {
public:
    virtual ~ProviderLabel() = default;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& text) = 0;
    virtual QString tag() const = 0;
    virtual void setTag(const QString& tag) = 0;
};

// The carrier popup as the fill writes it: five fixed rows (0..4) and
// carrier rows 1, 2, ... made on demand.
class ProviderPopup {
public:
    virtual ~ProviderPopup() = default;
    virtual void setFixedRow(int index, const QString& text) = 0;
    // Makes row index (1-based) when it does not exist yet and shows it.
    virtual void setCarrierRow(int index, const QString& text, const QString& tag) = 0;
    // The rows from index on are beyond the book's entries: hidden, so a
    // deleted carrier can no longer be taken.
    virtual void hideCarrierRowsFrom(int index) = 0;
    // frmProviders.ResizeWindow: lays the rows out for the live row count.
    virtual void resizeWindow() = 0;
};

// Both may be null (no window): the operations then skip what they would
// show.
void SetLabel(ProviderLabel* label);
void SetPopup(ProviderPopup* popup);

// Slots 1..5 at indexes 0..4; slot 4 (index 3) is the newest of the
// last-used list, slot 5 is only carried from load to save.
std::array<QString, 5>& LastProviders();
// Carrier handling is on (between ProviderLoad and ProviderSave).
std::int16_t& ProviderActive();

bool ProviderLoad();
void ProviderSave();
void FillProviderList();
void ProviderUsed(const QString& text);
void SelectProvider(const QString& text);
QString ApplyProvider(const QString& number);
QString StripProvider(const QString& number, QString& carrier);
// Empty hooks: no rule splits a number into its parts beyond FormatNumber.
QString SplitCanonic(const QString& number, QString& country, QString& area, QString& local, QString& rest);
QString FormatIntl(const QString& number, const QString& separator);
// Fills "<COUNTRY>", "<AREA>" and "<NUMBER>" of the template from the
// number's canonical form; the number itself whenever that is not possible.
QString FormatNumber(const QString& number, const QString& templ, QString& a, QString& b);

// --- The popup's geometry and keys (pure; twips unless said otherwise) -----

inline constexpr int kRowWidth = 2475, kRowHeight = 195, kFirstCarrierTop = 1140;

struct ProviderLayout {
    QVector<QPoint> rows;    // top-left of carrier rows 1..n
    QSize size;              // the popup's client size
    QVector<int> separators; // x of the vertical lines between columns
    int separatorBottom = 0; // the lines run from y 60 to here
};
// Carrier rows in columns: a row whose top passes 0.8 of the screen height
// closes its column; frameWidth is added to the popup's width.
ProviderLayout LayoutProviderRows(int rowCount, int screenHeight, int frameWidth);

// The cursor row after a key (Qt key code): Page Up/Down move 5, Home goes
// to 1, End to lastRow, Up/Down move 1; the result is kept in 1..lastRow.
int CursorAfterKey(int cursor, int key, int lastRow);

// Where the popup opens for a click at `click` (global pixels, from the
// label's and the window's corners): below-right of the point, kept on the
// screen: moved up to fit, and to the left of the point (or to the screen's
// left edge) when it would pass the right edge.
QPoint PlaceProviderPopup(QPoint click, QSize popup, const QRect& screen);

} // namespace modVorwahlen
