/*
 * Holds the configuration editor's logic apart from its windows: tree node keys, splitter limits,
 * number-box parsing, cleaning of dropped text, one copy buffer for whole configurations, MSN rows
 * and destination keys, and the mapping of a configuration to and from the telephone, E22 and user
 * page models. The fill functions mark each field enabled from its setting's ex flag, and the
 * store functions write back only enabled fields, so a setting the configuration lacks is never
 * overwritten. Configurations are reached through the global Configs list by 1-based index, which
 * validIndex checks before every use. keepEdits merges what the user changed on a page into values
 * read afresh after the configuration changed underneath.
 */
#include "konfiglogic.h"

#include <calls/modduosound.h>
#include <common/inifile.h>
#include <common/paths.h>
#include <common/language.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <config/colconfig.h>

#include <cmath>

namespace mirla::configeditor {

using mirla::config::kTrue;

std::int16_t KonfigOpen = 0;
std::int16_t KonfigE22Open = 0;

// --- Tree nodes -------------------------------------------------------------------

QString nodeKey(int index) { return (index == 1 ? QStringLiteral("E") : QStringLiteral("C")) + QString::number(index); }

// Reads the digits after the one-letter prefix that nodeKey writes and stops at the first
// non-digit, so "C12" gives 12 and "C" or "X" gives 0, which validIndex rejects. The n < 100000
// test stops the loop before another digit could overflow, so the result is at most 999999.
int nodeIndex(const QString& key)
{
    int n = 0;
    for (qsizetype i = 1; i < key.size() && key[i].isDigit() && n < 100000; ++i)
        n = n * 10 + key[i].digitValue();
    return n;
}

// False while Configs does not exist, and for 0 or any index past Count.
bool validIndex(int index) { return Configs && index >= 1 && index <= Configs->Count(); }

// --- Layout -------------------------------------------------------------------------

SplitterLayout SizeControls(std::int32_t x, std::int32_t windowWidth, std::int32_t pageWidth)
{
    // Keeps the left pane at least 1500 wide and leaves the page width plus 300 to its right; when
    // both do not fit, the window width grows instead. Example: x 2000, window 5000, page 4000
    // gives 5000-4000-300 = 700, raised to 1500, so the window becomes 1500+4000+300 = 5800.
    if (x < 1500)
        x = 1500;
    if (windowWidth - pageWidth - 300 < x) {
        x = windowWidth - pageWidth - 300;
        if (x < 1500) {
            x = 1500;
            windowWidth = x + pageWidth + 300;
        }
    }
    return {x, windowWidth};
}

// Clamps the grip to 500 from either edge; the upper clamp is applied last, so a window narrower
// than 1000 gives less than 500 (window 800 gives at most 300).
std::int32_t dragPosition(std::int32_t gripLeft, std::int32_t pointerX, std::int32_t windowWidth)
{
    std::int32_t pos = gripLeft + pointerX;
    if (pos < 500)
        pos = 500;
    if (pos > windowWidth - 500)
        pos = windowWidth - 500;
    return pos;
}

// A move of exactly 20 twips on both axes does not start a drag; 21 on either does.
bool dragStarts(std::int32_t dxTwips, std::int32_t dyTwips) { return std::abs(dxTwips) > 20 || std::abs(dyTwips) > 20; }

// --- Number boxes ---------------------------------------------------------------

std::int16_t numberOfText(const QString& text)
{
    // A lenient reader: leading blanks, one sign, then digits with blanks and tabs skipped between
    // them ("1 2" gives 12), an optional fraction, rounding and clamping to the 16-bit range. Text
    // with no digit gives 0, and trailing text is ignored ("12abc" gives 12).
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    double value = 0;
    bool any = false;
    for (skipBlanks(); i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); skipBlanks()) {
        // Once the value reaches 1e9, further digits are dropped; the clamp below still yields
        // 32767, and the double never grows without limit.
        if (value < 1e9)
            value = value * 10 + (text[i].unicode() - '0');
        any = true;
        ++i;
    }
    // A fraction also counts without integer digits: ".5" gives 0.5, which rounds to 0.
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        for (skipBlanks(); i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); skipBlanks()) {
            value += scale * (text[i].unicode() - '0');
            scale /= 10;
            any = true;
            ++i;
        }
    }
    if (!any)
        return 0;
    // In the default rounding mode, 2.5 gives 2 and 3.5 gives 4; "-40000" then clamps to -32768.
    value = std::nearbyint(negative ? -value : value); // halves to even
    if (value > 32767)
        return 32767;
    if (value < -32768)
        return -32768;
    return static_cast<std::int16_t>(value);
}

std::optional<QString> spinStep(const QString& text, bool up, int lower, int upper)
{
    // Text that is not a number counts as 0, so "abc" steps up to "1". A value outside the range
    // moves one step toward it: "9" with upper 5 steps down to "8". At a bound the result is empty
    // and the caller keeps the text.
    const int v = numberOfText(text);
    if (up && v < upper)
        return QString::number(v + 1);
    if (!up && v > lower)
        return QString::number(v - 1);
    return std::nullopt;
}

// --- Dropped numbers --------------------------------------------------------------

std::optional<QString> droppedText(const std::optional<QByteArray>& numberFormat,
                                   const std::optional<QString>& plainText)
{
    // The number format is read as little-endian UTF-16 units up to the first zero unit, and an
    // odd last byte is ignored. Plain text is cut at its first NUL. With neither format present
    // there is no text at all.
    QString raw;
    if (numberFormat) {
        for (qsizetype i = 0; i + 1 < numberFormat->size(); i += 2) {
            const char16_t c = char16_t(uchar((*numberFormat)[i]) | (uchar((*numberFormat)[i + 1]) << 8));
            if (c == 0)
                break;
            raw += QChar(c);
        }
    } else if (plainText) {
        raw = *plainText;
        const qsizetype nul = raw.indexOf(QChar(0));
        if (nul >= 0)
            raw.truncate(nul);
    } else {
        return std::nullopt;
    }
    // The key's text becomes part of an AT command line: a CR or LF in it
    // would end that line and start another command.
    QString clean;
    clean.reserve(raw.size());
    for (QChar c : raw)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean += c;
    return basCommon::TrimBlanks(clean);
}

// --- Copy, Paste, Delete entry -------------------------------------------------

CopyBuffer::CopyBuffer() = default;
CopyBuffer::~CopyBuffer() = default;

// The buffer is created even when the current index is invalid, and every valid copy takes the
// whole configuration. pasteState_ is reset first and set to 2 only when the focus names something
// to paste; kind_ records what it names (1 tree node, 2 MSN row, 3 destination key), and row_
// records the row or key.
void CopyBuffer::copy(const EditContext& c)
{
    if (!buffer_)
        buffer_ = std::make_unique<clsConfig>();
    if (!validIndex(c.current))
        return;
    clsConfig* cur = Configs->Item(c.current);
    colConfig::CopyAllFromKonfToKonf(cur, buffer_.get());
    source_ = c.current;
    pasteState_ = 0;
    switch (c.focus) {
    case Focus::ListMSN:
        if (c.msnRow >= 1 && c.msnRow <= mirla::config::kRows) {
            // Rows 6..10 are not part of the whole-configuration copy.
            colConfig::CopyMSNfromKonfToKonf(cur, buffer_.get(), c.msnRow, c.msnRow);
            pasteState_ = 2;
            kind_ = 2;
            row_ = c.msnRow;
        }
        break;
    case Focus::ListZiel:
        if (c.key >= 0 && c.key <= mirla::config::kMaxKey) {
            pasteState_ = 2;
            kind_ = 3;
            row_ = c.key;
        }
        break;
    case Focus::Tree:
        if (c.node) {
            pasteState_ = 2;
            kind_ = 1;
        }
        break;
    case Focus::Other:
        break;
    }
}

// False only when nothing was copied or the current index is invalid; otherwise true, even when
// the focus and kind_ do not match and nothing changes. In a list, the copied row or key goes to
// the selected one. On the tree, a row or key goes to the same number it came from.
bool CopyBuffer::paste(const EditContext& c)
{
    if (pasteState_ == 0 || !buffer_ || !validIndex(c.current))
        return false;
    clsConfig* cur = Configs->Item(c.current);
    switch (c.focus) {
    case Focus::ListMSN:
        if (kind_ == 2 && c.msnRow >= 1)
            colConfig::CopyMSNfromKonfToKonf(buffer_.get(), cur, row_, c.msnRow);
        break;
    case Focus::ListZiel:
        if (kind_ == 3 && c.key >= 0)
            colConfig::CopyZielfromKonfToKonf(buffer_.get(), cur, row_, c.key);
        break;
    case Focus::Tree:
        if (kind_ == 1) {
            // Pasting a whole configuration onto itself, or with no node selected, cancels paste
            // until the next copy.
            if (source_ == c.current || !c.node)
                pasteState_ = 0;
            else
                colConfig::CopyAllFromKonfToKonf(buffer_.get(), cur);
        } else if (kind_ == 2 && c.msnRow >= 1) {
            colConfig::CopyMSNfromKonfToKonf(buffer_.get(), cur, row_, row_);
        } else if (kind_ == 3 && c.key >= 0) {
            colConfig::CopyZielfromKonfToKonf(buffer_.get(), cur, row_, row_);
        }
        break;
    case Focus::Other:
        break;
    }
    return true;
}

// blank is a default configuration that takes from cur what CopyExFromKonfToKonf copies; after a
// yes, the chosen row or key is copied from blank over cur. For the tree, this only reports
// through deleteConfig that the selected configuration is to be deleted; the caller removes it.
// False only for an invalid current index.
bool CopyBuffer::deleteEntry(const EditContext& c, bool& deleteConfig)
{
    deleteConfig = false;
    if (!validIndex(c.current))
        return false;
    clsConfig* cur = Configs->Item(c.current);
    clsConfig blank;
    colConfig::CopyExFromKonfToKonf(cur, &blank);
    switch (c.focus) {
    case Focus::ListMSN:
        if (c.msnRow >= 1 && mirla::prompt().askYesNo(modLanguage::GetLangString(5151)))
            colConfig::CopyMSNfromKonfToKonf(&blank, cur, c.msnRow, c.msnRow);
        break;
    case Focus::ListZiel:
        // With no key selected, delete also cancels paste.
        if (c.key < 0)
            pasteState_ = 0;
        else if (mirla::prompt().askYesNo(modLanguage::GetLangString(5152)))
            colConfig::CopyZielfromKonfToKonf(&blank, cur, c.key, c.key);
        break;
    case Focus::Tree:
        deleteConfig = c.node;
        break;
    case Focus::Other:
        break;
    }
    return true;
}

// The target is checked before the self-drop test, so an invalid target is rejected without a
// message. Rows outside 1..kRows are skipped, and the others are copied to the same row number.
bool dropMsnRowsOnNode(int target, int current, const QList<int>& rows)
{
    if (!validIndex(target))
        return false;
    if (target == current) {
        mirla::prompt().message(modLanguage::GetLangString(1192), mirla::PromptButtons::OkCancel,
                                mirla::PromptIcon::Information);
        return false;
    }
    if (!validIndex(current))
        return false;
    const clsConfig* src = Configs->Item(current);
    clsConfig* dst = Configs->Item(target);
    for (int r : rows)
        if (r >= 1 && r <= mirla::config::kRows)
            colConfig::CopyMSNfromKonfToKonf(src, dst, r, r);
    return true;
}

// --- The telephone pages ------------------------------------------------------

namespace {

bool on(std::int16_t flag) { return flag == kTrue; }

// The second member is true unless hideMissing is set and the setting is absent; only a stored 1
// shows checked, so 2 or -1 show unchecked.
Check check(std::int16_t ex, int value, bool hideMissing = false)
{
    return {on(ex), !hideMissing || on(ex), value == 1};
}
Text number(std::int16_t ex, int value) { return {on(ex), QString::number(value)}; }
// A text whose setting does not exist shows "---".
Text textOrDashes(std::int16_t ex, const QString& value) { return {on(ex), on(ex) ? value : QStringLiteral("---")}; }
// A stored value outside 0..count-1 leaves position at its default and marks the choice held, so
// storeChoice keeps the stored value. Example: a ring melody stored as 0 becomes position -1 and
// is held.
Choice choice(std::int16_t ex, int position, int count)
{
    Choice ch;
    ch.enabled = on(ex);
    if (position >= 0 && position < count)
        ch.position = position;
    else
        ch.held = true;
    return ch;
}

template <typename Set> void storeCheck(const Check& c, Set&& set)
{
    if (c.enabled)
        set(c.checked ? 1 : 0);
}
template <typename Set> void storeNumber(const Text& t, Set&& set)
{
    if (t.enabled)
        set(numberOfText(t.text));
}
template <typename Set> void storeText(const Text& t, Set&& set)
{
    if (t.enabled)
        set(basCommon::TrimBlanks(t.text));
}
// A held choice keeps the stored value.
template <typename Set> void storeChoice(const Choice& c, Set&& set)
{
    // Also ignores a negative position, so an unheld choice with no selection stores nothing.
    if (c.enabled && !c.held && c.position >= 0)
        set(c.position);
}

} // namespace

// Languages map to positions 0..languageCount-1. A park or exchange code whose setting is absent
// shows "---" but is disabled, so storeText never writes the dashes back. The PIN shows its stored
// text either way.
TelephonePages fillTelephonePages(const clsConfig& c, int languageCount)
{
    TelephonePages p;
    p.CLIR = check(c.exCLIR, c.intCLIR());
    p.COLP = check(c.exCOLP, c.intCOLP());
    p.Anklopfen = check(c.exAnklopfen, c.intAnklopfen());
    p.Vermitteln = check(c.exECT, c.intECT());
    p.Sprache = choice(c.exSprache, c.intSprache(), languageCount);
    p.FehlerTon = check(c.exBeep, c.intBeep(), true);
    p.Headset = check(c.exHeadset, c.intHeadset(), true);
    p.Gebühreneinheit = number(c.exGebühreneinheit, c.intGebühreneinheit());
    p.Parkkennziffer = textOrDashes(c.exParkkennziffer, c.strParkkennziffer());
    p.Amtskennziffer = textOrDashes(c.exAmtskennziffer, c.strAmtskennziffer());
    p.UseAmtskennziffer = check(c.exUseAmtskennzifferIn, c.intUseAmtskennzifferIn(), true);
    p.ABON = check(c.exABOn, c.intABOn());
    p.PinNummer = {on(c.exPIN), c.strPIN()};
    p.AnzRufsignale = number(c.exABRufanzahl, c.intABRufanzahl());
    p.MaxTime = number(c.exABAufnahmezeit, c.intABAufnahmezeit());
    p.Mithören = check(c.exMithören, c.intMithören());
    p.Sparfunktion = check(c.exSparfunktion, c.intSparfunktion());
    return p;
}

// Each field is written only when enabled, which keeps absent settings unchanged; numbers go
// through numberOfText, and texts are trimmed.
void storeTelephonePages(clsConfig& c, const TelephonePages& p)
{
    storeCheck(p.CLIR, [&](int v) { c.intCLIR(v); });
    storeCheck(p.COLP, [&](int v) { c.intCOLP(v); });
    storeCheck(p.Anklopfen, [&](int v) { c.intAnklopfen(v); });
    storeCheck(p.Vermitteln, [&](int v) { c.intECT(v); });
    storeChoice(p.Sprache, [&](int v) { c.intSprache(v); });
    storeCheck(p.FehlerTon, [&](int v) { c.intBeep(v); });
    storeCheck(p.Headset, [&](int v) { c.intHeadset(v); });
    storeNumber(p.Gebühreneinheit, [&](int v) { c.intGebühreneinheit(v); });
    storeText(p.Parkkennziffer, [&](const QString& v) { c.strParkkennziffer(v); });
    storeText(p.Amtskennziffer, [&](const QString& v) { c.strAmtskennziffer(v); });
    storeCheck(p.UseAmtskennziffer, [&](int v) { c.intUseAmtskennzifferIn(v); });
    storeCheck(p.ABON, [&](int v) { c.intABOn(v); });
    storeText(p.PinNummer, [&](const QString& v) { c.strPIN(v); });
    storeNumber(p.AnzRufsignale, [&](int v) { c.intABRufanzahl(v); });
    storeNumber(p.MaxTime, [&](int v) { c.intABAufnahmezeit(v); });
    storeCheck(p.Mithören, [&](int v) { c.intMithören(v); });
    storeCheck(p.Sparfunktion, [&](int v) { c.intSparfunktion(v); });
}

E22Pages fillE22Pages(const clsConfig& c, int languageCount)
{
    E22Pages p;
    p.Sprache = choice(c.exSprache, c.intSprache(), languageCount);
    p.Amtskennziffer = textOrDashes(c.exAmtskennziffer, c.strAmtskennziffer());
    p.UseAmtskennziffer = check(c.exUseAmtskennzifferIn, c.intUseAmtskennzifferIn(), true);
    p.RufumleitungKeypad = check(c.exUmleitungKeypad, c.intUmleitungKeypad(), true);
    p.VermittelnDisconnect = check(c.exECT, c.intECT(), true);
    p.VermittelnAuflegen = check(c.exECTHangup, c.intECTHangup(), true);
    p.Keypadumschaltung = check(c.exAutoKeypad, c.intAutoKeypad(), true);
    p.Headset = check(c.exHeadset, c.intHeadset(), true);
    p.DisplayKontrast = number(c.exContrast, c.intContrast());
    p.Gebühreneinheit = number(c.exGebühreneinheit, c.intGebühreneinheit());
    p.Waehrungsstring = {on(c.exWaehrung), c.strWaehrung()};
    return p;
}

// Mirrors fillE22Pages field for field, so a field added to one must be added to the other.
void storeE22Pages(clsConfig& c, const E22Pages& p)
{
    storeChoice(p.Sprache, [&](int v) { c.intSprache(v); });
    storeText(p.Amtskennziffer, [&](const QString& v) { c.strAmtskennziffer(v); });
    storeCheck(p.UseAmtskennziffer, [&](int v) { c.intUseAmtskennzifferIn(v); });
    storeCheck(p.RufumleitungKeypad, [&](int v) { c.intUmleitungKeypad(v); });
    storeCheck(p.VermittelnDisconnect, [&](int v) { c.intECT(v); });
    storeCheck(p.VermittelnAuflegen, [&](int v) { c.intECTHangup(v); });
    storeCheck(p.Keypadumschaltung, [&](int v) { c.intAutoKeypad(v); });
    storeNumber(p.DisplayKontrast, [&](int v) { c.intContrast(v); });
    storeNumber(p.Gebühreneinheit, [&](int v) { c.intGebühreneinheit(v); });
    storeText(p.Waehrungsstring, [&](const QString& v) { c.strWaehrung(v); });
    storeCheck(p.Headset, [&](int v) { c.intHeadset(v); });
}

// The user checks always pass true as their second member, whatever the ex flag. Ring melodies are
// stored 1..6 and shown at positions 0..5; the volumes map directly, 0..7 and 0..6.
UserPages fillUser(const clsConfig& c, int u)
{
    UserPages p;
    p.CLIR = {on(c.exUSERClir(u)), true, c.intUSERClir(u) == 1};
    p.Parkkennziffer = {on(c.exUSERParkcode(u)), c.strUSERParkcode(u)};
    p.Anklopfen = {on(c.exUSERAnklopfen(u)), true, c.intUSERAnklopfen(u) == 1};
    p.COLP = {on(c.exUSERColp(u)), true, c.intUSERColp(u) == 1};
    p.MSN = {on(c.exMSN(u)), c.strMSN(u)};
    p.MSNText = {on(c.exMSNText(u)), c.strMSNText(u)};
    p.MSNRufmelodie = choice(c.exMSNMelodA(u), c.intMSNMelodA(u) - 1, 6);
    p.MSNVol = choice(c.exMSNVol(u), c.intMSNVol(u), 8);
    p.MSNHoererLautstaerke = choice(c.exUSERMSNVol(u), c.intUSERMSNVol(u), 7);
    return p;
}

void storeUser(clsConfig& c, int u, const UserPages& p)
{
    storeCheck(p.CLIR, [&](int v) { c.intUSERClir(u, v); });
    storeText(p.Parkkennziffer, [&](const QString& v) { c.strUSERParkcode(u, v); });
    storeCheck(p.Anklopfen, [&](int v) { c.intUSERAnklopfen(u, v); });
    storeCheck(p.COLP, [&](int v) { c.intUSERColp(u, v); });
    storeText(p.MSN, [&](const QString& v) { c.strMSN(u, v); });
    storeText(p.MSNText, [&](const QString& v) { c.strMSNText(u, v); });
    // Adds back the 1 that fillUser took off, so position 0 stores melody 1.
    storeChoice(p.MSNRufmelodie, [&](int v) { c.intMSNMelodA(u, v + 1); });
    storeChoice(p.MSNVol, [&](int v) { c.intMSNVol(u, v); });
    storeChoice(p.MSNHoererLautstaerke, [&](int v) { c.intUSERMSNVol(u, v); });
}

// --- Program-wide settings ---------------------------------------------------------

std::int32_t blockSize()
{
    // 256 when the ISDN section has no BlockSize.
    return mirla::ini::readInt(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"), 256);
}

// Only values that differ from the stored ones are taken; a sound change is published first, so
// calls use it at once, and then all sound settings are saved in one call. The block size is
// written on its own into the ISDN section, and a failed write adds the settings file to the list
// only once. The result tells whether anything changed, even when a write failed.
bool storeProgramSettings(const SoundChoice& shown, QStringList* notWritten)
{
    modDuoSound::SoundSettings& s = modDuoSound::Sound();
    bool changed = false;
    if (shown.soundFolder != s.DefaultSoundPath) {
        s.DefaultSoundPath = shown.soundFolder;
        changed = true;
    }
    if (shown.inDevice && *shown.inDevice != s.InDevice) {
        s.InDevice = *shown.inDevice;
        changed = true;
    }
    if (shown.outDevice && *shown.outDevice != s.OutDevice) {
        s.OutDevice = *shown.outDevice;
        changed = true;
    }
    if (shown.format && *shown.format != s.FormatRecording) {
        s.FormatRecording = static_cast<std::int16_t>(*shown.format);
        changed = true;
    }
    QStringList failed;
    if (changed) {
        // The calls record and resolve with the stored settings from now on.
        modDuoSound::PublishSound();
        failed = modDuoSound::SaveSettings();
    }
    // blockSize() reads the settings file again, so the comparison is with what the file holds
    // now.
    if (shown.blockSize && *shown.blockSize != blockSize()) {
        if (!mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("ISDN"), QStringLiteral("BlockSize"),
                                  *shown.blockSize) &&
            !failed.contains(Settings().SettingsFile))
            failed << Settings().SettingsFile;
        changed = true;
    }
    if (notWritten)
        *notWritten << failed;
    return changed;
}

void showRestartNotice()
{
    // A fixed text, not taken from GetLangString as the other prompts are.
    mirla::prompt().message(QStringLiteral("Die Änderungen der Sound und ISDN Einstellungen werden erst nach dem "
                                           "nächsten Neustart des Programms vorgenommen"),
                            mirla::PromptButtons::Ok, mirla::PromptIcon::Information);
}

// --- Values the user changed while a configuration changed underneath ---------------

namespace {

// Only values are compared: the enabled flags are ignored, so a setting that appears or disappears
// does not count as an edit.
bool sameValue(const Check& a, const Check& b) { return a.checked == b.checked; }
bool sameValue(const Text& a, const Text& b) { return a.text == b.text; }
bool sameValue(const Choice& a, const Choice& b) { return a.position == b.position && a.held == b.held; }
void takeValue(Check& d, const Check& s) { d.checked = s.checked; }
void takeValue(Text& d, const Text& s) { d.text = s.text; }
void takeValue(Choice& d, const Choice& s)
{
    d.position = s.position;
    d.held = s.held;
}

// The value of every field in Fields that `now` changed against `shown`,
// into `fresh`; or (differ) whether any field's value differs.
template <auto... Fields> struct PageFields {
    // For each listed field, a value the user changed against what was shown replaces the fresh
    // one, and any other field keeps the fresh value; the fresh enabled flags always stay.
    // Example: Headset shown unchecked and now checked, with fresh unchecked, gives checked;
    // Sprache shown 2 and still 2, with fresh 3, gives 3.
    template <typename P> static P keep(const P& shown, const P& now, P fresh)
    {
        ((sameValue(now.*Fields, shown.*Fields) ? void() : takeValue(fresh.*Fields, now.*Fields)), ...);
        return fresh;
    }
    template <typename P> static bool differ(const P& a, const P& b)
    {
        // True as soon as one listed field's value differs.
        return !(sameValue(a.*Fields, b.*Fields) && ...);
    }
};

using E22Fields = PageFields<&E22Pages::Sprache, &E22Pages::Amtskennziffer, &E22Pages::UseAmtskennziffer,
                             &E22Pages::DisplayKontrast, &E22Pages::VermittelnDisconnect, &E22Pages::VermittelnAuflegen,
                             &E22Pages::Headset, &E22Pages::RufumleitungKeypad, &E22Pages::Keypadumschaltung,
                             &E22Pages::Gebühreneinheit, &E22Pages::Waehrungsstring>;
using UserFields =
    PageFields<&UserPages::CLIR, &UserPages::Anklopfen, &UserPages::COLP, &UserPages::Parkkennziffer, &UserPages::MSN,
               &UserPages::MSNText, &UserPages::MSNRufmelodie, &UserPages::MSNVol, &UserPages::MSNHoererLautstaerke>;

} // namespace

// The field lists name every field that fillE22Pages and fillUser set, so a field missing from
// them would lose the user's edits whenever a configuration changes underneath.
E22Pages keepEdits(const E22Pages& shown, const E22Pages& now, E22Pages fresh)
{
    return E22Fields::keep(shown, now, std::move(fresh));
}
UserPages keepEdits(const UserPages& shown, const UserPages& now, UserPages fresh)
{
    return UserFields::keep(shown, now, std::move(fresh));
}
bool valuesDiffer(const E22Pages& a, const E22Pages& b) { return E22Fields::differ(a, b); }
bool valuesDiffer(const UserPages& a, const UserPages& b) { return UserFields::differ(a, b); }

} // namespace mirla::configeditor
