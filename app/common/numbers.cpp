/*
 * Number helpers that read the published settings through CallSettings() and reach the phonebooks,
 * main window and telephone link through Services(); when a service is absent, the work is
 * skipped. The last-used list, the refusal counter, the entry collector and the numcanon library
 * live in function-local statics, so each exists once per process and starts empty or null.
 * PhoneEntryAdd either stores an entry at once or, while PhoneEntryCollector() points at a vector,
 * only appends it there for a later PhoneEntryStore. The name lookups catch every exception and
 * return "" instead.
 */
#include "common/numbers.h"

#include "common/codec.h"
#include "common/language.h"
#include "common/libload.h"
#include "common/log.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"

#include "numcanon.h"

#include <array>

namespace {

// A text the number conversion accepts: digits with an optional sign and
// blanks around them.
bool isNumeric(const QString& text)
{
    // Blanks may surround the text but may not separate sign and digits: " -12 " passes, while "-
    // 12" and a lone "+" do not.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        t.remove(0, 1);
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString pbx(const QString& number, int mode, const QString& prefix)
{
    // Numbers of one or two characters are only trimmed, and this happens before the settings are
    // consulted.
    if (number.size() <= 2)
        return number.trimmed();
    // With NBST 0 the number comes back unchanged and untrimmed in every mode, including modes
    // other than 0 and 1.
    if (CallSettings()->NBST == 0)
        return number;
    if (mode == 1)
        return prefix + number;
    // Only a leading prefix is removed: with prefix "0", "0301234" gives "301234" and "301234"
    // stays as it is. An empty prefix leaves every number unchanged.
    if (mode == 0)
        return number.startsWith(prefix) ? number.mid(prefix.size()) : number;
    return {};
}

QString removeChars(QString s, const char* chars)
{
    for (const char* c = chars; *c; ++c)
        s.remove(QLatin1Char(*c));
    return s;
}

// The last-used numbers, newest first, shared by all the LastUsed functions.
QStringList& lastUsed()
{
    static QStringList list;
    return list;
}

mirla::BoundLibrary& numcanon()
{
    // Created on first use; SetLibraryFolder passes its folder to reset() on this same object.
    static mirla::BoundLibrary lib("numcanon.so");
    return lib;
}

QString cutNul(const char* buf, size_t size)
{
    // Stops at the first NUL or after size bytes, whichever comes first, so a buffer the library
    // filled completely still gives a bounded string.
    size_t n = 0;
    while (n < size && buf[n])
        ++n;
    return mirla::codec::fromAnsi(QByteArrayView(buf, qsizetype(n)));
}

// The phonebooks' translateNumber with the area code added; "" without
// phonebooks or when it throws.
QString translatedName(const QString& number, bool addToList, QString& tooltip)
{
    try {
        auto* books = mirla::Services().phonebooks;
        if (!books)
            return {};
        QString announcement;
        return books->translateNumber(number, true, addToList, tooltip, announcement);
    } catch (...) {
        return {};
    }
}

} // namespace

namespace Num_module {

QString PbxOutgoing(const QString& number, int mode) { return pbx(number, mode, CallSettings()->Prefix); }
QString PbxIncoming(const QString& number, int mode) { return pbx(number, mode, CallSettings()->PrefixIncoming); }

QString AddAreaCode(const QString& number)
{
    // Only all-digit numbers longer than two characters whose first character is 1 to 9 get the
    // area code: with Vorwahl "089", "1234" becomes "0891234", while "0301234" and "12" are only
    // trimmed.
    if (isNumeric(number) && number.size() > 2 && number.at(0) >= QLatin1Char('1') && number.at(0) <= QLatin1Char('9'))
        return CallSettings()->Vorwahl + number.trimmed();
    return number.trimmed();
}

QString NumberForPhone(const QString& number) { return WithoutPhoneSeparators(number.trimmed()); }

QString WithoutPhoneSeparators(const QString& text)
{
    // Each telephone model has its own separators: models 0, 1 and 3 lose ';' and ',', model 2
    // loses only ';', model 4 only '%', and any other model keeps the text.
    switch (CallSettings()->PhoneType) {
    case 0:
    case 1:
    case 3:
        return removeChars(text, ";,");
    case 2:
        return removeChars(text, ";");
    case 4:
        return removeChars(text, "%");
    default:
        return text;
    }
}

QString CleanField(const QString& text)
{
    // Tabs and semicolons are removed for every model; commas only for models 0, 1 and 3.
    QString t = removeChars(text.trimmed(), "\t;");
    const auto type = CallSettings()->PhoneType;
    if (type == 0 || type == 1 || type == 3)
        t.remove(QLatin1Char(','));
    return t;
}

QString ConvertName(const QString& text, int mode)
{
    if (CallSettings()->PhoneType == 4)
        return text;
    QString out;
    // The round trip reinterprets bytes: mode -1 turns each character into its Windows-1252 byte
    // and reads those bytes as code page 850, and mode 0 does the reverse.
    if (mode == -1)
        out = mirla::codec::fromOem(mirla::codec::toAnsi(text));
    else if (mode == 0)
        out = mirla::codec::fromAnsi(mirla::codec::toOem(text));
    else
        return {};
    // A NUL produced by the conversion ends the name.
    const qsizetype nul = out.indexOf(QChar(0));
    return nul < 0 ? out : out.left(nul);
}

QString TextForPhone(const QString& text, int) { return text; }

QString DigitsOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

QString NameForNumber(const QString& number, QString& tooltip) { return translatedName(number, false, tooltip); }

QString NameForNumber(const QString& number)
{
    try {
        auto* books = mirla::Services().phonebooks;
        return books ? books->nameForNumber(number, true) : QString();
    } catch (...) {
        return {};
    }
}

QString NameForNumberEx(const QString& number, int, QString& tooltip) { return translatedName(number, true, tooltip); }

void ShowInPhonebook(const QString& number)
{
    auto* books = mirla::Services().phonebooks;
    if (!books)
        return;
    if (!books->numberExists(number, true)) {
        const QString question =
            modLanguage::GetLangString(3960) + QStringLiteral("\r\n") + modLanguage::GetLangString(3961);
        if (!mirla::prompt().askYesNo(question))
            return;
        mirla::PhoneEntry e;
        e.name = number;
        e.number = number;
        books->addToBook(QStringLiteral("NEW"), e);
    }
    books->showAndSearch(number);
}

bool QueueLookup(const QString& number)
{
    // Some numbers are rejected before any phonebook is asked: those of up to two characters,
    // those with one of the five listed prefixes, and those that do not start with 0 or fail
    // isNumeric.
    if (number.isEmpty() || number.size() <= 2)
        return false;
    for (const char* p : {"0171", "0172", "0177", "0190", "0180"})
        if (number.startsWith(QLatin1String(p)))
            return false;
    if (!number.startsWith(QLatin1Char('0')) || !isNumeric(number))
        return false;
    auto* books = mirla::Services().phonebooks;
    if (!books)
        return false;
    books->dinfoAddNumber(number);
    return true;
}

void LookupNumber(const QString& number, bool force)
{
    try {
        // The shared_ptr keeps this snapshot of the settings alive while `s` refers to it, even if
        // new settings are published meanwhile.
        const std::shared_ptr<const ProgramSettings> published = CallSettings();
        const ProgramSettings& s = *published;
        // Without force, the TransAuto switch decides; with force, the number is looked up
        // regardless.
        if (!force && s.TransAuto == 0)
            return;
        // Only the digits are queued, so "(030) 1234" is queued as "0301234".
        const QString digits = Twixapi2::MakeNumeric(number);
        auto* books = mirla::Services().phonebooks;
        const bool recognised = books && books->dinfoVersion() != 0;
        // DInfo use counts only when no DInfo prefix is set.
        const bool useDInfo = s.UseDInfo != 0 && s.DInfoPrefix.isEmpty();
        // Either condition queues the number, and it is queued once.
        if (recognised || useDInfo)
            QueueLookup(digits);
    } catch (...) { }
}

bool LastUsedAdd(const QString& number)
{
    const QString n = number.trimmed();
    if (n.isEmpty() || !isNumeric(n))
        return false;
    QStringList& list = lastUsed();
    const qsizetype at = list.indexOf(n);
    // If the number is already the newest, the list stays as it is and false tells the caller
    // nothing changed. For example, with ["1","2","3"], adding "3" moves it to the front and gives
    // ["3","1","2"].
    if (at == 0)
        return false;
    if (at > 0)
        list.removeAt(at);
    list.prepend(n);
    // Beyond kLastUsedMax (20), the oldest entries fall off the end.
    while (list.size() > kLastUsedMax)
        list.removeLast();
    try {
        // tabStripClick is called only when the last-used tab is the selected one; an exception
        // there does not undo the change to the list.
        if (auto* main = mirla::Services().mainWindow)
            if (main->selectedTabKey() == QLatin1String("LASTUSED"))
                main->tabStripClick();
    } catch (...) { }
    return true;
}

void LastUsedPut(const QString& number) { LastUsedAdd(number); }

void LastUsedRemove(const QString& number)
{
    // Removes only the first occurrence; LastUsedAdd never stores a number twice.
    const qsizetype at = lastUsed().indexOf(number);
    if (at >= 0)
        lastUsed().removeAt(at);
}

void LastUsedClear() { lastUsed().clear(); }
const QStringList& LastUsedList() { return lastUsed(); }

void LastUsedFill(NumberListView& view)
{
    view.clear();
    auto* books = mirla::Services().phonebooks;
    for (const QString& n : lastUsed()) {
        QString tip, ann;
        // Without phonebooks, each row shows the bare number.
        const QString text = books ? books->translateNumber(n, true, false, tip, ann) : n;
        view.addRow(text, n);
    }
}

std::int16_t& RefusedEntries()
{
    // Returned by reference so that a load can reset it and PhoneEntryStore can increment it.
    static std::int16_t count = 0;
    return count;
}

void PhoneEntryAdd(const QString& number, const QString& name, const QString& address, const QString& postcode,
                   const QString& place, const QString& description)
{
    mirla::PhoneEntry e;
    e.name = name;
    e.address = address;
    e.postcode = postcode;
    e.place = place;
    e.description = description;
    e.number = number;
    // While a load collects, the entry goes only into the collection and no phonebook sees it yet.
    if (auto* collected = PhoneEntryCollector()) {
        collected->push_back(std::move(e));
        return;
    }
    PhoneEntryStore(e);
}

void PhoneEntryStore(const mirla::PhoneEntry& e)
{
    auto* books = mirla::Services().phonebooks;
    if (!books)
        return;
    // A result of 0 from the first book counts as a refusal; the entry goes to the telephone's
    // mirror either way.
    if (books->addToFirstBook(e) == 0)
        ++RefusedEntries();
    books->addToPhoneMirror(e);
}

std::vector<mirla::PhoneEntry>*& PhoneEntryCollector()
{
    // Holds only a pointer: the vector belongs to whoever sets it, and PhoneEntryAdd appends to it
    // for as long as the pointer is non-null.
    static std::vector<mirla::PhoneEntry>* collector = nullptr;
    return collector;
}

bool TransferIdle()
{
    auto* link = mirla::Services().phoneLink;
    // Without a telephone link the state counts as 0, so the transfer reports idle and the link is
    // never dereferenced.
    const std::int16_t state = link ? link->transferState() : 0;
    int text = 0;
    // States 1 to 4 each show their own language text and report busy; an unknown state reports
    // busy without a message.
    switch (state) {
    case 0:
        return true;
    case 1:
        text = 3952;
        break;
    case 2:
        text = 3953;
        break;
    case 3:
        text = 3950;
        break;
    case 4:
        text = 3951;
        break;
    default:
        return false;
    }
    link->showMessage(modLanguage::GetLangString(text), nullptr);
    return false;
}

void Set_load_stat(double percent)
{
    // Progress is passed on only while StartingFlag is 1; otherwise the call does nothing.
    if (Settings().StartingFlag != 1)
        return;
    try {
        // Values outside 0 to 100 are shown as 100 rather than as the nearer end, so -5 gives 100.
        if (percent < 0 || percent > 100)
            percent = 100;
        if (auto* main = mirla::Services().mainWindow)
            main->setStartProgress(percent);
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Num_module Set_load_stat Error:") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace Num_module

namespace Twixapi2 {

QString MakeNumeric(const QString& text) { return Num_module::DigitsOnly(text); }

QString StrReplace(const QString& text, const QString& search, const QString& replacement)
{
    // An empty search text would match everywhere, so the text is returned unchanged.
    if (search.isEmpty())
        return text;
    QString out = text;
    return out.replace(search, replacement, Qt::CaseSensitive);
}

QString GetField(const QString& text, int n, const QString& separator)
{
    if (n <= 0)
        return {};
    // With no separator, the whole text is field 1 and there is no field 2.
    if (separator.isEmpty())
        return n == 1 ? text : QString();
    // Appending the separator lets the last field end like the others: GetField("a;b;c", 2, ";")
    // searches "a;b;c;", finds ';' at 1, moves start to 2, finds ';' at 3 and returns "b". With n
    // = 4 the search runs out of separators and gives "".
    const QString all = text + separator;
    qsizetype start = 0;
    for (int field = 1;; ++field) {
        const qsizetype at = all.indexOf(separator, start);
        if (at < 0)
            return {};
        if (field == n)
            return all.mid(start, at - start);
        start = at + separator.size();
    }
}

QString GetCanonic(QString& canonical, const QString& number, const QString& countryCode, const QString& areaCode,
                   QString& description, QString& place)
{
    auto fn = numcanon().function<NumcanonGetCanonicExFn>("NUMCANON_GetCanonicEx");
    // The 201-byte buffers are zero-filled and at most 200 bytes are read back, so each result
    // ends within its buffer.
    std::array<char, 201> canon{}, desc{}, where{};
    const std::string n = mirla::codec::toAnsiStd(number);
    const std::string c = mirla::codec::toAnsiStd(countryCode);
    const std::string a = mirla::codec::toAnsiStd(areaCode);
    const int r = fn(canon.data(), n.c_str(), c.c_str(), a.c_str(), desc.data(), where.data());
    canonical = cutNul(canon.data(), 200);
    description = cutNul(desc.data(), 200);
    place = cutNul(where.data(), 200);
    // The library's integer result is returned as text; the three outputs are set whatever that
    // result is.
    return QString::number(r);
}

// Open always reports false and Close does nothing.
bool Open() { return false; }
void Close() { }
void SetLibraryFolder(const QString& folder) { numcanon().reset(folder); }

} // namespace Twixapi2
