/*
 * Implements the storage rules of one configuration. Every row and key accessor goes through row()
 * or key(), which check the index and throw IndexError before anything is read or written. The
 * setters of telephone settings first bring their input into form (cut, clampOr, bit and the deps
 * text filters, with lengths and ranges chosen by deps::phoneType()). They then hand it to
 * assignText or assignNum, which keep the flag rule in one place. The defaults, Changed and Exists
 * walk shared flag lists (forRowFlags, forScalarFlags), so a setting left out of those lists is
 * neither reset nor counted. Number matching and the editor's list fillers only read the rows.
 */
#include "clsconfig.h"

#include "configview.h"
#include "deps.h"

#include <mutex>

namespace mirla::config {

namespace {

// Indexed by intMSNRufart, whose setter keeps it in 0..4; MSN_DisplayInList checks the range again
// before indexing.
const QString kRufartWords[] = {QStringLiteral("Melodie"), QStringLiteral("Melodie+MSN"),
                                QStringLiteral("Melodie+Name"), QStringLiteral("MSN+Name"), QStringLiteral("MSN")};

// Stores a telephone setting the way every setter does: change flag only on a
// real change, exists flag always.
void assignText(Text& t, Integer& ch, Integer& ex, const QString& v)
{
    if (v != t.value) { // an unassigned text equals an empty one
        t.store(v);
        ch = kTrue;
    }
    ex = kTrue;
}

// The numeric twin of assignText: a stored 3 set to 3 leaves the changed flag as it was, yet the
// exists flag still becomes kTrue.
void assignNum(Integer& val, Integer& ch, Integer& ex, Integer v)
{
    if (v != val) {
        val = v;
        ch = kTrue;
    }
    ex = kTrue;
}

// Out-of-range values are replaced by the fallback, not pulled to the nearest bound: clampOr(9, 0,
// 6, 0) gives 0, not 6.
Integer clampOr(int v, int lo, int hi, int fallback)
{
    return static_cast<Integer>((v >= lo && v <= hi) ? v : fallback);
}

// Only 0 and 1 pass; any other value, kTrue (-1) included, is stored as 0.
Integer bit(int v) { return clampOr(v, 0, 1, 0); }

// Keeps the first n characters; a shorter text comes back unchanged.
QString cut(const QString& s, int n) { return s.size() > n ? s.left(n) : s; }

} // namespace

clsConfig::clsConfig() = default;

clsConfig::~clsConfig() = default;

void clsConfig::FileName(const QString& v) { fileName_ = v.trimmed(); }

// Turns the 1-based row number into an array index; because it throws first, a setter that calls
// it before anything else leaves the record untouched for a bad row.
Row& clsConfig::row(int nr)
{
    if (nr < 1 || nr > kRows)
        throw IndexError("MSN row out of range");
    return rows_[static_cast<std::size_t>(nr - 1)];
}

// Shares row()'s range check and exception; the const_cast only reaches the lookup, which modifies
// nothing.
const Row& clsConfig::rowData(int nr) const { return const_cast<clsConfig*>(this)->row(nr); }

// Keys count from 0, so the array holds kMaxKey + 1 = 21 entries and the index is used as it is.
Key& clsConfig::key(int k)
{
    if (k < 0 || k > kMaxKey)
        throw IndexError("destination key out of range");
    return keys_[static_cast<std::size_t>(k)];
}

const Key& clsConfig::keyData(int k) const { return const_cast<clsConfig*>(this)->key(k); }

// --- PC answering machine -------------------------------------------------

QString clsConfig::strCAPIABFile(int nr) const { return rowData(nr).strCAPIABFile.value; }
// Stored as given, with no range check and no flags, so these never make Changed() true.
void clsConfig::strCAPIABFile(int nr, const QString& v) { row(nr).strCAPIABFile.store(v); }
Integer clsConfig::intCAPIABMithören(int nr) const { return rowData(nr).intCAPIABMithören; }
void clsConfig::intCAPIABMithören(int nr, Integer v) { row(nr).intCAPIABMithören = v; }
Integer clsConfig::intCAPIABAufnahmezeit(int nr) const { return rowData(nr).intCAPIABAufnahmezeit; }
void clsConfig::intCAPIABAufnahmezeit(int nr, Integer v) { row(nr).intCAPIABAufnahmezeit = v; }
Integer clsConfig::intCAPIABRufanzahl(int nr) const { return rowData(nr).intCAPIABRufanzahl; }
void clsConfig::intCAPIABRufanzahl(int nr, Integer v) { row(nr).intCAPIABRufanzahl = v; }
Integer clsConfig::intCAPIABOn(int nr) const { return rowData(nr).intCAPIABOn; }
void clsConfig::intCAPIABOn(int nr, Integer v) { row(nr).intCAPIABOn = v; }

// --- Rows -----------------------------------------------------------------

#define MIRLA_ROW_FLAGS_IMPL(name)                                                                                     \
    Integer clsConfig::ex##name(int nr) const { return rowData(nr).ex##name; }                                         \
    void clsConfig::ex##name(int nr, Integer v) { row(nr).ex##name = v; }                                              \
    Integer clsConfig::ch##name(int nr) const { return rowData(nr).ch##name; }                                         \
    void clsConfig::ch##name(int nr, Integer v) { row(nr).ch##name = v; }
// Each line expands to four accessors (exists and changed flag of a row, read and write); they go
// through rowData/row, so the row range check holds for them too.
MIRLA_ROW_FLAGS_IMPL(MSN)
MIRLA_ROW_FLAGS_IMPL(USERParkcode)
MIRLA_ROW_FLAGS_IMPL(MSNText)
MIRLA_ROW_FLAGS_IMPL(MSNMelodA)
MIRLA_ROW_FLAGS_IMPL(USERAnklopfen)
MIRLA_ROW_FLAGS_IMPL(USERMSNVol)
MIRLA_ROW_FLAGS_IMPL(MSNVol)
MIRLA_ROW_FLAGS_IMPL(USERColp)
MIRLA_ROW_FLAGS_IMPL(USERClir)
MIRLA_ROW_FLAGS_IMPL(MSNRufart)
MIRLA_ROW_FLAGS_IMPL(MSNAnsage)
#undef MIRLA_ROW_FLAGS_IMPL

QString clsConfig::strMSN(int nr) const { return rowData(nr).strMSN.value; }
// The text is cut to 20 characters before the comparison, so an input whose first 20 characters
// equal the stored MSN counts as no change.
void clsConfig::strMSN(int nr, const QString& v)
{
    Row& r = row(nr);
    assignText(r.strMSN, r.chMSN, r.exMSN, cut(v, 20));
}

QString clsConfig::strUSERParkcode(int nr) const { return rowData(nr).strUSERParkcode.value; }
// deps::makeNumeric runs first and only then the cut to 2 characters.
void clsConfig::strUSERParkcode(int nr, const QString& v)
{
    Row& r = row(nr);
    assignText(r.strUSERParkcode, r.chUSERParkcode, r.exUSERParkcode, cut(deps::makeNumeric(v), 2));
}

QString clsConfig::strMSNText(int nr) const { return rowData(nr).strMSNText.value; }
// After deps::textForPhone the length depends on the telephone type: types 0, 1 and 3 keep 15
// characters, types 2 and 4 keep 20, and any other type keeps the whole text.
void clsConfig::strMSNText(int nr, const QString& v)
{
    Row& r = row(nr);
    QString t = deps::textForPhone(v);
    switch (deps::phoneType()) {
    case 0:
    case 1:
    case 3:
        t = cut(t, 15);
        break;
    case 2:
    case 4:
        t = cut(t, 20);
        break;
    default:
        break;
    }
    assignText(r.strMSNText, r.chMSNText, r.exMSNText, t);
}

// Telephone type 3 has one melody and one volume for every MSN, kept in row 1;
// the exists flag stays with the row addressed.
Integer clsConfig::perRowOrFirst(int nr, Integer Row::*value) const
{
    // The row number is still checked for type 3 although row 1's value is returned; an unknown
    // telephone type reads 0.
    const Row& r = rowData(nr);
    switch (deps::phoneType()) {
    case 0:
    case 1:
    case 2:
    case 4:
        return r.*value;
    case 3:
        return rows_[0].*value;
    default:
        return 0;
    }
}

Integer clsConfig::intMSNMelodA(int nr) const { return perRowOrFirst(nr, &Row::intMSNMelodA); }

// Types 0 to 2 accept 0..6 (otherwise 0); type 4 accepts 1..6 with fallback 1, so a 0 is stored as
// 1.
void clsConfig::intMSNMelodA(int nr, int v)
{
    Row& r = row(nr);
    switch (deps::phoneType()) {
    case 0:
    case 1:
    case 2:
        assignNum(r.intMSNMelodA, r.chMSNMelodA, r.exMSNMelodA, clampOr(v, 0, 6, 0));
        break;
    case 4:
        assignNum(r.intMSNMelodA, r.chMSNMelodA, r.exMSNMelodA, clampOr(v, 1, 6, 1));
        break;
    case 3:
        // Kept in row 1 without range check.
        assignNum(rows_[0].intMSNMelodA, rows_[0].chMSNMelodA, r.exMSNMelodA, static_cast<Integer>(v));
        break;
    default:
        // Unknown telephone type: the value and the changed flag stay, only the exists flag is
        // set.
        r.exMSNMelodA = kTrue;
        break;
    }
}

Integer clsConfig::intMSNVol(int nr) const { return perRowOrFirst(nr, &Row::intMSNVol); }

void clsConfig::intMSNVol(int nr, int v)
{
    Row& r = row(nr);
    switch (deps::phoneType()) {
    case 0:
    case 1:
    case 2:
        assignNum(r.intMSNVol, r.chMSNVol, r.exMSNVol, clampOr(v, 0, 6, 0));
        break;
    case 4:
        assignNum(r.intMSNVol, r.chMSNVol, r.exMSNVol, clampOr(v, 0, 7, 0));
        break;
    case 3:
        assignNum(rows_[0].intMSNVol, rows_[0].chMSNVol, r.exMSNVol, clampOr(v, 0, 6, 0));
        break;
    default:
        r.exMSNVol = kTrue;
        break;
    }
}

Integer clsConfig::intUSERAnklopfen(int nr) const { return rowData(nr).intUSERAnklopfen; }
void clsConfig::intUSERAnklopfen(int nr, int v)
{
    Row& r = row(nr);
    // Waiting, COLP and CLIR per row are 0/1 values through bit().
    assignNum(r.intUSERAnklopfen, r.chUSERAnklopfen, r.exUSERAnklopfen, bit(v));
}
Integer clsConfig::intUSERMSNVol(int nr) const { return rowData(nr).intUSERMSNVol; }
void clsConfig::intUSERMSNVol(int nr, int v)
{
    Row& r = row(nr);
    // The user volume allows 0..7 whatever the telephone type.
    assignNum(r.intUSERMSNVol, r.chUSERMSNVol, r.exUSERMSNVol, clampOr(v, 0, 7, 0));
}
Integer clsConfig::intUSERColp(int nr) const { return rowData(nr).intUSERColp; }
void clsConfig::intUSERColp(int nr, int v)
{
    Row& r = row(nr);
    assignNum(r.intUSERColp, r.chUSERColp, r.exUSERColp, bit(v));
}
Integer clsConfig::intUSERClir(int nr) const { return rowData(nr).intUSERClir; }
void clsConfig::intUSERClir(int nr, int v)
{
    Row& r = row(nr);
    assignNum(r.intUSERClir, r.chUSERClir, r.exUSERClir, bit(v));
}
Integer clsConfig::intMSNRufart(int nr) const { return rowData(nr).intMSNRufart; }
void clsConfig::intMSNRufart(int nr, int v)
{
    Row& r = row(nr);
    // Kept to 0..4 so MSN_DisplayInList can name it from kRufartWords.
    assignNum(r.intMSNRufart, r.chMSNRufart, r.exMSNRufart, clampOr(v, 0, 4, 0));
}
QString clsConfig::strMSNRufartFile(int nr) const { return rowData(nr).strMSNRufartFile.value; }
// The ring sound file is the PC's own member: stored without flags or limits.
void clsConfig::strMSNRufartFile(int nr, const QString& v) { row(nr).strMSNRufartFile.store(v); }
Integer clsConfig::intMSNAnsage(int nr) const { return rowData(nr).intMSNAnsage; }
void clsConfig::intMSNAnsage(int nr, int v)
{
    Row& r = row(nr);
    // Only 0..3 and 255 survive; e.g. 7 is stored as 255, which the MSN list shows as "---".
    const Integer val = ((v >= 0 && v <= 3) || v == 255) ? static_cast<Integer>(v) : Integer(255);
    assignNum(r.intMSNAnsage, r.chMSNAnsage, r.exMSNAnsage, val);
}

// --- Destination keys ---------------------------------------------------

QString clsConfig::strZielwahl(int k) const { return keyData(k).strZielwahl.value; }
void clsConfig::strZielwahl(int k, const QString& v)
{
    Key& z = key(k);
    // Filtered by deps::textForPhone, then cut to 32 characters.
    assignText(z.strZielwahl, z.chZielwahl, z.exZielwahl, cut(deps::textForPhone(v), 32));
}
Integer clsConfig::exZielwahl(int k) const { return keyData(k).exZielwahl; }
void clsConfig::exZielwahl(int k, Integer v) { key(k).exZielwahl = v; }
Integer clsConfig::chZielwahl(int k) const { return keyData(k).chZielwahl; }
void clsConfig::chZielwahl(int k, Integer v) { key(k).chZielwahl = v; }

// --- Scalars ------------------------------------------------------------

#define MIRLA_SCALAR_BIT(name)                                                                                         \
    void clsConfig::int##name(int v) { assignNum(int##name##_, ch##name, ex##name, bit(v)); }
// Each expands to a 0/1 setter for one scalar: intBeep(2) stores 0 and still sets exBeep.
MIRLA_SCALAR_BIT(UmleitungKeypad)
MIRLA_SCALAR_BIT(UseAmtskennzifferIn)
MIRLA_SCALAR_BIT(COLP)
MIRLA_SCALAR_BIT(Anklopfen)
MIRLA_SCALAR_BIT(SCDIV)
MIRLA_SCALAR_BIT(Headset)
MIRLA_SCALAR_BIT(AutoKeypad)
MIRLA_SCALAR_BIT(ECT)
MIRLA_SCALAR_BIT(Mail)
MIRLA_SCALAR_BIT(CLIR)
MIRLA_SCALAR_BIT(ECTHangup)
MIRLA_SCALAR_BIT(Beep)
MIRLA_SCALAR_BIT(ABOn)
MIRLA_SCALAR_BIT(Mithören)
MIRLA_SCALAR_BIT(Sparfunktion)
MIRLA_SCALAR_BIT(ABSup)
#undef MIRLA_SCALAR_BIT

void clsConfig::intSprache(int v) { assignNum(intSprache_, chSprache, exSprache, clampOr(v, 0, 3, 0)); }
// Contrast 0..6, anything else 0.
void clsConfig::intContrast(int v) { assignNum(intContrast_, chContrast, exContrast, clampOr(v, 0, 6, 0)); }
void clsConfig::intGebühreneinheit(int v)
{
    // 0..99, otherwise 12: intGebühreneinheit(150) stores 12.
    assignNum(intGebühreneinheit_, chGebühreneinheit, exGebühreneinheit, clampOr(v, 0, 99, 12));
}
// 3..9 rings, otherwise 5: a 2 becomes 5.
void clsConfig::intABRufanzahl(int v) { assignNum(intABRufanzahl_, chABRufanzahl, exABRufanzahl, clampOr(v, 3, 9, 5)); }
void clsConfig::intABAufnahmezeit(int v)
{
    // Only 30, 60, 120, 180 and 255 are kept; e.g. 90 becomes 255.
    const Integer val =
        (v == 30 || v == 60 || v == 120 || v == 180 || v == 255) ? static_cast<Integer>(v) : Integer(255);
    assignNum(intABAufnahmezeit_, chABAufnahmezeit, exABAufnahmezeit, val);
}
void clsConfig::strAmtskennziffer(const QString& v)
{
    // Only the digits are kept (deps::digitsOnly), then the first 4 of them.
    assignText(strAmtskennziffer_, chAmtskennziffer, exAmtskennziffer, cut(deps::digitsOnly(v), 4));
}
// The currency text is only cut to 4 characters, not filtered.
void clsConfig::strWaehrung(const QString& v) { assignText(strWaehrung_, chWaehrung, exWaehrung, cut(v, 4)); }
void clsConfig::strParkkennziffer(const QString& v)
{
    assignText(strParkkennziffer_, chParkkennziffer, exParkkennziffer, cut(deps::digitsOnly(v), 2));
}
// PIN: digits only, at most 4.
void clsConfig::strPIN(const QString& v) { assignText(strPIN_, chPIN, exPIN, cut(deps::digitsOnly(v), 4)); }

// --- Defaults -----------------------------------------------------------

void clsConfig::SetDefault()
{
    // Only rows 1..5 are reset, not all kRows; the ring sound file, the user fields and every
    // changed flag keep their values, and all 21 keys lose text and exists flag.
    for (int i = 0; i < 5; ++i) {
        Row& r = rows_[static_cast<std::size_t>(i)];
        r.strMSN.store({});
        r.strMSNText.store({});
        r.intMSNMelodA = r.intMSNVol = r.intMSNRufart = r.intMSNAnsage = 0;
        r.exMSN = r.exMSNText = r.exMSNMelodA = r.exMSNVol = r.exMSNRufart = r.exMSNAnsage = kFalse;
    }
    for (Key& k : keys_) {
        k.strZielwahl.store({});
        k.exZielwahl = kFalse;
    }
    clearScalars(kFalse);
}

// Unlike SetDefault this covers all ten rows and marks the MSN fields present. Row 1 gets the MSN
// "*", which with wildcards allowed matches every number (empty prefix). Keys 1..20 are marked
// present with their texts kept; key 0 is left as it was.
void clsConfig::SetDefaultCAPI()
{
    for (Row& r : rows_) {
        r.strMSN.store({});
        r.exMSN = kTrue;
        r.strMSNText.store({});
        r.exMSNText = kTrue;
        r.intMSNMelodA = 0;
        r.exMSNMelodA = kTrue;
        r.intMSNVol = 6;
        r.exMSNVol = kTrue;
        r.intMSNRufart = 0;
        r.exMSNRufart = kFalse;
        r.intMSNAnsage = 0;
        r.exMSNAnsage = kFalse;
        r.strMSNRufartFile.store(QStringLiteral("ring.wav"));
    }
    rows_[0].strMSN.store(QStringLiteral("*"));
    rows_[0].exMSN = kTrue;
    for (int k = 1; k <= kMaxKey; ++k)
        keys_[static_cast<std::size_t>(k)].exZielwahl = kTrue;

    clearScalars(kTrue);
}

// The scalars both defaults clear (UmleitungKeypad, ECTHangup, AutoKeypad,
// Contrast and Waehrung keep theirs): the first seven are marked absent, the
// others get exRest.
void clsConfig::clearScalars(Integer exRest)
{
    // Changed flags are not touched here, so a reset by itself neither sets nor clears Changed().
    intSprache_ = 0;
    exSprache = kFalse;
    strAmtskennziffer_.store({});
    exAmtskennziffer = kFalse;
    intUseAmtskennzifferIn_ = 0;
    exUseAmtskennzifferIn = kFalse;
    strParkkennziffer_.store({});
    exParkkennziffer = kFalse;
    intCOLP_ = 0;
    exCOLP = kFalse;
    intAnklopfen_ = 0;
    exAnklopfen = kFalse;
    intSCDIV_ = 0;
    exSCDIV = kFalse;
    intGebühreneinheit_ = 0;
    exGebühreneinheit = exRest;
    intHeadset_ = 0;
    exHeadset = exRest;
    intECT_ = 0;
    exECT = exRest;
    intMail_ = 0;
    exMail = exRest;
    intCLIR_ = 0;
    exCLIR = exRest;
    intBeep_ = 0;
    exBeep = exRest;
    strPIN_.store({});
    exPIN = exRest;
    intABOn_ = 0;
    exABOn = exRest;
    intABRufanzahl_ = 0;
    exABRufanzahl = exRest;
    intABAufnahmezeit_ = 0;
    exABAufnahmezeit = exRest;
    intMithören_ = 0;
    exMithören = exRest;
    intSparfunktion_ = 0;
    exSparfunktion = exRest;
    intABSup_ = 0;
    exABSup = exRest;
}

// --- Change tracking ----------------------------------------------------

namespace {
// Visits all 25 scalar (exists, changed) pairs; Changed(bool) and anyFlag both depend on this list
// being complete.
template <typename F> void forScalarFlags(clsConfig& c, F&& f)
{
    f(c.exUmleitungKeypad, c.chUmleitungKeypad);
    f(c.exECTHangup, c.chECTHangup);
    f(c.exAutoKeypad, c.chAutoKeypad);
    f(c.exContrast, c.chContrast);
    f(c.exWaehrung, c.chWaehrung);
    f(c.exSprache, c.chSprache);
    f(c.exAmtskennziffer, c.chAmtskennziffer);
    f(c.exUseAmtskennzifferIn, c.chUseAmtskennzifferIn);
    f(c.exParkkennziffer, c.chParkkennziffer);
    f(c.exGebühreneinheit, c.chGebühreneinheit);
    f(c.exCOLP, c.chCOLP);
    f(c.exAnklopfen, c.chAnklopfen);
    f(c.exSCDIV, c.chSCDIV);
    f(c.exHeadset, c.chHeadset);
    f(c.exECT, c.chECT);
    f(c.exMail, c.chMail);
    f(c.exCLIR, c.chCLIR);
    f(c.exBeep, c.chBeep);
    f(c.exPIN, c.chPIN);
    f(c.exABOn, c.chABOn);
    f(c.exABRufanzahl, c.chABRufanzahl);
    f(c.exABAufnahmezeit, c.chABAufnahmezeit);
    f(c.exMithören, c.chMithören);
    f(c.exSparfunktion, c.chSparfunktion);
    f(c.exABSup, c.chABSup);
}

// Visits the 11 flag pairs of one row, the same settings as the row accessor macros.
template <typename F> void forRowFlags(Row& r, F&& f)
{
    f(r.exMSN, r.chMSN);
    f(r.exMSNText, r.chMSNText);
    f(r.exMSNMelodA, r.chMSNMelodA);
    f(r.exMSNVol, r.chMSNVol);
    f(r.exMSNRufart, r.chMSNRufart);
    f(r.exMSNAnsage, r.chMSNAnsage);
    f(r.exUSERClir, r.chUSERClir);
    f(r.exUSERMSNVol, r.chUSERMSNVol);
    f(r.exUSERParkcode, r.chUSERParkcode);
    f(r.exUSERAnklopfen, r.chUSERAnklopfen);
    f(r.exUSERColp, r.chUSERColp);
}
} // namespace

// Only rows 1..5 are written, so the changed flags of rows 6..10 keep their values; all 21 keys
// and the scalars are written, and exists flags are never touched.
void clsConfig::Changed(bool trueFalse)
{
    const Integer v = trueFalse ? kTrue : kFalse;
    auto set = [v](Integer&, Integer& ch) { ch = v; };
    for (int i = 0; i < 5; ++i)
        forRowFlags(rows_[static_cast<std::size_t>(i)], set);
    for (Key& k : keys_)
        k.chZielwahl = v;
    forScalarFlags(*this, set);
}

// Whether any changed (or exists) flag of rows 1..5, keys 1..20 or the
// scalars is set.
bool clsConfig::anyFlag(bool changedFlags) const
{
    // The shared visitors take non-const references; orFlag only reads through them.
    auto& self = const_cast<clsConfig&>(*this);
    Integer acc = 0;
    auto orFlag = [&acc, changedFlags](Integer& ex, Integer& ch) {
        // OR-ing keeps any nonzero bit, so a flag counts when it is nonzero at all, not only when
        // it is kTrue.
        acc = static_cast<Integer>(acc | (changedFlags ? ch : ex));
    };
    for (int i = 0; i < 5; ++i)
        forRowFlags(self.rows_[static_cast<std::size_t>(i)], orFlag);
    // Key 0 is skipped: its changed flag set by Changed(true) never makes Changed() true.
    for (int k = 1; k <= kMaxKey; ++k) {
        Key& z = self.keys_[static_cast<std::size_t>(k)];
        orFlag(z.exZielwahl, z.chZielwahl);
    }
    forScalarFlags(self, orFlag);
    return acc != 0;
}

bool clsConfig::Changed() const { return anyFlag(true); }

bool clsConfig::Exists() const { return anyFlag(false); }

// --- Matching -----------------------------------------------------------

Integer matchMsn(const MsnRows& rows, const QString& number, bool wildCardAllowed)
{
    // The exact pass comes first and the lowest row wins, returned 1-based; wildcards are tried
    // only when no row matches exactly.
    for (int i = 0; i < kRows; ++i)
        if (rows[static_cast<std::size_t>(i)] == number)
            return static_cast<Integer>(i + 1);
    if (!wildCardAllowed)
        return 0;
    // Only the text before the first '*' counts and the rest is ignored: the row "0301*" serves
    // "03012345"; the first row in order whose prefix fits wins.
    for (int i = 0; i < kRows; ++i) {
        const QString& msn = rows[static_cast<std::size_t>(i)];
        const qsizetype star = msn.indexOf(QLatin1Char('*'));
        if (star < 0)
            continue;
        const QString prefix = msn.left(star);
        if (prefix.size() <= number.size() && number.startsWith(prefix))
            return static_cast<Integer>(i + 1);
    }
    return 0;
}

Integer clsConfig::GetMatchMSNNummer(const QString& strNummer, bool WildCardAllowed) const
{
    // The MSN texts are copied into MsnRows so this method and the check against configuration 1
    // share the one rule in matchMsn.
    MsnRows msns;
    for (int i = 0; i < kRows; ++i)
        msns[static_cast<std::size_t>(i)] = rows_[static_cast<std::size_t>(i)].strMSN.value;
    return matchMsn(msns, strNummer, WildCardAllowed);
}

Integer matchCalledNumberOnConfig1(const QString& number, bool wildCardAllowed)
{
    const auto first = Config1();
    // 0 when no configuration 1 is published.
    return first ? first->match(number, wildCardAllowed) : Integer(0);
}

QString clsConfig::trlMSNNummerToName(const QString& strNummer, bool AllowWildCard) const
{
    const Integer r = GetMatchMSNNummer(strNummer, AllowWildCard);
    // An unmatched number comes back as it is; a match gives that row's MSN text instead.
    return r == 0 ? strNummer : strMSNText(r);
}

// --- List fillers -------------------------------------------------------

void clsConfig::Ziel_DisplayInList(ListView* lvList) const
{
    // Only keys whose exists flag is exactly kTrue are listed. For telephone type 4, key 0 is
    // hidden and keys 10 and 11 are labelled "*" and "#" while their tags stay 10 and 11.
    if (!lvList)
        return;
    lvList->clearItems();
    const bool z22 = deps::phoneType() == 4;
    for (int k = 0; k <= kMaxKey; ++k) {
        const Key& z = keys_[static_cast<std::size_t>(k)];
        if (z.exZielwahl != kTrue)
            continue;
        if (z22 && k == 0)
            continue;
        ListItem item;
        item.text = QString::number(k);
        if (z22 && k == 10)
            item.text = QStringLiteral("*");
        else if (z22 && k == 11)
            item.text = QStringLiteral("#");
        item.tag = k;
        item.subItems << z.strZielwahl.value;
        lvList->addItem(item);
    }
}

namespace {
// The row lists show one item for each row whose MSN exists.
template <typename MakeItem> void fillRowList(ListView* lvList, const std::array<Row, kRows>& rows, MakeItem&& makeItem)
{
    if (!lvList)
        return;
    lvList->clearItems();
    for (int nr = 1; nr <= kRows; ++nr) {
        const Row& r = rows[static_cast<std::size_t>(nr - 1)];
        // Exactly kTrue counts here: a flag holding 1 hides the row.
        if (r.exMSN == kTrue)
            lvList->addItem(makeItem(nr, r));
    }
}
} // namespace

void clsConfig::MSN_DisplayInList(ListView* lvList) const
{
    // The sub-items always come in the same six columns (MSN, text, ring sound file, volume, ring
    // kind, announcement), left empty when a setting is absent, so the columns stay aligned. The
    // volume goes through intMSNVol, so type 3 shows row 1's volume on every row.
    fillRowList(lvList, rows_, [this](int nr, const Row& r) {
        ListItem item;
        item.text = QLatin1Char(' ') + QString::number(nr);
        item.tag = nr;
        item.smallIcon = r.strMSN.value.isEmpty() ? QStringLiteral("S0") : QStringLiteral("S1");
        QString rufart;
        if (r.exMSNRufart == kTrue && r.intMSNRufart >= 0 && r.intMSNRufart <= 4)
            rufart = kRufartWords[r.intMSNRufart];
        QString ansage;
        if (r.exMSNAnsage == kTrue)
            ansage = r.intMSNAnsage == 255 ? QStringLiteral("---") : QString::number(r.intMSNAnsage);
        item.subItems << r.strMSN.value << (r.exMSNText == kTrue ? r.strMSNText.value : QString())
                      << (r.exMSNMelodA == kTrue ? r.strMSNRufartFile.value : QString())
                      << (r.exMSNVol == kTrue ? QString::number(intMSNVol(nr)) : QString()) << rufart << ansage;
        return item;
    });
}

void clsConfig::ABCAPI_DisplayInList(ListView* lvList) const
{
    // The row text is "nr:  MSN"; the icon is S1 whenever intCAPIABOn is nonzero. No exists flag
    // is checked, since these members have none.
    fillRowList(lvList, rows_, [](int nr, const Row& r) {
        ListItem item;
        item.text = QString::number(nr) + QStringLiteral(":  ") + r.strMSN.value;
        item.tag = nr;
        item.smallIcon = r.intCAPIABOn != 0 ? QStringLiteral("S1") : QStringLiteral("S0");
        item.subItems << r.strCAPIABFile.value << QString::number(r.intCAPIABRufanzahl)
                      << QString::number(r.intCAPIABAufnahmezeit);
        return item;
    });
}

} // namespace mirla::config
