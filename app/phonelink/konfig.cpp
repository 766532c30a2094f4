// Configuration read (KonfigGet and the reply parsers) and configuration send
// (Zadad_KonfigSet for the Zadad 30/40, 20 and 22).
#include "linkwait.h"
#include "zadad30.h"

#include <common/language.h>
#include <common/linknotice.h>
#include <common/log.h>
#include <common/paths.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <config/clsconfig.h>
#include <config/colconfig.h>
#include <config/configview.h>

#include <QDir>

#include <functional>
#include <limits>
#include <vector>

namespace mirla::phonelink {

namespace {

// Read from the settings on every call, so the parsers and senders follow a change made between
// lines; in konfigSet 3 picks the Zadad 20 steps, 4 the Zadad 22, and any other value the 30/40.
std::int16_t phoneType() { return ::Settings().PhoneType; }

// Null when Configs was never created or holds nothing; otherwise the first entry, since Configs
// counts from 1.
clsConfig* firstConfig()
{
    if (!Configs || Configs->Count() < 1)
        return nullptr;
    return Configs->Item(1);
}

// Range check for the 16-bit setters: parseKonfig and parseKonfig20 drop a number outside it
// rather than store it cut, so 40000 stores nothing while 32767 is stored.
bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

// Row letter A.. -> 1.., 0 for anything else.
int rowOfLetter(QChar c, int last)
{
    // Only capital letters map: with last 5, 'C' gives 3 and 'F' gives 6, so 0; lowercase 'a'
    // gives 33, so 0 as well.
    const int r = c.unicode() - 'A' + 1;
    return (r >= 1 && r <= last) ? r : 0;
}

// Decides whether the text after a key goes through readNumber or is stored trimmed.
enum class Value { Text, Number };

// One reply key of the Zadad 30/40 and 20: the body begins with `key`;
// `rowLetter` keys carry a row letter right after it.
struct ReplyKey {
    // Matched as a prefix of the reply body, the part after the four-character head.
    const char* key;
    // When set, the character right after the key picks the row, and a letter outside the table's
    // range drops the line.
    bool rowLetter;
    Value kind;
    // Null for keys followed by a key number, which the parser handles itself before any row or
    // value step.
    std::function<void(clsConfig&, int row, const QString& text, int number)> store;
};

// Each macro makes a store lambda that ignores the arguments it does not need; the row forms pass
// the row before the value.
#define TEXT(member) [](clsConfig& c, int, const QString& t, int) { c.member(t); }
#define NUM(member) [](clsConfig& c, int, const QString&, int v) { c.member(v); }
#define ROWTEXT(member) [](clsConfig& c, int r, const QString& t, int) { c.member(r, t); }
#define ROWNUM(member) [](clsConfig& c, int r, const QString&, int v) { c.member(r, v); }

// Built once, on first use. parseKonfig takes the first entry whose key begins the body and stops
// there, so no key here may be a prefix of a later one.
const std::vector<ReplyKey>& keys3040()
{
    static const std::vector<ReplyKey> k = {
        {"MSNNB", true, Value::Text, ROWTEXT(strMSN)},
        {"MSNTX", true, Value::Text, ROWTEXT(strMSNText)},
        {"MELOD", true, Value::Number, ROWNUM(intMSNMelodA)},
        {"VOLUM", true, Value::Number, ROWNUM(intMSNVol)},
        {"MSNRT", true, Value::Number, ROWNUM(intMSNRufart)},
        {"ANNOU", true, Value::Number, ROWNUM(intMSNAnsage)},
        {"SPRACH", false, Value::Number, NUM(intSprache)},
        {"AMT_NB", false, Value::Text, TEXT(strAmtskennziffer)},
        {"PARKID", false, Value::Text, TEXT(strParkkennziffer)},
        {"UNITSW", false, Value::Number, NUM(intGebühreneinheit)},
        {"ZIEL", false, Value::Text, nullptr}, // key number follows; handled apart
        {"AMT_IN", false, Value::Number, NUM(intUseAmtskennzifferIn)},
        {"COLPON", false, Value::Number, NUM(intCOLP)},
        {"CW__ON", false, Value::Number, NUM(intAnklopfen)},
        {"CDIVKP", false, Value::Number, NUM(intSCDIV)},
        {"HEADSE", false, Value::Number, NUM(intHeadset)},
        {"ECT_OH", false, Value::Number, NUM(intECT)},
        {"MAILON", false, Value::Number, NUM(intMail)},
        {"CLIRON", false, Value::Number, NUM(intCLIR)},
        {"BEEPON", false, Value::Number, NUM(intBeep)},
        {"TABPIN", false, Value::Text, TEXT(strPIN)},
        {"TAB_ON", false, Value::Number, NUM(intABOn)},
        {"TABNBR", false, Value::Number, NUM(intABRufanzahl)},
        {"TABDUR", false, Value::Number, NUM(intABAufnahmezeit)},
        {"TABLST", false, Value::Number, NUM(intMithören)},
        {"TABSAV", false, Value::Number, NUM(intSparfunktion)},
        {"TABSUP", false, Value::Number, NUM(intABSup)},
    };
    return k;
}

// Zadad 20 replies: three MSN rows (A to C), one melody and one volume for the whole telephone,
// and speed-dial keys 0 to 9 under KURZW.
const std::vector<ReplyKey>& keys20()
{
    static const std::vector<ReplyKey> k = {
        {"MSNNB", true, Value::Text, ROWTEXT(strMSN)},
        {"MELODY", false, Value::Number,
         [](clsConfig& c, int, const QString&, int v) {
             // The key carries no row letter, so the one value goes into rows 1 to 3; steps20
             // sends row 1's value back.
             for (int r = 1; r <= 3; ++r)
                 c.intMSNMelodA(r, v);
         }},
        {"VOLUME", false, Value::Number,
         [](clsConfig& c, int, const QString&, int v) {
             for (int r = 1; r <= 3; ++r)
                 c.intMSNVol(r, v);
         }},
        {"AMT_NB", false, Value::Text, TEXT(strAmtskennziffer)},
        {"PARKID", false, Value::Text, TEXT(strParkkennziffer)},
        {"UNITSW", false, Value::Number, NUM(intGebühreneinheit)},
        {"KURZW", false, Value::Text, nullptr}, // key digit follows; handled apart
    };
    return k;
}

} // namespace

// --- Reply parsers ------------------------------------------------------------------

clsConfig* Zadad30::konfigTarget() const { return konfigTarget_ ? konfigTarget_ : firstConfig(); }

// Lines with any other head are ignored. ATPS lines follow the phone type, while ATSP and ATSU
// lines always go to the Zadad 22 parser; konfigGet replays its kept lines through here as well.
void Zadad30::parseKonfigReply(const QString& line)
{
    // On a line shorter than four characters left(4) returns the whole line, which then matches
    // none of the heads.
    const QStringView head = QStringView(line).left(4);
    if (head == QLatin1String("ATPS")) {
        if (phoneType() == 3)
            parseKonfig20(line);
        else
            parseKonfig(line);
    } else if (head == QLatin1String("ATSP") || head == QLatin1String("ATSU")) {
        parseKonfig22(line);
    }
}

void Zadad30::parseKonfig(const QString& line)
{
    // Stamped before any check, so even a line that is dropped moves konfigGet's idle time-out on.
    lastKonfigLineTime_ = linkNow();
    clsConfig* c = konfigTarget();
    const QString body = line.mid(4);
    // The key with its row letter or separator takes seven characters, so a shorter body holds no
    // value. The check also keeps body[key.size()] inside the string. Example:
    // "ATPSMSNNBA,0301234" gives body "MSNNBA,0301234", row 'A' = 1 and value "0301234".
    if (!c || body.size() < 7)
        return;
    const QString value = body.mid(7);
    for (const ReplyKey& k : keys3040()) {
        const QLatin1String key(k.key);
        if (!body.startsWith(key))
            continue;
        // Example: "ZIEL_7;..." gives "_7", then "7", then key 7; "ZIEL12" gives 12. The
        // underscore is the padding keyNumber adds below 10, and a number outside 1 to 20 drops
        // the line.
        if (!k.store) { // "ZIEL" + two characters
            QString nr = body.mid(4, 2);
            nr.remove(QLatin1Char('_'));
            const std::int64_t n = readNumber(nr);
            if (n < 1 || n > 20)
                return;
            c->strZielwahl(static_cast<int>(n), basCommon::TrimBlanks(value));
            // Sets transferEnd_, which ends konfigGet's wait at once instead of after the idle
            // time-out; this happens only on phone types 0 and 1.
            if (n == 12 && (phoneType() == 0 || phoneType() == 1))
                transferEnd_ = true;
            return;
        }
        // Row 0 serves keys without a row letter; row keys take A to E, that is rows 1 to 5.
        int row = 0;
        if (k.rowLetter) {
            row = rowOfLetter(body[key.size()], 5);
            if (row == 0)
                return;
        }
        if (k.kind == Value::Number) {
            const std::int64_t v = readNumber(value);
            if (fits16(v))
                k.store(*c, row, {}, static_cast<int>(v));
        } else {
            k.store(*c, row, basCommon::TrimBlanks(value), 0);
        }
        // Set after the store whatever its outcome, so a TABSUP value outside 16 bits still ends
        // the wait.
        if (key == QLatin1String("TABSUP"))
            transferEnd_ = true;
        // Only the first matching key is used; a body that matches no key changes nothing.
        return;
    }
}

// Same layout and offsets as parseKonfig, with rows A to C; nothing here sets transferEnd_, so its
// lines never end the wait early.
void Zadad30::parseKonfig20(const QString& line)
{
    lastKonfigLineTime_ = linkNow();
    clsConfig* c = konfigTarget();
    const QString body = line.mid(4);
    if (!c || body.size() < 7)
        return;
    const QString value = body.mid(7);
    for (const ReplyKey& k : keys20()) {
        const QLatin1String key(k.key);
        if (!body.startsWith(key))
            continue;
        if (!k.store) { // "KURZW" + one character
            // Example: "KURZW3,..." gives key 3; "KURZW3," is seven characters, so the value
            // starts at offset 7. A character that is not a digit gives key 0, the same as '0'.
            const QChar d = body[5];
            const int n = (d.unicode() >= '0' && d.unicode() <= '9') ? d.unicode() - '0' : 0;
            c->strZielwahl(n, basCommon::TrimBlanks(value));
            return;
        }
        int row = 0;
        if (k.rowLetter) {
            row = rowOfLetter(body[key.size()], 3);
            if (row == 0)
                return;
        }
        if (k.kind == Value::Number) {
            const std::int64_t v = readNumber(value);
            if (fits16(v))
                k.store(*c, row, {}, static_cast<int>(v));
        } else {
            k.store(*c, row, basCommon::TrimBlanks(value), 0);
        }
        return;
    }
}

// Lines are "ATSP<param>=<value>". ATSU lines only pick the user whose per-user parameters the
// following ATSP lines fill.
void Zadad30::parseKonfig22(const QString& line)
{
    lastKonfigLineTime_ = linkNow();
    if (line.startsWith(QLatin1String("ATSU"))) {
        if (!line.isEmpty()) {
            // Example: "ATSU=B" and "ATSU=b" both give user 2; a last character that is not a
            // letter leaves the user as it was.
            const QChar last = line.back().toUpper();
            if (last.unicode() >= 'A' && last.unicode() <= 'Z')
                currentUser_ = static_cast<std::int16_t>(last.unicode() - 'A' + 1);
        }
        return;
    }
    // An ATSP line before any ATSU counts for user 1.
    if (currentUser_ == 0)
        currentUser_ = 1;
    clsConfig* c = konfigTarget();
    if (!c)
        return;
    // Example: "ATSP31=0301234" gives rest "31=0301234", param 31, text "0301234" and a number
    // read from the same digits. A second '=' ends the number but not the text; with no '=' the
    // text is empty and the number 0.
    const QString rest = line.mid(4);
    const qsizetype eq1 = rest.indexOf(QLatin1Char('='));
    const qsizetype eq2 = eq1 < 0 ? -1 : rest.indexOf(QLatin1Char('='), eq1 + 1);
    const std::int64_t param = readNumber(QStringView(rest).left(eq1 < 0 ? rest.size() : eq1));
    const QString text = eq1 < 0 ? QString() : rest.mid(eq1 + 1);
    const std::int64_t number =
        eq1 < 0 ? 0 : readNumber(QStringView(rest).mid(eq1 + 1, eq2 < 0 ? rest.size() : eq2 - eq1 - 1));
    // Beyond 32 bits a value means nothing to the telephone: the line goes.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return;
    // Only the low 16 bits are kept, read as signed: 70000 becomes 4464 and 65535 becomes -1.
    const int v = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFF));
    const int u = currentUser_;
    // Any exception from a setter stops here, so a bad line never leaves the receive path.
    try {
        // Params 0 to 10 are single settings, 11 to 22 speed-dial keys, and 23 and up per-user
        // settings in row currentUser_. Params 25, 30 and anything unlisted change nothing.
        switch (param) {
        case 0:
            c->intUmleitungKeypad(v);
            break;
        case 1:
            c->intUseAmtskennzifferIn(v);
            break;
        case 2:
            c->intECT(v);
            break;
        case 3:
            c->intECTHangup(v);
            break;
        case 4:
            c->intAutoKeypad(v);
            break;
        case 5:
            c->intHeadset(v);
            break;
        case 6:
            c->intSprache(v);
            break;
        case 7:
            c->intContrast(v);
            break;
        case 8:
            c->intGebühreneinheit(v);
            break;
        case 9:
            c->strWaehrung(text);
            break;
        case 10:
            c->strAmtskennziffer(text);
            break;
        case 23:
            c->intUSERClir(u, v);
            break;
        case 24:
            c->intUSERColp(u, v);
            break;
        case 26:
            c->intUSERAnklopfen(u, v);
            break;
        case 27:
            c->intMSNVol(u, v);
            break;
        case 28:
            c->intMSNMelodA(u, v);
            break;
        case 29:
            c->intUSERMSNVol(u, v);
            break;
        case 31:
            c->strMSN(u, text);
            break;
        case 32:
            c->strMSNText(u, text);
            break;
        case 33:
            c->strUSERParkcode(u, text);
            break;
        default:
            // Key = param - 11: param 14 fills key 3, the inverse of steps22's sp(k + 11).
            if (param >= 11 && param <= 22)
                c->strZielwahl(static_cast<int>(param - 11), text);
            break;
        }
    } catch (...) {
        // A user beyond the rows: the line changes nothing.
    }
}

// --- Reading the configuration ------------------------------------------------------

bool Zadad30::konfigGet()
{
    // A read or send already running makes this return false without touching anything; 3 marks a
    // read in progress until it ends.
    if (transferState_ != 0)
        return false;
    transferState_ = 3;
    lineCount_ = 0;
    setProgress(0);
    // cut.cut() is checked after each waiting step; the log text below shows a true value means
    // the program is ending.
    const TransferCut cut;
    // Without TAPI, up to three "AT" pings, stopping at the first OK or a cut. If none answers,
    // the read is abandoned with the transfer state and progress reset.
    if (!usesTapi()) {
        bool answered = false;
        for (int i = 0; i < 3 && !answered && !cut.cut(); ++i)
            answered = sendCommandWaitOK(QStringLiteral("AT")) == 1;
        if (!answered) {
            // Reporting goes back on first, so its notice comes before the
            // read's own message.
            setCallReporting(true);
            if (!cut.cut())
                mirla::prompt().message(modLanguage::GetLangString(5161), mirla::PromptButtons::Ok,
                                        mirla::PromptIcon::None);
            transferState_ = 0;
            setProgress(0);
            enableEditors();
            return false;
        }
        // Reporting stays off for the whole read; it comes back on after the wait, but only while
        // the link is still connected.
        setCallReporting(false);
    }
    // The replies go into a configuration of their own while they come and
    // are kept; configuration 1 takes them only once the read is over, so a
    // read the program's end cuts or whose line hangs up leaves it as it was
    // (its MSN rows serve the outgoing calls).
    clsConfig* const first = firstConfig();
    // Defaults first, so settings the telephone does not report hold defaults rather than stale
    // values.
    clsConfig scratch;
    scratch.SetDefault();
    std::vector<QString> replies;
    // Kept so the replay starts from the same user the live parse began with; the Zadad 22's ATSP
    // lines land in that user's row.
    const std::int16_t userBefore = currentUser_;
    // Without configuration 1 both pointers stay null, konfigTarget() falls back to firstConfig(),
    // which is also null, and the parsers drop every line.
    if (first) {
        konfigTarget_ = &scratch;
        konfigReplies_ = &replies;
    }
    // Clears both pointers on every way out, exceptions included, so no parser writes into the
    // scratch configuration after it is gone.
    struct Reading {
        clsConfig*& target;
        std::vector<QString>*& replies;
        ~Reading()
        {
            target = nullptr;
            replies = nullptr;
        }
    } reading{konfigTarget_, konfigReplies_};

    // Type 4 (the Zadad 22) is asked with "ATSP?", the others with "ATPG"; under TAPI the
    // provider's request carries it.
    if (usesTapi())
        tapi_->getKonfig();
    else
        sendCommand(phoneType() == 4 ? QStringLiteral("ATSP?") : QStringLiteral("ATPG"));
    // Two short pauses with the event loop running let the first replies come in; the idle timing
    // then starts from now.
    runPendingEvents();
    pauseMs(100);
    runPendingEvents();
    pauseMs(100);
    runPendingEvents();
    lastKonfigLineTime_ = linkNow();
    transferEnd_ = false;
    // Every configuration line moves the idle time-out on.
    const WaitEnd end =
        waitWhileLinesCome(lastKonfigLineTime_, 2.0, [this] { return transferEnd_ || (!usesTapi() && !connected_); });
    // Cleared before the replay, so konfigTarget() falls back to configuration 1 and the replayed
    // lines land there rather than in the scratch.
    konfigTarget_ = nullptr;
    konfigReplies_ = nullptr;
    if (usesTapi())
        tapi_->getKonfigPhonebookEnd();
    else if (connected_)
        setCallReporting(true); // a line that hung up has been told once
    // Whole means not cancelled, not cut, and the link still there; only then is configuration 1
    // replaced. Otherwise it keeps what it held.
    const bool whole = end != WaitEnd::Cancelled && !cut.cut() && (usesTapi() || connected_);
    if (whole && first) {
        // Reset first, for the same reason as the scratch: anything not in the replies goes back
        // to its default.
        first->SetDefault();
        // The replies again, in order and from the same user on, now into
        // configuration 1.
        currentUser_ = userBefore;
        for (const QString& line : replies)
            parseKonfigReply(line);
        // Clears the changed mark, which sendConfig reads before sending ATR.
        first->Changed(false);
        // Whole now: the calls answer with the MSN rows the telephone has.
        mirla::config::PublishConfig1();
    } else if (!whole) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            cut.cut() ? QStringLiteral("Zadad30 KonfigGet: cut by the program's end")
                                      : QStringLiteral("Zadad30 KonfigGet: the line hung up"));
    }
    // Progress jumps to 100 to show the end, then goes back to 0 for the idle state.
    setProgress(100);
    transferState_ = 0;
    setProgress(0);
    enableEditors();
    return whole;
}

// --- Sending the configuration --------------------------------------------------------

namespace {

// One step of a send: a command (when due) and the progress shown around it.
struct Step {
    // A step that is not due sends nothing and only moves the progress.
    bool due = false;
    QString command;
    // -1 leaves the progress as it is.
    int progressBefore = -1;
    int progressAfter = -1;
};

using mirla::config::Integer;
// A setting is sent only when both its ex and ch values are nonzero.
bool flags(Integer ex, Integer ch) { return ex != 0 && ch != 0; }

QString num(int v) { return QString::number(v); }

// Example: 7 gives "_7", 12 gives "12", so ZIEL key numbers always take two characters;
// parseKonfig removes the underscore again.
QString keyNumber(int k) { return k < 10 ? QStringLiteral("_") + num(k) : num(k); }

// Appends steps to `out`: add(due, command, progress before, progress after).
auto stepAdder(std::vector<Step>& out)
{
    // Progress defaults to -1, that is no change.
    return [&out](bool due, const QString& cmd, int before = -1, int after = -1) {
        out.push_back({due, cmd, before, after});
    };
}

// s is the separator after MSN and ZIEL keys (';' on phone type 2, ',' otherwise); some commands
// always use ';' or ','. Progress: 11 to 30 after the ZIEL keys, 35 to 55 before the MSN rows,
// then 50 to 100.
std::vector<Step> steps3040(const clsConfig& c, QChar s)
{
    std::vector<Step> out;
    const auto add = stepAdder(out);
    add(flags(c.exCLIR, c.chCLIR), QStringLiteral("ATPSCLIRON;") + num(c.intCLIR()));
    add(flags(c.exCOLP, c.chCOLP), QStringLiteral("ATPSCOLPON;") + num(c.intCOLP()));
    add(flags(c.exAnklopfen, c.chAnklopfen), QStringLiteral("ATPSSCW__ON;") + num(c.intAnklopfen()));
    add(flags(c.exECT, c.chECT), QStringLiteral("ATPSECT_OH;") + num(c.intECT()));
    for (int k = 1; k <= 20; ++k)
        add(flags(c.exZielwahl(k), c.chZielwahl(k)), QStringLiteral("ATPSZIEL") + keyNumber(k) + s + c.strZielwahl(k),
            -1, k + 10);
    for (int r = 1; r <= 5; ++r) {
        const QString L(QChar('A' + r - 1));
        // A pure progress step, run even for a row that is skipped: row 1 gives 35, row 5 gives
        // 55.
        add(false, {}, r * 5 + 30);
        // A row whose exMSN is 0 sends none of its six commands; that is why the MSNNB step below
        // tests chMSN alone.
        if (c.exMSN(r) == 0)
            continue;
        add(c.chMSN(r) != 0, QStringLiteral("ATPSMSNNB") + L + s + c.strMSN(r));
        add(flags(c.exMSNText(r), c.chMSNText(r)), QStringLiteral("ATPSMSNTX") + L + s + c.strMSNText(r));
        add(flags(c.exMSNMelodA(r), c.chMSNMelodA(r)), QStringLiteral("ATPSMELOD") + L + s + num(c.intMSNMelodA(r)), -1,
            r * 5 + 32);
        add(flags(c.exMSNVol(r), c.chMSNVol(r)), QStringLiteral("ATPSVOLUM") + L + s + num(c.intMSNVol(r)));
        add(flags(c.exMSNRufart(r), c.chMSNRufart(r)), QStringLiteral("ATPSMSNRT") + L + ';' + num(c.intMSNRufart(r)));
        add(flags(c.exMSNAnsage(r), c.chMSNAnsage(r)), QStringLiteral("ATPSANNOU") + L + ';' + num(c.intMSNAnsage(r)));
    }
    add(flags(c.exSprache, c.chSprache), QStringLiteral("ATPSSPRACH,") + num(c.intSprache()), 50);
    add(flags(c.exBeep, c.chBeep), QStringLiteral("ATPSBEEPON;") + num(c.intBeep()), -1, 60);
    add(flags(c.exHeadset, c.chHeadset), QStringLiteral("ATPSHEADSE;") + num(c.intHeadset()));
    add(flags(c.exGebühreneinheit, c.chGebühreneinheit), QStringLiteral("ATPSUNITSW,") + num(c.intGebühreneinheit()));
    add(flags(c.exParkkennziffer, c.chParkkennziffer), QStringLiteral("ATPSPARKID,") + c.strParkkennziffer(), -1, 70);
    add(flags(c.exAmtskennziffer, c.chAmtskennziffer), QStringLiteral("ATPSAMT_NB,") + c.strAmtskennziffer());
    add(flags(c.exUseAmtskennzifferIn, c.chUseAmtskennzifferIn),
        QStringLiteral("ATPSAMT_IN;") + num(c.intUseAmtskennzifferIn()), -1, 80);
    add(flags(c.exABOn, c.chABOn), QStringLiteral("ATPSTAB_ON;") + num(c.intABOn()));
    add(flags(c.exPIN, c.chPIN), QStringLiteral("ATPSTABPIN;") + c.strPIN());
    add(flags(c.exABRufanzahl, c.chABRufanzahl), QStringLiteral("ATPSTABNBR;") + num(c.intABRufanzahl()), -1, 90);
    add(flags(c.exABAufnahmezeit, c.chABAufnahmezeit), QStringLiteral("ATPSTABDUR;") + num(c.intABAufnahmezeit()));
    add(flags(c.exMithören, c.chMithören), QStringLiteral("ATPSTABLST;") + num(c.intMithören()));
    add(flags(c.exSparfunktion, c.chSparfunktion), QStringLiteral("ATPSTABSAV;") + num(c.intSparfunktion()), -1, 100);
    return out;
}

// Keys 0 to 9 move progress to 10 to 19 and rows A to C to 35, 50 and 65. Melody and volume come
// from row 1 only, matching parseKonfig20, which copies them into all three rows.
std::vector<Step> steps20(const clsConfig& c)
{
    std::vector<Step> out;
    const auto add = stepAdder(out);
    for (int k = 0; k <= 9; ++k)
        add(flags(c.exZielwahl(k), c.chZielwahl(k)), QStringLiteral("ATPSKURZW") + num(k) + ',' + c.strZielwahl(k),
            k + 10);
    for (int r = 1; r <= 3; ++r)
        add(flags(c.exMSN(r), c.chMSN(r)), QStringLiteral("ATPSMSNNB") + QChar('A' + r - 1) + ',' + c.strMSN(r),
            r * 15 + 20);
    add(flags(c.exMSNMelodA(1), c.chMSNMelodA(1)), QStringLiteral("ATPSMELODY,") + num(c.intMSNMelodA(1)));
    add(flags(c.exMSNVol(1), c.chMSNVol(1)), QStringLiteral("ATPSVOLUME,") + num(c.intMSNVol(1)), -1, 70);
    add(flags(c.exGebühreneinheit, c.chGebühreneinheit), QStringLiteral("ATPSUNITSW,") + num(c.intGebühreneinheit()));
    add(flags(c.exParkkennziffer, c.chParkkennziffer), QStringLiteral("ATPSPARKID,") + c.strParkkennziffer(), -1, 80);
    add(flags(c.exAmtskennziffer, c.chAmtskennziffer), QStringLiteral("ATPSAMT_NB,") + c.strAmtskennziffer(), -1, 100);
    return out;
}

// Params 0 to 10 are settings; keys 0 to 11 go as params 11 to 22 with progress 40 to 51. Each
// user's block begins with an ATSU line that is always due (progress 70, 85, 100), and the
// trailing "ATSU=A" leaves user A selected on the telephone.
std::vector<Step> steps22(const clsConfig& c)
{
    std::vector<Step> out;
    const auto add = stepAdder(out);
    auto sp = [](int p, const QString& v) { return QStringLiteral("ATSP") + num(p) + '=' + v; };
    add(flags(c.exUmleitungKeypad, c.chUmleitungKeypad), sp(0, num(c.intUmleitungKeypad())));
    add(flags(c.exUseAmtskennzifferIn, c.chUseAmtskennzifferIn), sp(1, num(c.intUseAmtskennzifferIn())));
    add(flags(c.exECT, c.chECT), sp(2, num(c.intECT())));
    add(flags(c.exECTHangup, c.chECTHangup), sp(3, num(c.intECTHangup())), -1, 20);
    add(flags(c.exAutoKeypad, c.chAutoKeypad), sp(4, num(c.intAutoKeypad())));
    add(flags(c.exHeadset, c.chHeadset), sp(5, num(c.intHeadset())));
    add(flags(c.exSprache, c.chSprache), sp(6, num(c.intSprache())));
    add(flags(c.exContrast, c.chContrast), sp(7, num(c.intContrast())), -1, 30);
    add(flags(c.exGebühreneinheit, c.chGebühreneinheit), sp(8, num(c.intGebühreneinheit())));
    add(flags(c.exWaehrung, c.chWaehrung), sp(9, c.strWaehrung()));
    add(flags(c.exAmtskennziffer, c.chAmtskennziffer), sp(10, c.strAmtskennziffer()));
    for (int k = 0; k <= 11; ++k)
        add(flags(c.exZielwahl(k), c.chZielwahl(k)), sp(k + 11, c.strZielwahl(k)), k + 40);
    for (int u = 1; u <= 3; ++u) {
        add(true, QStringLiteral("ATSU=") + QChar('A' + u - 1), u * 15 + 55);
        add(flags(c.exUSERClir(u), c.chUSERClir(u)), sp(23, num(c.intUSERClir(u))));
        const bool colp = flags(c.exUSERColp(u), c.chUSERColp(u));
        // The COLP value goes out as param 25 and as param 24; parseKonfig22 reads only 24 back.
        add(colp, sp(25, num(c.intUSERColp(u))));
        add(colp, sp(24, num(c.intUSERColp(u))));
        add(flags(c.exMSN(u), c.chMSN(u)), sp(31, c.strMSN(u)));
        add(flags(c.exMSNText(u), c.chMSNText(u)), sp(32, c.strMSNText(u)));
        add(flags(c.exMSNMelodA(u), c.chMSNMelodA(u)), sp(28, num(c.intMSNMelodA(u))));
        add(flags(c.exMSNVol(u), c.chMSNVol(u)), sp(27, num(c.intMSNVol(u))));
        add(flags(c.exUSERMSNVol(u), c.chUSERMSNVol(u)), sp(29, num(c.intUSERMSNVol(u))));
        add(flags(c.exUSERParkcode(u), c.chUSERParkcode(u)), sp(33, c.strUSERParkcode(u)));
        add(flags(c.exUSERAnklopfen(u), c.chUSERAnklopfen(u)), sp(26, num(c.intUSERAnklopfen(u))));
    }
    add(true, QStringLiteral("ATSU=A"));
    return out;
}

} // namespace

// The phone type picks the family; the Zadad 20 and 22 entries also lead to sendConfig.
std::int16_t Zadad30::konfigSet(std::int16_t index, std::int16_t mode)
{
    switch (phoneType()) {
    case 3:
        return konfigSet20(index, mode);
    case 4:
        return konfigSet22(index, mode);
    default:
        return sendConfig(Family::Zadad3040, index, mode);
    }
}

std::int16_t Zadad30::konfigSet20(std::int16_t index, std::int16_t mode)
{
    return sendConfig(Family::Zadad20, index, mode);
}

std::int16_t Zadad30::konfigSet22(std::int16_t index, std::int16_t mode)
{
    return sendConfig(Family::Zadad22, index, mode);
}

// Returns 0 when busy, when index is outside 1..Count, when the chosen file was not read, or when
// the send to the telephone fails from configuration 1. It returns 1 on success and 2 when the
// telephone failed but another configuration was already copied into configuration 1.
std::int16_t Zadad30::sendConfig(Family family, std::int16_t index, std::int16_t mode)
{
    if (transferState_ != 0)
        return 0;
    if (!Configs || index < 1 || index > Configs->Count())
        return 0;
    // Configuration 1 is never put through this check.
    if (index != 1 && Configs->Item(index)->FileUnread()) {
        // What it holds are the defaults it runs on, not what the user
        // stored: made the telephone's, it would cost configuration 1 its
        // MSN rows and leave the answering machine deaf.
        const QString file = ::Settings().ProgramFolder + Configs->Item(index)->FileName();
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Zadad_KonfigSet: ") + Configs->Item(index)->FileName() +
                                QStringLiteral(" could not be read; configuration 1 is left as it is"));
        if (mirla::closedLinkNoticeMayShow())
            showMessage(modLanguage::GetLangString(1430) + QStringLiteral("\r\n") + Configs->Item(index)->Name +
                            QStringLiteral("\r\n") + QDir::toNativeSeparators(file),
                        statusWindow_);
        return 0;
    }
    transferState_ = 4;
    const TransferCut cut;
    // Lets the closing steps tell a link that dropped during the send from one that was already
    // closed at the start.
    const bool openAtStart = connected_;
    // Resets transferState_ on every return from here on, exceptions included.
    struct Idle {
        std::int16_t& state;
        ~Idle() { state = 0; }
    } idle{transferState_};

    clsConfig* first = Configs->Item(1);
    // When mode is 1 the changed mark is set, which later decides whether ATR is sent.
    auto copyAndMark = [&] {
        if (index != 1) {
            colConfig::CopyAllFromKonfToKonf(Configs->Item(index), first);
            // Whole now: calls answer as it says while the telephone is sent.
            mirla::config::PublishConfig1();
        }
        if (mode == 1)
            first->Changed(true);
    };
    // The PC first, the telephone second, for every family: configuration 1
    // holds the chosen one before the first command, which may wait for the
    // telephone or fail on a closed link.
    copyAndMark();
    // Progress and the moment reporting goes off differ only slightly per family; every branch
    // turns reporting off before the first step.
    switch (family) {
    case Family::Zadad3040:
        setProgress(0);
        setCallReporting(false);
        setProgress(10);
        break;
    case Family::Zadad20:
        setProgress(0);
        setCallReporting(false);
        break;
    case Family::Zadad22:
        setProgress(10);
        setCallReporting(false);
        break;
    }

    const std::vector<Step> steps = family == Family::Zadad3040
        ? steps3040(*first, phoneType() == 2 ? QLatin1Char(';') : QLatin1Char(','))
        : family == Family::Zadad20 ? steps20(*first)
                                    : steps22(*first);
    bool ok = true;
    // The first command that sendCommandWaitOK answers with 0 stops the send; that step's
    // progress-after is not shown.
    for (const Step& s : steps) {
        if (s.progressBefore >= 0)
            setProgress(static_cast<std::int16_t>(s.progressBefore));
        if (s.due && sendCommandWaitOK(s.command) == 0) {
            ok = false;
            break;
        }
        if (s.progressAfter >= 0)
            setProgress(static_cast<std::int16_t>(s.progressAfter));
    }

    if (ok) {
        // ATR goes to the Zadad 20 and to 30/40 phones other than type 2, and only when
        // configuration 1 carries the changed mark. sendCommand does not wait for its answer.
        const bool withReset = family == Family::Zadad20 || (family == Family::Zadad3040 && phoneType() != 2);
        if (withReset && first->Changed())
            sendCommand(QStringLiteral("ATR"));
    } else {
        const char* who = family == Family::Zadad20 ? "Zadad_KonfigSet20"
            : family == Family::Zadad22             ? "Zadad_KonfigSet22"
                                                    : "Zadad_KonfigSet";
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QLatin1String(who) + QStringLiteral(": Fehler beim speichern der Konfiguration"));
    }
    // A line that hung up during the send has been told once: the closing
    // commands would only tell it again.
    if (connected_ || !openAtStart) {
        sendCommandWaitOK(QStringLiteral("AT"));
        setCallReporting(true);
    }
    transferState_ = 0;
    setProgress(0);
    if (ok)
        return 1;
    // Configuration 1 holds the chosen one all the same; the caller tells
    // that the telephone did not get it.
    return index != 1 ? 2 : 0;
}

} // namespace mirla::phonelink
