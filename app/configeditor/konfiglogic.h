// The configuration editors' logic, apart from their windows: tree node keys,
// the splitter layout, the number boxes and their spin steps, dropped text,
// the copy buffer with Copy, Paste and Delete entry, the telephone pages as
// plain values (filled from and stored into a configuration, each control
// stored only while enabled), the program-wide sound and block-size settings
// with the restart notice, and the Zadad 22 user-page pair.
//
// Thread: user-interface thread. Configurations are reached through Configs
// (config/colconfig.h); questions go through mirla::prompt().
#pragma once

#include <config/clsconfig.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace mirla::configeditor {

// 1 while the standard editor / the Zadad 22 editor is loaded, else 0.
extern std::int16_t KonfigOpen;
extern std::int16_t KonfigE22Open;

// --- Tree nodes -------------------------------------------------------------------

// "E1" for configuration 1, "C<n>" for n >= 2.
QString nodeKey(int index);
// The number at the start of the key without its first character; 0 for the
// roots "E" and "P" and for anything that is no key.
int nodeIndex(const QString& key);
// True when index names a configuration of Configs.
bool validIndex(int index);

// --- Layout (twips) ----------------------------------------------------------------

struct SplitterLayout {
    std::int32_t x;           // splitter position after correction
    std::int32_t windowWidth; // window width after correction
};
// The splitter position X for a window of the given width whose pages are
// pageWidth wide: at least 1500, and far enough left to leave the pages and
// 300 twips; a window too narrow for both is widened.
SplitterLayout SizeControls(std::int32_t x, std::int32_t windowWidth, std::int32_t pageWidth);
// The drag bar follows the pointer within 500 twips of either edge.
std::int32_t dragPosition(std::int32_t gripLeft, std::int32_t pointerX, std::int32_t windowWidth);
// A drag is a move of more than 20 twips either way.
bool dragStarts(std::int32_t dxTwips, std::int32_t dyTwips);

// --- Number boxes ---------------------------------------------------------------

// The number the text begins with (blanks skipped, sign, decimals rounded to
// the nearest integer with halves to even); 0 for "" or text without a
// leading number; beyond -32768..32767 the nearest limit.
std::int16_t numberOfText(const QString& text);
// One step of a spin bar: the box's number raised (up) or lowered by 1 while
// it stays within lower..upper; nothing when it would leave that range.
std::optional<QString> spinStep(const QString& text, bool up, int lower, int upper);

// --- Dropped numbers --------------------------------------------------------------

// The text of a drop on a destination key: the program's number format when
// offered (UTF-16LE code units, cut at the first NUL; a last odd byte is
// ignored), else plain text; control characters (U+0000-U+001F, U+007F)
// removed, then blanks around it. Nothing when neither format is offered.
std::optional<QString> droppedText(const std::optional<QByteArray>& numberFormat,
                                   const std::optional<QString>& plainText);

// --- Copy, Paste, Delete entry -------------------------------------------------

// The control that has the focus, by its tag.
enum class Focus { ListMSN, ListZiel, Tree, Other };

// What the commands see of the window at the moment.
struct EditContext {
    int current = 0; // current configuration
    Focus focus = Focus::Other;
    int msnRow = 0;    // MSN row number of the selected MSN row, 0 for none
    int key = -1;      // key number of the selected destination key, -1 for none
    bool node = false; // a node of the tree is selected
};

// The copy buffer of one editor window.
class CopyBuffer {
public:
    CopyBuffer();
    ~CopyBuffer();
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    // Copy: the current configuration's telephone settings into the buffer
    // (a snapshot), and what is to be pasted by the focus. The caller has
    // stored its pages first.
    void copy(const EditContext& c);
    // Paste: true when the window is to refresh (nothing at all happens
    // without something to paste or without a current configuration).
    bool paste(const EditContext& c);
    // Delete entry: asks first; false only when the current configuration is
    // invalid (then no refresh). deleteConfig is set when the tree has the
    // focus with a node selected: the window deletes that configuration.
    bool deleteEntry(const EditContext& c, bool& deleteConfig);

    int pasteState() const { return pasteState_; } // 0 nothing, 2 something copied
    int kind() const { return kind_; }             // 1 configuration, 2 MSN row, 3 key
    int copiedRow() const { return row_; }
    int source() const { return source_; }
    bool exists() const { return buffer_ != nullptr; }
    void forget() { pasteState_ = 0; }
    void release() { buffer_.reset(); }

private:
    std::unique_ptr<clsConfig> buffer_;
    int pasteState_ = 0, kind_ = 0, row_ = 0, source_ = 0;
};

// MSN rows dropped on a node: copied into the same rows of the node's
// configuration. Returns false when nothing happens (a root node, or the
// current configuration, which is answered with text 1192).
bool dropMsnRowsOnNode(int nodeIndexValue, int current, const QList<int>& rows);

// --- The telephone pages ------------------------------------------------------

// A check box: checked is 1/0 of the value; enabled and (where a page says
// so) visible follow the exists flag.
struct Check {
    bool enabled = false;
    bool visible = true;
    bool checked = false;
};
// A text or number box.
struct Text {
    bool enabled = false;
    QString text;
};
// A list or slider: position shown, or held (the stored value cannot be
// shown; it is kept until the user chooses another position).
struct Choice {
    bool enabled = false;
    int position = -1;
    bool held = false;
};

// The pages of the standard editor that hold telephone settings (ISDN, BASIC,
// AB).
struct TelephonePages {
    Check CLIR, COLP, Anklopfen, Vermitteln;              // ISDN
    Choice Sprache;                                       // BASIC
    Check FehlerTon, Headset, UseAmtskennziffer;          //
    Text Gebühreneinheit, Parkkennziffer, Amtskennziffer; //
    Check ABON, Mithören, Sparfunktion;                   // AB
    Text PinNummer, AnzRufsignale, MaxTime;               //
};
// languageCount: entries of the language list.
TelephonePages fillTelephonePages(const clsConfig& c, int languageCount);
void storeTelephonePages(clsConfig& c, const TelephonePages& p);

// The Zadad 22's pages BASIC, ISDN and GEBUEHR.
struct E22Pages {
    Choice Sprache;
    Text Amtskennziffer;
    Check UseAmtskennziffer;
    Text DisplayKontrast;
    Check VermittelnDisconnect, VermittelnAuflegen, Headset, RufumleitungKeypad, Keypadumschaltung;
    Text Gebühreneinheit, Waehrungsstring;
};
E22Pages fillE22Pages(const clsConfig& c, int languageCount);
void storeE22Pages(clsConfig& c, const E22Pages& p);

// One user of the Zadad 22 (MSN row 1..3).
struct UserPages {
    Check CLIR, Anklopfen, COLP;
    Text Parkkennziffer, MSN, MSNText;
    Choice MSNRufmelodie;        // position = melody - 1, six entries
    Choice MSNVol;               // slider 0..7
    Choice MSNHoererLautstaerke; // slider 0..6
};
UserPages fillUser(const clsConfig& c, int user);
void storeUser(clsConfig& c, int user, const UserPages& p);

// What the user changed on pages since they were filled (`shown`, as read
// back right after the fill) and still shows (`now`), put into `fresh` (the
// pages as filled anew from a configuration that changed underneath): only
// the values, each control keeping what `fresh` says of its being enabled.
E22Pages keepEdits(const E22Pages& shown, const E22Pages& now, E22Pages fresh);
UserPages keepEdits(const UserPages& shown, const UserPages& now, UserPages fresh);
// Whether the values (not the enabled states) differ.
bool valuesDiffer(const E22Pages& a, const E22Pages& b);
bool valuesDiffer(const UserPages& a, const UserPages& b);

// The configuration and user the user pages were filled from.
struct UserPagePair {
    int config = 0;
    int user = 0;
    bool set() const { return config != 0 && user != 0; }
};

// --- Program-wide settings of the ISDN and sound pages --------------------------

// The values the sound and block-size lists show or hold.
struct SoundChoice {
    std::optional<std::int32_t> outDevice, inDevice, format, blockSize; // nothing: held
    QString soundFolder;
};
// Takes over each shown value that differs from its setting and writes it to
// the settings file at once (the sound module's settings, [ISDN]
// "BlockSize"); a file that could not be written goes into notWritten.
// True when any changed: the restart notice is due.
bool storeProgramSettings(const SoundChoice& shown, QStringList* notWritten = nullptr);
// [ISDN] "BlockSize" as the settings file has it now (default 256).
std::int32_t blockSize();
// The restart notice (information icon, OK only, the program's title).
void showRestartNotice();

} // namespace mirla::configeditor
