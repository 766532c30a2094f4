#include "modhotkey.h"

#include "common/auxiliary.h"
#include "common/inifile.h"
#include "common/language.h"
#include "common/listmerge.h"
#include "common/log.h"
#include "common/loopend.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "globalhotkeybackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace modHotKey {
namespace {

using mirla::mainwindow::GlobalHotkeyBackend;

const QString kSetup = QStringLiteral("Setup");

struct State {
    std::array<HotkeyEntry, 3> hotkeys;
    std::int16_t hotWaitTime = 15;
    QString consoleMarkKeys;
    std::int16_t grabStop = 0;
    std::array<std::int16_t, 3> busy{};
    QPointer<GlobalHotkeyBackend> backend;
    QMetaObject::Connection activation;
    HotkeyCalls* calls = nullptr;
};

State& state()
{
    static State s;
    return s;
}

void log(const QString& text) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), text); }

bool isBlank(QChar c) { return c.isSpace(); }

QString withoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isBlank(c))
            out += c;
    return out;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Resets a hotkey's busy flag on every way out of its window procedure.
class BusyGuard {
public:
    explicit BusyGuard(int id) : id_(id) { state().busy[size_t(id_)] = 1; }
    ~BusyGuard() { state().busy[size_t(id_)] = 0; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    int id_;
};

// The selected text, read while the event loop runs: the selection belongs
// to another program, which may hang, so nothing here waits for it but
// through events, and the program's windows, timers and calls carry on.
// While nothing is selected the user is given the time to select the number:
// the selection is asked for again every 100 ms. The fetch ends with the
// first text, a selection that cannot be read, the wait time, hotkey 2 (or
// the program's end, which ends it as hotkey 2 does); "" unless a text came.
QString fetchSelection()
{
    const QPointer<GlobalHotkeyBackend> backend = state().backend.data();
    if (!backend)
        return {};
    QElapsedTimer since;
    since.start();
    state().grabStop = 0;
    const mirla::LoopEnd end([] { state().grabStop = 1; });

    QEventLoop loop;
    QString answer;
    bool answered = false, unreadable = false, tick = false;
    QObject::connect(backend, &GlobalHotkeyBackend::selectionRead, &loop, [&](const QString& text) {
        answer = text;
        answered = true;
        loop.quit();
    });
    QObject::connect(backend, &GlobalHotkeyBackend::selectionUnreadable, &loop, [&] {
        unreadable = true;
        loop.quit();
    });
    QTimer ticks;
    ticks.setInterval(100);
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        tick = true;
        loop.quit();
    });

    bool pending = backend->requestSelection();
    if (!pending)
        return {};
    ticks.start();
    QString text;
    for (;;) {
        // A loop that returns at once is one the application has ended.
        if (!answered && !unreadable && !tick && loop.exec() != 0)
            break;
        if (answered) {
            answered = false;
            pending = false;
            if (!answer.trimmed().isEmpty()) {
                text = answer;
                break;
            }
        }
        if (unreadable || !backend || state().grabStop == 1)
            break;
        // A call that comes ends the fetch: hotkey 1 is the user's key to
        // answer it, and the number being fetched is not wanted while it rings.
        if (HotkeyCalls* calls = state().calls; calls && calls->callState() != 0)
            break;
        if (double(since.elapsed()) / 864.0 >= double(state().hotWaitTime))
            break;
        if (tick) {
            tick = false;
            if (!pending) {
                pending = backend->requestSelection();
                if (!pending)
                    break;
            }
        }
    }
    // An answer still on its way is dropped.
    if (backend)
        backend->cancelSelection();
    return text;
}

bool validId(std::int32_t id) { return id == 1 || id == 2; }

// What a hotkey's call operation has to tell goes to the message window: a
// box would hold the hotkey dead until somebody closed it, whatever rang
// meanwhile. Only around the operation itself: a fetch's wait lets the
// program's other windows ask as they do.
template <typename Operation> void telling(Operation&& operation)
{
    const mirla::NoticesOnly notices;
    operation();
}

// Hotkey 1 on a call: a ringing call is answered, one the answering machine
// holds is taken over. False when there is no such call.
bool takeCall()
{
    HotkeyCalls* calls = state().calls;
    if (!calls)
        return false;
    const mirla::NoticesOnly notices;
    switch (calls->callState()) {
    case 134:
        calls->answerCall();
        return true;
    case 135:
        calls->answerCallAB();
        return true;
    default:
        return false;
    }
}

// --- Key table -------------------------------------------------------------

constexpr std::uint32_t kXkF1 = 0xffbe;
constexpr std::uint32_t kXkKp0 = 0xffb0;

constexpr std::array<KeyMapping, 115> buildTable()
{
    std::array<KeyMapping, 115> t{};
    size_t n = 0;
    auto add = [&](std::int32_t vk, std::uint32_t sym, int qt, bool keypad = false) {
        t[n++] = KeyMapping{vk, sym, qt, keypad};
    };
    add(8, 0xff08, Qt::Key_Backspace);
    add(9, 0xff09, Qt::Key_Tab);
    add(12, 0xff0b, Qt::Key_Clear);
    add(13, 0xff0d, Qt::Key_Return);
    add(16, 0xffe1, Qt::Key_Shift);
    add(17, 0xffe3, Qt::Key_Control);
    add(18, 0xffe9, Qt::Key_Alt);
    add(19, 0xff13, Qt::Key_Pause);
    add(20, 0xffe5, Qt::Key_CapsLock);
    add(27, 0xff1b, Qt::Key_Escape);
    add(32, 0x0020, Qt::Key_Space);
    add(33, 0xff55, Qt::Key_PageUp);
    add(34, 0xff56, Qt::Key_PageDown);
    add(35, 0xff57, Qt::Key_End);
    add(36, 0xff50, Qt::Key_Home);
    add(37, 0xff51, Qt::Key_Left);
    add(38, 0xff52, Qt::Key_Up);
    add(39, 0xff53, Qt::Key_Right);
    add(40, 0xff54, Qt::Key_Down);
    add(41, 0xff60, Qt::Key_Select);
    add(43, 0xff62, Qt::Key_Execute);
    add(44, 0xff61, Qt::Key_Print);
    add(45, 0xff63, Qt::Key_Insert);
    add(46, 0xffff, Qt::Key_Delete);
    add(47, 0xff6a, Qt::Key_Help);
    for (int i = 0; i < 10; ++i)
        add(48 + i, std::uint32_t(0x30 + i), Qt::Key_0 + i);
    for (int i = 0; i < 26; ++i)
        add(65 + i, std::uint32_t(0x61 + i), Qt::Key_A + i); // the keymap's lower-case keysym
    add(91, 0xffeb, Qt::Key_Super_L);
    add(92, 0xffec, Qt::Key_Super_R);
    add(93, 0xff67, Qt::Key_Menu);
    for (int i = 0; i < 10; ++i)
        add(96 + i, kXkKp0 + std::uint32_t(i), Qt::Key_0 + i, true);
    add(106, 0xffaa, Qt::Key_Asterisk, true);
    add(107, 0xffab, Qt::Key_Plus, true);
    add(108, 0xffac, Qt::Key_Comma, true);
    add(109, 0xffad, Qt::Key_Minus, true);
    add(110, 0xffae, Qt::Key_Period, true);
    add(111, 0xffaf, Qt::Key_Slash, true);
    for (int i = 0; i < 24; ++i)
        add(112 + i, kXkF1 + std::uint32_t(i), Qt::Key_F1 + i);
    add(144, 0xff7f, Qt::Key_NumLock);
    add(145, 0xff14, Qt::Key_ScrollLock);
    // The keys of a German keyboard.
    add(186, 0x00fc, Qt::Key_Udiaeresis);
    add(187, 0x002b, Qt::Key_Plus);
    add(191, 0x0023, Qt::Key_NumberSign);
    add(192, 0x00f6, Qt::Key_Odiaeresis);
    add(219, 0x00df, Qt::Key_ssharp);
    add(220, 0xfe52, Qt::Key_Dead_Circumflex);
    add(221, 0xfe51, Qt::Key_Dead_Acute);
    add(222, 0x00e4, Qt::Key_Adiaeresis);
    add(226, 0x003c, Qt::Key_Less);
    return t;
}

constexpr std::array<KeyMapping, 115> kTable = buildTable();

const KeyMapping* mappingOf(std::int32_t vkey)
{
    for (const KeyMapping& m : kTable)
        if (m.vkey == vkey)
            return &m;
    return nullptr;
}

std::array<QString, 256> buildNames()
{
    std::array<QString, 256> n;
    auto set = [&](int code, const char* name) { n[size_t(code)] = QString::fromUtf8(name); };
    set(8, "BACKSPACE Key");
    set(9, "TAB key");
    set(12, "Clear Key");
    set(13, "ENTER Key");
    set(16, "Shift Key");
    set(17, "CTRL Key");
    set(18, "ALT Key");
    set(19, "PAUSE Key");
    set(20, "CAPS LOCK key");
    set(27, "ESC Key");
    set(32, "SPACEBAR");
    set(33, "PAGE UP key");
    set(34, "PAGE DOWN key");
    set(35, "END key");
    set(36, "HOME Key");
    set(37, "LEFT ARROW key");
    set(38, "UP ARROW key");
    set(39, "RIGHT ARROW key");
    set(40, "DOWN ARROW key");
    set(41, "SELECT key");
    set(43, "EXECUTE Key");
    set(44, "PRINT SCREEN key for Windows 3.0 and later");
    set(45, "INS Key");
    set(46, "DEL Key");
    set(47, "HELP Key");
    for (int i = 0; i < 10; ++i)
        n[size_t(48 + i)] = QString::number(i) + QStringLiteral(" Key");
    for (int i = 0; i < 26; ++i)
        n[size_t(65 + i)] = QChar(QLatin1Char(char('A' + i))) + QStringLiteral(" Key");
    set(91, "Left Windows key (Microsoft Natural Keyboard)");
    set(92, "Right Windows key (Microsoft Natural Keyboard)");
    set(93, "Applications key (Microsoft Natural Keyboard)");
    for (int i = 0; i < 10; ++i)
        n[size_t(96 + i)] = QStringLiteral("Numeric keypad %1 key").arg(i);
    set(106, "Multiply Key");
    set(107, "Add Key");
    set(108, "Separator Key");
    set(109, "Subtract Key");
    set(110, "Decimal key");
    set(111, "Divide Key");
    for (int i = 0; i < 24; ++i)
        n[size_t(112 + i)] = QStringLiteral("F%1 Key").arg(i + 1);
    set(144, "NUM LOCK key");
    set(145, "SCROLL LOCK key");
    set(186, "\xc3\x9c Key");
    set(187, "+ Key");
    set(191, "# Key");
    set(192, "\xc3\x96 Key");
    set(219, "? Key");
    set(220, "^ Key");
    set(221, "\xc2\xb4 Key");
    set(222, "\xc3\x84 Key");
    set(226, "< Key");
    return n;
}

void onActivated(int id)
{
    if (!validId(id))
        return;
    const std::int32_t window = state().hotkeys[size_t(id)].Window;
    if (window != 0)
        winaux::Post(window, kMsgHotkey, id, 0);
}

} // namespace

std::array<HotkeyEntry, 3>& Hotkeys() { return state().hotkeys; }
std::int16_t& HotWaitTime() { return state().hotWaitTime; }
QString& ConsoleMarkKeys() { return state().consoleMarkKeys; }
std::int16_t& GrabStop() { return state().grabStop; }
std::array<std::int16_t, 3>& HotkeyBusy() { return state().busy; }

namespace {

// The hotkey keys as this copy last read or wrote them: a save writes only
// those it changed since (or the file lacks), so that another copy of the
// program in the same folder keeps what it wrote.
mirla::merge::Keys& hotkeysBase()
{
    static mirla::merge::Keys base;
    return base;
}

// Every hotkey key with its value as stored, to `put(key, value, isText)`.
template <typename Put> void eachHotkeyKey(Put&& put)
{
    const HotkeyEntry& one = state().hotkeys[1];
    const HotkeyEntry& two = state().hotkeys[2];
    auto writeInt = [&](const char* key, std::int32_t v) { put(QString::fromLatin1(key), QString::number(v), false); };
    auto writeText = [&](const char* key, const QString& v) { put(QString::fromLatin1(key), v, true); };
    writeInt("HotkeyVkey", one.Vkey);
    writeInt("HotkeyUseCtrl", one.UseCtrl);
    writeInt("HotkeyUseAlt", one.UseAlt);
    writeInt("HotkeyUseShift", one.UseShift);
    writeText("HotkeyPrefix", one.Prefix);
    writeText("HotkeyReplace", one.Replace);
    writeInt("HotkeyReplacePlus", one.ReplacePlus);
    writeText("HotkeyReplacePlusString", one.ReplacePlusString);
    writeInt("HotkeyVkey2", two.Vkey);
    writeInt("HotkeyUseCtrl2", two.UseCtrl);
    writeInt("HotkeyUseAlt2", two.UseAlt);
    writeInt("HotkeyUseShift2", two.UseShift);
    writeInt("HotWaitTime", state().hotWaitTime);
}

// After a save the file holds what this copy holds; after the load, what the
// file held as read (a value the load cut to 16 bits is written by the next
// save as the program runs on it).
void noteHotkeysBase(const mirla::ini::Snapshot* asRead = nullptr)
{
    hotkeysBase().clear();
    eachHotkeyKey([asRead](const QString& key, const QString& value, bool) {
        const bool held = asRead && asRead->hasKey(kSetup, key);
        hotkeysBase().set(kSetup, key, held ? asRead->readString(kSetup, key) : value);
    });
}

} // namespace

void Init()
{
    const QString file = Settings().SettingsFile;
    auto readInt16 = [&](const char* key, std::int32_t def) {
        return static_cast<std::int16_t>(mirla::ini::readInt(file, kSetup, QString::fromLatin1(key), def));
    };
    auto readText = [&](const char* key, const char* def) {
        return basCommon::ReadIniString(kSetup, QString::fromLatin1(key), QString::fromLatin1(def), file);
    };
    HotkeyEntry& one = state().hotkeys[1];
    HotkeyEntry& two = state().hotkeys[2];
    one.Vkey = mirla::ini::readInt(file, kSetup, QStringLiteral("HotkeyVkey"), 0);
    one.UseCtrl = readInt16("HotkeyUseCtrl", 0);
    one.UseAlt = readInt16("HotkeyUseAlt", 0);
    one.UseShift = readInt16("HotkeyUseShift", 0);
    one.Prefix = readText("HotkeyPrefix", "49");
    one.Replace = readText("HotkeyReplace", "0");
    one.ReplacePlus = readInt16("HotkeyReplacePlus", 1);
    one.ReplacePlusString = readText("HotkeyReplacePlusString", "00");
    two.Vkey = mirla::ini::readInt(file, kSetup, QStringLiteral("HotkeyVkey2"), 0);
    two.UseCtrl = readInt16("HotkeyUseCtrl2", 0);
    two.UseAlt = readInt16("HotkeyUseAlt2", 0);
    two.UseShift = readInt16("HotkeyUseShift2", 0);
    state().hotWaitTime = readInt16("HotWaitTime", 15);
    const mirla::ini::Snapshot asRead(file);
    noteHotkeysBase(&asRead);

    CreateHotkeyWindow(1);
    CreateHotkeyWindow(2);
    for (std::int32_t id : {1, 2})
        RegisterStoredHotkey(id);

    switch (basCommon::GetSystemLanguage()) {
    case 7:
        state().consoleMarkKeys = QStringLiteral("% bk");
        break;
    case 9:
        state().consoleMarkKeys = QStringLiteral("% ek");
        break;
    case 12:
        state().consoleMarkKeys = QStringLiteral("% em");
        break;
    case 16:
        state().consoleMarkKeys = QStringLiteral("% ms");
        break;
    case 19:
        state().consoleMarkKeys = QStringLiteral("% wm");
        break;
    default:
        state().consoleMarkKeys.clear();
        break;
    }
}

QStringList SaveSettings()
{
    const QString file = Settings().SettingsFile;
    const mirla::ini::Snapshot now(file);
    mirla::ini::Editor editor(file);
    eachHotkeyKey([&](const QString& key, const QString& value, bool text) {
        if (!hotkeysBase().mustWrite(kSetup, key, value, now.hasKey(kSetup, key)))
            return;
        if (text)
            editor.writeText(kSetup, key, value);
        else
            editor.writeString(kSetup, key, value);
    });
    if (editor.commit()) {
        noteHotkeysBase();
        return {};
    }
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        QStringLiteral("modHotKey: ") + file + QStringLiteral(" could not be written"));
    return {file};
}

void Exit()
{
    SaveSettings();
    UnregisterHotkey(1);
    UnregisterHotkey(2);
    DestroyHotkeyWindow(1);
    DestroyHotkeyWindow(2);
}

std::int32_t CreateHotkeyWindow(std::int32_t id)
{
    if (!validId(id))
        return 0;
    GlobalHotkeyBackend* b = state().backend.data();
    if (!b || !b->available())
        return 0;
    winaux::Callback proc = id == 1 ? winaux::Callback(&DialHotkeyProc) : winaux::Callback(&HangupHotkeyProc);
    const std::int32_t handle =
        winaux::SingleInit(std::move(proc), QStringLiteral("MirlaHotkeyWindow%1").arg(id), kMsgHotkey, kMsgHotkey);
    state().hotkeys[size_t(id)].Window = handle;
    return handle;
}

std::int32_t DestroyHotkeyWindow(std::int32_t id)
{
    if (!validId(id))
        return 0;
    HotkeyEntry& e = state().hotkeys[size_t(id)];
    if (e.Window == 0)
        return 0;
    const std::int32_t result = winaux::SingleExit(e.Window);
    e.Window = 0;
    return result;
}

bool RegisterHotkey(std::int32_t id, std::int32_t vkey, std::int16_t useCtrl, std::int16_t useAlt,
                    std::int16_t useShift)
{
    if (vkey == 0)
        return true;
    if (!validId(id))
        return false;
    HotkeyEntry& e = state().hotkeys[size_t(id)];
    GlobalHotkeyBackend* b = state().backend.data();
    if (e.Window == 0 || !b)
        return false;
    // A stored code that names no key is never grabbed; the options dialog
    // shows it as "no hotkey".
    if (KeyName(vkey).isEmpty()) {
        log(QStringLiteral("Hotkey %1: key code %2 has no key, not registered").arg(id).arg(vkey));
        return false;
    }
    int modifiers = 0;
    if (useCtrl == 1)
        modifiers += GlobalHotkeyBackend::kModControl;
    if (useAlt == 1)
        modifiers += GlobalHotkeyBackend::kModAlt;
    if (useShift == 1)
        modifiers += GlobalHotkeyBackend::kModShift;
    switch (b->grab(id, vkey, modifiers)) {
    case GlobalHotkeyBackend::GrabResult::Ok:
        return true;
    case GlobalHotkeyBackend::GrabResult::Taken:
        e.Vkey = 0;
        mirla::prompt().message(modLanguage::GetLangString(3236), mirla::PromptButtons::Ok);
        return false;
    case GlobalHotkeyBackend::GrabResult::Unavailable:
        log(QStringLiteral("Hotkey %1: %2 cannot be grabbed in this session").arg(id).arg(KeyName(vkey)));
        return false;
    }
    return false;
}

bool RegisterStoredHotkey(std::int32_t id)
{
    if (!validId(id))
        return false;
    const HotkeyEntry& e = state().hotkeys[size_t(id)];
    return RegisterHotkey(id, e.Vkey, e.UseCtrl, e.UseAlt, e.UseShift);
}

bool UnregisterHotkey(std::int32_t id)
{
    if (!validId(id))
        return false;
    GlobalHotkeyBackend* b = state().backend.data();
    if (state().hotkeys[size_t(id)].Window == 0 || !b)
        return false;
    return b->ungrab(id);
}

std::int32_t DialHotkeyProc(std::int32_t msg, std::int32_t, std::int32_t)
{
    if (msg != kMsgHotkey) {
        state().busy[1] = 0;
        return 0;
    }
    if (state().busy[1] == 1) {
        // A fetch still at work never holds a call back: the press takes the
        // call and ends the fetch. Any other press meanwhile is dropped. (The
        // call operations run no event loop, so they are never entered twice.)
        if (takeCall())
            state().grabStop = 1;
        return 0;
    }
    BusyGuard busy(1);
    HotkeyCalls* calls = state().calls;
    if (!calls)
        return 0;
    switch (calls->callState()) {
    case 134:
    case 135:
        takeCall();
        break;
    case 0: {
        const QString number = GrabNumber();
        // The fetch ran the event loop: the calls object may have gone, and
        // a call that came meanwhile keeps its number in the box and is
        // never replaced by a dialled one.
        calls = state().calls;
        if (!number.isEmpty() && calls && calls->callState() == 0) {
            calls->setNumberText(number);
            if (calls->connected())
                telling([&] { calls->dial(number); });
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

std::int32_t HangupHotkeyProc(std::int32_t msg, std::int32_t, std::int32_t)
{
    if (msg != kMsgHotkey) {
        state().busy[2] = 0;
        return 0;
    }
    if (state().busy[2] == 1)
        return 0;
    BusyGuard busy(2);
    state().grabStop = 1;
    if (HotkeyCalls* calls = state().calls)
        telling([&] { calls->hangUp(); });
    return 0;
}

QString GrabNumber()
{
    const QString result = RewriteNumber(fetchSelection(), state().hotkeys[1]);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    SetNumLock(true);
    return result;
}

QString RewriteNumber(const QString& text, const HotkeyEntry& entry)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    s = withoutBlanks(s);
    while (!s.isEmpty() && !isDigit(s.back()))
        s.chop(1);
    // From the end: single separators between digit groups are skipped, two
    // non-digits in a row end the number.
    QString digits;
    QChar lead;
    int nonDigits = 0;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s.at(i);
        if (isDigit(c)) {
            digits.prepend(c);
            nonDigits = 0;
            continue;
        }
        ++nonDigits;
        if (nonDigits == 1)
            lead = c;
        if (nonDigits == 2)
            break;
    }
    QString result;
    if (digits.left(entry.Prefix.size()) == entry.Prefix)
        result = entry.Replace + digits.mid(entry.Prefix.size());
    else if (entry.ReplacePlus == 1 && lead == QLatin1Char('+'))
        result = entry.ReplacePlusString + digits;
    else
        result = digits;
    return withoutBlanks(result);
}

QString KeyName(std::int32_t code)
{
    static const std::array<QString, 256> names = buildNames();
    if (code < 0 || code > 255)
        return {};
    return names[size_t(code)];
}

bool IsConsoleWindow() { return false; }
bool IsNotNormalWindow(std::int32_t) { return true; }
// Synthesised keystrokes would reach whatever program has the focus (a Ctrl+C
// interrupts a terminal's job), so the fetch sends none.
void SendModifiers() { }
void SetNumLock(bool) { }

int ShiftState(Qt::KeyboardModifiers modifiers)
{
    int s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= kShiftMask;
    if (modifiers & Qt::ControlModifier)
        s |= kCtrlMask;
    if (modifiers & Qt::AltModifier)
        s |= kAltMask;
    return s;
}

const std::array<KeyMapping, 115>& KeyTable() { return kTable; }

std::int32_t VkFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    for (const KeyMapping& m : kTable)
        if (m.qtKey == qtKey && m.keypad == keypad)
            return m.vkey;
    // Keys that exist once in the table but arrive in another form: the
    // keypad's Enter, Shift+Tab, and keypad keys without NumLock.
    if (qtKey == Qt::Key_Enter)
        return 13;
    if (qtKey == Qt::Key_Backtab)
        return 9;
    if (keypad)
        for (const KeyMapping& m : kTable)
            if (m.qtKey == qtKey)
                return m.vkey;
    return 0;
}

std::int32_t VkFromKeysym(std::uint32_t keysym)
{
    for (const KeyMapping& m : kTable)
        if (m.keysym == keysym)
            return m.vkey;
    return 0;
}

std::uint32_t KeysymFromVk(std::int32_t vkey)
{
    const KeyMapping* m = mappingOf(vkey);
    return m ? m->keysym : 0;
}

int QtKeyFromVk(std::int32_t vkey)
{
    const KeyMapping* m = mappingOf(vkey);
    return m ? m->qtKey : 0;
}

void SetBackend(GlobalHotkeyBackend* backend)
{
    State& s = state();
    QObject::disconnect(s.activation);
    s.backend = backend;
    if (backend)
        s.activation = QObject::connect(backend, &GlobalHotkeyBackend::activated, backend, &onActivated);
}

GlobalHotkeyBackend* Backend() { return state().backend.data(); }

void SetCalls(HotkeyCalls* calls) { state().calls = calls; }

void Reset()
{
    State& s = state();
    for (std::int32_t id : {1, 2})
        if (s.hotkeys[size_t(id)].Window != 0)
            winaux::SingleExit(s.hotkeys[size_t(id)].Window);
    QObject::disconnect(s.activation);
    s = State{};
}

} // namespace modHotKey
