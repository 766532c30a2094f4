/*
 * Implements the options dialog's value rules and Apply, which copies the dialog's controls into
 * the program-wide settings object from ::Settings(). Apply runs its steps in a fixed order. Those
 * that reach other modules or windows go through step, so an exception is logged to debug.txt and
 * the remaining steps still run. The telephone link is reopened only when port, transport or model
 * differ from the caller's LinkCopies, which are then refreshed from the stored settings. Files
 * that fail to be written, by the direct AllowMultipleInstance write or by the combined save, are
 * gathered without duplicates and returned.
 */
#include "options.h"

#include "modhotkey.h"

#include "common/inifile.h"
#include "common/keep.h"
#include "common/language.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/settingsio.h"

#include <exception>
#include <limits>

namespace mirla::mainwindow::options {

namespace {

// Runs one step of Apply; a failure is logged and Apply goes on.
template <typename F> void step(const char* name, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        // The exception's text is decoded from the local 8-bit encoding; any other thrown type is
        // logged with the step name only.
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("frmOptions.cmdApply ") + QLatin1String(name) + QStringLiteral(": Error: ") +
                                QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("frmOptions.cmdApply ") + QLatin1String(name) + QStringLiteral(": Error"));
    }
}

std::int16_t flag(bool on) { return on ? 1 : 0; }

} // namespace

const std::array<TabInfo, 5>& Tabs()
{
    // The pages run 0, 1, 2, 4, 5 because page 3 (kKonfigPage) never has a tab.
    static const std::array<TabInfo, 5> tabs{{{"Basic", 0, 651, 654, 40},
                                              {"Sonst", 1, 652, 655, 41},
                                              {"Telefonbuch", 2, 653, 656, 42},
                                              {"Hotkey", 4, 660, 661, 44},
                                              {kTranslatorTab, 5, 663, 664, 46}}};
    return tabs;
}

const TabInfo* TabByKey(const QString& key)
{
    for (const TabInfo& t : Tabs())
        if (key == QString::fromUtf8(t.key))
            return &t;
    return nullptr;
}

QString CleanCountryCode(const QString& text)
{
    // Trimming comes first so that leading blanks do not hide the zeros, e.g. " 0041" gives "41".
    QString code = text.trimmed();
    qsizetype zeros = 0;
    while (zeros < code.size() && code.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return code.mid(zeros);
}

QString CleanAreaCode(const QString& text, const QString& cleanedCountryCode)
{
    QString code = text.trimmed();
    // Example: country "49" with area "30" gives "030"; country "41" leaves "30" as it is.
    if (cleanedCountryCode == QLatin1String("49") && !code.isEmpty() && !code.startsWith(QLatin1Char('0')))
        code.prepend(QLatin1Char('0'));
    return code;
}

std::int16_t CharCountValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Digits beyond the 16-bit range only keep the value at its limit.
    std::int64_t value = 0;
    // QChar::isDigit also accepts digits of other scripts, so the check below 128 limits the value
    // to ASCII 0-9.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // The cap keeps the 64-bit value from overflowing on long digit runs and still lies above
        // the 16-bit limit, so the clamp below applies. Example: " -40000x" reads 40000, stops at
        // 'x', is negated and returns -32768.
        if (value > 100000)
            value = 100000;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    if (value < std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(value);
}

ModelChoice ModelFromEntry(int entry, bool threeMsnChosen)
{
    switch (entry) {
    case 0:
        return {3, 3};
    case 1:
        // Model 1 is the only model whose MSN count depends on the choice: 3 when three MSNs are
        // chosen, otherwise 5.
        return {1, static_cast<std::int16_t>(threeMsnChosen ? 3 : 5)};
    case 2:
        return {2, 5};
    case 3:
        return {4, 3};
    default:
        return {0, 0};
    }
}

int EntryFromModel(std::int32_t phoneType)
{
    switch (phoneType) {
    case 3:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return -1;
    }
}

std::int16_t StoredPort(int listIndex)
{
    // Example: index -1 gives 0, which is stored as 1; index 7 gives 8; index 8 gives 9, which is
    // again stored as 1.
    const int port = listIndex + 1;
    return static_cast<std::int16_t>(port >= 1 && port <= kPortCount ? port : 1);
}

QVector<std::int32_t> HotkeyListCodes()
{
    // Code 0 goes first whatever its name, so the list always offers "no hotkey".
    QVector<std::int32_t> codes{0};
    for (std::int32_t code = 1; code <= 255; ++code)
        if (!modHotKey::KeyName(code).isEmpty())
            codes << code;
    return codes;
}

LinkCopies CopiesFromSettings()
{
    const ProgramSettings& s = ::Settings();
    return {s.ComPort, s.USETAPI, s.PhoneType};
}

QStringList Apply(const ControlValues& v, LinkCopies& copies, ApplyEffects& effects)
{
    QStringList notWritten;
    ProgramSettings& s = ::Settings();
    // 1, 2: the hidden link controls. The link is reopened only when one of
    // the three values it is opened with changed.
    step("link", [&] {
        const ModelChoice model = ModelFromEntry(v.modelEntry, v.threeMsnChosen);
        const std::int16_t transport = flag(v.tapiChosen);
        const std::int16_t port = static_cast<std::int16_t>(v.portIndex + 1);
        // Only the three link values are compared, and when they match nothing of this step is
        // stored.
        if (transport == copies.useTapi && port == copies.comPort && model.phoneType == copies.phoneType)
            return;
        auto* link = mirla::Services().phoneLink;
        if (link)
            link->disconnect();
        s.ComPort = StoredPort(v.portIndex);
        s.USETAPI = transport;
        s.PhoneType = model.phoneType;
        s.MSNAnzahl = model.msnCount;
        // Reading the copies back gives them the clamped port from StoredPort, not the raw list
        // index.
        copies = CopiesFromSettings();
        PublishCallSettings();
        if (link)
            link->connect();
    });
    // 3, 4
    s.LogEnable = flag(v.logEnable);
    s.MonitorImTray = flag(v.monitorTray);
    step("tray", [&] { effects.renewTray(s.MonitorImTray == 1); });
    // 5: the area code's rule looks at the country code as stored.
    s.LandesCode = CleanCountryCode(v.countryCode);
    // Uses the country code as just cleaned, so "0049" still triggers the leading "0".
    s.Vorwahl = CleanAreaCode(v.areaCode, s.LandesCode);
    // 6, 7
    s.Showonring = flag(v.showOnRing);
    s.MinimizeOnSilence = flag(v.minimizeOnSilence);
    step("AllowMultipleInstance", [&] {
        if (!mirla::ini::writeString(s.SettingsFile, QStringLiteral("Setup"), QStringLiteral("AllowMultipleInstance"),
                                     v.allowMultiple ? QStringLiteral("1") : QStringLiteral("0")))
            notWritten << s.SettingsFile;
    });
    // 8: an empty language list keeps the language.
    if (v.languagePosition >= 1)
        step("language", [&] { modLanguage::SelectLanguage(v.languagePosition); });
    // 9
    s.ReadBookAtStart = flag(v.readBookAtStart);
    s.NBST = flag(v.usePrefix);
    s.Prefix = v.prefix.trimmed();
    s.PrefixIncoming = v.prefixIncoming.trimmed();
    // 10
    s.TransAuto = flag(v.transAuto);
    // The directory link restarts only for a changed path; the same path leaves it running.
    if (v.dinfoPath != s.DInfoPath) {
        s.DInfoPath = v.dinfoPath;
        step("DInfoPath", [&] { effects.restartDirectoryLink(); });
    }
    // 11
    s.UseTwixTel = flag(v.useTwixTel);
    s.TwixTelPrefix = v.twixPrefix.trimmed();
    const QString drive = v.twixDrive.trimmed();
    // TwixTel is closed and reopened only when the trimmed drive differs from the stored one.
    if (drive != s.TwixTelDrive) {
        s.TwixTelDrive = drive;
        step("TwixTel", [] {
            Twixapi2::Close();
            Twixapi2::Open();
        });
    }
    // 12, 13
    s.IgnoreDigits = CharCountValue(v.ignoreDigits);
    s.IgnoreNumbers = flag(v.ignoreNumbers);
    s.LoadKonfigAtStart = flag(v.loadKonfigAtStart);
    // 14, 15: a list whose text was typed over keeps the stored key.
    for (int id = 1; id <= 2; ++id) {
        step("hotkey", [&] {
            const HotkeyControls& c = v.hotkey[id - 1];
            // The old combination is released before the entry changes. If another program holds
            // the new one, registering sets the entry's Vkey to 0, and the save below stores that
            // 0.
            modHotKey::UnregisterHotkey(id);
            modHotKey::HotkeyEntry& e = modHotKey::Hotkeys()[static_cast<std::size_t>(id)];
            if (c.vkey >= 0)
                e.Vkey = c.vkey;
            e.UseAlt = flag(c.alt);
            e.UseCtrl = flag(c.ctrl);
            e.UseShift = flag(c.shift);
            modHotKey::RegisterStoredHotkey(id);
        });
    }
    // The settings are whole: the calls and the windows refreshed below read
    // them as published.
    PublishCallSettings();
    // 16, 17, 18
    step("windows", [&] { effects.refreshLoadedWindows(); });
    step("SettingsSave", [&] {
        // Files already reported by the AllowMultipleInstance write are not listed twice.
        for (const QString& f : mirla::keep::Write({Zadad30::SettingsSave, modHotKey::SaveSettings}))
            if (!notWritten.contains(f))
                notWritten << f;
    });
    // The main window is refreshed last, after the settings are saved.
    step("Main", [&] { effects.refreshMainWindow(); });
    return notWritten;
}

} // namespace mirla::mainwindow::options
