/*
 * Keeps the call-by-call carrier state: five last-used slots read from and written to the
 * [Provider] section of the settings file, the popup filled from those slots and from the entries
 * of the MACRO book, and the main window's label that names the chosen carrier. StripProvider does
 * nothing until ProviderLoad sets ProviderActive to 1, and ProviderSave sets it back to 0.
 * ApplyProvider reads the label's tag to find the carrier's entry, so SelectProvider decides what
 * prefix it puts in front. The layout, key and placement functions only compute the popup's
 * geometry and touch no state.
 */
#include "vorwahlen.h"

#include "common/inifile.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "phonebook/bookviews.h"
#include "phonebook/phonebooks.h"

#include <Qt>

#include <exception>
#include <memory>

namespace mirla::mainwindow {
// Starts at 0, so ApplyProvider returns numbers unchanged until something sets it.
std::int16_t ShowProviderSelect = 0;
} // namespace mirla::mainwindow

namespace modVorwahlen {

namespace {

// Set through SetLabel and SetPopup; every function that shows something checks for null first and
// skips that part.
ProviderLabel* g_label = nullptr;
ProviderPopup* g_popup = nullptr;

const QString kProvider = QStringLiteral("Provider");
const QString kNone = QStringLiteral("---");

QString lastKey(int slot) { return QStringLiteral("Last") + QString::number(slot); }

// Null when no phonebook collection exists; otherwise whatever Item gives for "MACRO", which every
// caller checks before use.
std::shared_ptr<clsPhonebook> macroBook()
{
    if (!Phonebook::Phonebooks)
        return nullptr;
    return Phonebook::Phonebooks->Item(QStringLiteral("MACRO"));
}

// Example: Number "0109" and Name "Carrier" give "0109  Carrier"; SelectProvider and the popup
// rows use exactly this form.
QString carrierText(const clsEintrag& e) { return e.Number() + QStringLiteral("  ") + e.Name(); }

// Keys are whole numbers; 'g' with 17 digits writes them without a point
// and keeps any other value exact, independent of the locale.
QString keyText(double key) { return QString::number(key, 'g', 17); }

// A text the classic numeric test accepts: a number after trimming.
bool numericText(const QString& text, double* value = nullptr)
{
    // Trimmed first, so a padded tag such as " 3 " still counts; an empty or blank text is never
    // numeric and leaves *value as it was.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

// Walks the book from its first entry; f returns false to stop.
template <typename F> void walk(clsPhonebook& book, F&& f)
{
    // The book keeps the walk's position itself, so f must not start another walk or move through
    // the same book.
    for (auto e = book.clsEintragGetFirst(); e; e = book.clsEintragGetNext())
        if (!f(*e))
            return;
}

} // namespace

void SetLabel(ProviderLabel* label) { g_label = label; }
void SetPopup(ProviderPopup* popup) { g_popup = popup; }

std::array<QString, 5>& LastProviders()
{
    // Function-local statics: made on first use and shared by every caller for the program's whole
    // run.
    static std::array<QString, 5> lastUsed;
    return lastUsed;
}

std::int16_t& ProviderActive()
{
    static std::int16_t active = 0;
    return active;
}

namespace {
// The carriers as this copy last read or wrote them: the save writes only
// the ones it changed since, so that another copy of the program in the same
// folder keeps what it wrote.
std::array<QString, 5>& providersBase()
{
    static std::array<QString, 5> base;
    return base;
}
} // namespace

bool ProviderLoad()
{
    try {
        auto& lastUsed = LastProviders();
        for (QString& s : lastUsed)
            s.clear();
        for (int i = 1; i <= 5; ++i)
            lastUsed[static_cast<std::size_t>(i - 1)] =
                mirla::ini::readString(Settings().SettingsFile, kProvider, lastKey(i), QString());
        // The base now equals the file, so a save straight after load writes only keys the file
        // lacks.
        providersBase() = lastUsed;
        // From here StripProvider splits carrier prefixes off numbers, and the book views split
        // them too.
        ProviderActive() = 1;
        mirla::bookviews::SetCarriersActive(true);
        FillProviderList();
        return true;
    } catch (...) {
        // Any exception while reading turns carrier handling off again through ProviderSave, which
        // also writes the slots held so far, and reports failure.
        ProviderSave();
        return false;
    }
}

void ProviderSave()
{
    // Switched off before writing, so no number is split from here on and the book views stop
    // splitting as well.
    ProviderActive() = 0;
    mirla::bookviews::SetCarriersActive(false);
    const QString file = Settings().SettingsFile;
    const mirla::ini::Snapshot now(file);
    mirla::ini::Editor editor(file);
    for (int i = 1; i <= 5; ++i) {
        const auto slot = static_cast<std::size_t>(i - 1);
        // A slot is written only when this copy changed it since load or the last save, or when
        // the file lacks the key. Example: only Last4 changed, so only Last4 is written and
        // another copy's Last1..Last3 stay.
        if (LastProviders()[slot] != providersBase()[slot] || !now.hasKey(kProvider, lastKey(i)))
            editor.writeString(kProvider, lastKey(i), LastProviders()[slot]);
    }
    // The base moves only after a successful commit; on failure it keeps the old values, so the
    // next save tries the same slots again.
    if (editor.commit())
        providersBase() = LastProviders();
    else
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("modVorwahlen ProviderSave: ") + file +
                                QStringLiteral(" could not be written"));
}

void FillProviderList()
{
    if (!g_popup)
        return;
    const auto& lastUsed = LastProviders();
    // Row 0 is always the none choice; rows 1..4 show indexes 3..0, the newest first. Slot 5
    // (index 4) is never shown.
    g_popup->setFixedRow(0, kNone);
    for (int i = 1; i <= 4; ++i)
        g_popup->setFixedRow(i, lastUsed[static_cast<std::size_t>(4 - i)]);
    int count = 0;
    if (auto book = macroBook())
        walk(*book, [&](const clsEintrag& e) {
            ++count;
            // Carrier rows are numbered from 1 in the book's order; each row's tag is the entry's
            // Key, which SelectProvider later copies to the label.
            g_popup->setCarrierRow(count, carrierText(e), keyText(e.Key));
            return true;
        });
    if (count == 0)
        // The designed carrier row stays, empty and without a key, so taking
        // it changes nothing.
        g_popup->setCarrierRow(1, QString(), QString());
    // Example: 3 entries keep rows 1..3 and hide rows from 4 on; an empty book keeps the blank row
    // 1 and hides rows from 2.
    g_popup->hideCarrierRowsFrom(std::max(count, 1) + 1);
    g_popup->resizeWindow();
}

void ProviderUsed(const QString& text)
{
    auto& lastUsed = LastProviders();
    // Choosing none leaves the list unchanged.
    if (text.startsWith(kNone))
        return;
    // A text already among indexes 0..3 is not added again. Index 4 is never searched or shifted
    // here.
    for (int i = 0; i < 4; ++i)
        if (lastUsed[static_cast<std::size_t>(i)] == text)
            return;
    // The oldest (index 0) drops out and the text becomes index 3, the newest: A,B,C,D after using
    // E become B,C,D,E.
    lastUsed[0] = lastUsed[1];
    lastUsed[1] = lastUsed[2];
    lastUsed[2] = lastUsed[3];
    lastUsed[3] = text;
}

void SelectProvider(const QString& text)
{
    // Kept for a blank text or one that matches no entry: caption "---" and tag "0".
    QString caption = kNone;
    QString tag = QStringLiteral("0");
    if (!text.trimmed().isEmpty())
        if (auto book = macroBook())
            walk(*book, [&](const clsEintrag& e) {
                // Matches on the whole carrier text; the first matching entry wins and stops the
                // walk.
                if (carrierText(e) != text)
                    return true;
                caption = text;
                tag = keyText(e.Key);
                return false;
            });
    if (g_label) {
        g_label->setCaption(caption);
        g_label->setTag(tag);
    }
}

QString ApplyProvider(const QString& number)
{
    if (mirla::mainwindow::ShowProviderSelect == 0)
        return number;
    QString carrier;
    // The returned number is not used; only whether a carrier was found matters.
    StripProvider(number, carrier);
    // A number that already starts with a carrier prefix keeps it as it is, and the label switches
    // to that carrier instead.
    if (!carrier.isEmpty()) {
        SelectProvider(carrier);
        return number;
    }
    // Only numbers with a leading 0 get a prefix; all others pass unchanged.
    if (!number.startsWith(QLatin1Char('0')))
        return number;
    // The chosen carrier's prefix (the label's tag keys its entry), read only
    // when it is put in front.
    QString prefix;
    double key = 0;
    // A missing label or a non-numeric tag gives key 0, the tag of none.
    if (!g_label || !numericText(g_label->tag(), &key))
        key = 0;
    if (auto book = macroBook())
        if (auto e = book->clsEintragByIndexKey(key))
            prefix = e->Number();
    // An entry whose Number is not numeric adds nothing. Example: Number "0109" and number
    // "0301234" give "01090301234".
    if (!numericText(prefix))
        prefix.clear();
    return prefix + number;
}

QString StripProvider(const QString& number, QString& carrier)
{
    // While handling is off the number comes back whole and carrier stays as the caller passed it.
    if (ProviderActive() == 0)
        return number;
    // The book as it is now; the calls split with the list last published
    // from it, in the same way.
    return mirla::bookviews::SplitCarrier(Phonebook::CarrierListNow(), number, carrier);
}

QString SplitCanonic(const QString& number, QString&, QString&, QString&, QString&) { return number; }

QString FormatIntl(const QString& number, const QString&) { return number; }

QString FormatNumber(const QString& number, const QString& templ, QString& a, QString& b)
{
    try {
        const QString country = Settings().LandesCode;
        const QString area = Settings().Vorwahl;
        // A number of two characters or fewer, or missing country or area settings, returns the
        // number unchanged.
        if (number.size() <= 2 || country.isEmpty() || area.isEmpty())
            return number;
        QString canonical, text1, text2;
        const QString rc = Twixapi2::GetCanonic(canonical, number, country, area, text1, text2);
        // a and b get the lookup's two texts even when it fails.
        a = text1;
        b = text2;
        // Any result other than "0" counts as failure.
        if (rc != QLatin1String("0"))
            return number;
        // The first character of the canonical form is dropped, and the rest is read as
        // blank-separated fields. Example: a rest of "49 30 1234567" with template
        // "<COUNTRY>-<AREA>-<NUMBER>" gives "49-30-1234567".
        const QString rest = canonical.mid(1);
        const QString blank = QStringLiteral(" ");
        QString out = Twixapi2::StrReplace(templ, QStringLiteral("<COUNTRY>"), Twixapi2::GetField(rest, 1, blank));
        out = Twixapi2::StrReplace(out, QStringLiteral("<AREA>"), Twixapi2::GetField(rest, 2, blank));
        return Twixapi2::StrReplace(out, QStringLiteral("<NUMBER>"), Twixapi2::GetField(rest, 3, blank));
    } catch (...) {
        return number;
    }
}

ProviderLayout LayoutProviderRows(int rowCount, int screenHeight, int frameWidth)
{
    ProviderLayout out;
    const int W = kRowWidth, H = kRowHeight, T = kFirstCarrierTop;
    // Example with screenHeight 3000 (limit 2400): column 0 tops are 1140 + 195·r, so r = 7 (top
    // 2505) is the first past the limit. That row is still placed. The height becomes 195 + 2505 +
    // 180 = 2880, and the next column starts at left 60 + 2575 = 2635 with tops from 60. Its
    // separator is at x 60 + 2525 = 2585.
    const double limit = 0.8 * screenHeight;
    int c = 0, r = 0, top = T;
    bool added = false;
    for (int i = 0; i < rowCount; ++i) {
        const int left = c == 0 ? 60 : 60 + (W + 100) * c;
        top = c == 0 ? T + r * H : 60 + r * H;
        out.rows.append(QPoint(left, top));
        if (top > limit) {
            added = true;
            out.size.setHeight(H + top + 180);
            ++c;
            out.size.setWidth(frameWidth + W + 120 + (W + 100) * c);
            out.separators.append(60 + (W + 50) * c);
            out.separatorBottom = out.size.height() - 60;
            r = 0;
        } else {
            ++r;
        }
    }
    // With no closed column the size follows the last row's top; once a column has closed, the
    // size set at the last close stays.
    if (!added) {
        out.size = QSize(frameWidth + W + 120, H + top + 180);
    }
    return out;
}

int CursorAfterKey(int cursor, int key, int lastRow)
{
    switch (key) {
    case Qt::Key_PageUp:
        cursor -= 5;
        break;
    case Qt::Key_PageDown:
        cursor += 5;
        break;
    case Qt::Key_End:
        cursor = lastRow;
        break;
    case Qt::Key_Home:
        cursor = 1;
        break;
    case Qt::Key_Up:
        cursor -= 1;
        break;
    case Qt::Key_Down:
        cursor += 1;
        break;
    default:
        break;
    }
    // A lastRow below 1 still yields 1. Example: cursor 3 with Page Up gives -2, which is clamped
    // to 1.
    return std::clamp(cursor, 1, std::max(1, lastRow));
}

QPoint PlaceProviderPopup(QPoint click, QSize popup, const QRect& screen)
{
    int top = click.y();
    // Example: screen (0,0) 1920×1080, popup 300×400, click (1800,900): top 1300 > 1080 becomes
    // 680; left 2100 > 1920 and 1500 > 0, so the popup opens at (1500,680).
    if (top + popup.height() > screen.y() + screen.height())
        top = screen.y() + screen.height() - popup.height();
    int left = click.x();
    if (left + popup.width() > screen.x() + screen.width())
        left = left - popup.width() > screen.x() ? left - popup.width() : screen.x();
    return {left, top};
}

} // namespace modVorwahlen
