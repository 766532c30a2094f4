// Program-wide settings: the values the settings load reads from "Mirla.ini"
// and the registry, which the rest of the program reads directly and the
// options dialog changes. They reach the stores only through
// Zadad30::SettingsSave. Field names follow the keys they are stored under.
//
// Thread: user-interface thread. Before the load every number is 0 and every
// text empty.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

// One event action (Actions section of the settings file).
struct ActionEntry {
    std::int16_t Nbst = 0;   // loaded, copied and saved; consulted by nothing
    std::int16_t Status = 0; // 0 idle, 1 outgoing call, 2 outgoing connection,
                             // 3 incoming call, 4 incoming connection, 5 other
    std::int16_t Typ = 0;    // 0 start, 1 start minimised, 2 close window,
                             // 3 DDE poke, 4 DDE execute
    QString Command;
    QString Command2;
    QString Command3;
};

struct ProgramSettings {
    // Set first by start-up: the current directory followed by "/", and that
    // folder followed by "Mirla.ini".
    QString ProgramFolder;
    QString SettingsFile;
    std::int16_t StartingFlag = 0;

    // [Setup]
    std::int16_t ComPort = 0;       // "Com Port", default 1
    std::int16_t USETAPI = 0;       // default 1; start-up forces 0
    std::int16_t ErrorLog = 0;      // default 0
    std::int32_t LogEnable = 0;     // "Log enable", default 1
    std::int16_t MonitorImTray = 0; // "Monitor im Tray", default 1
    std::int16_t MSNAnzahl = 0;     // default 3, forced by PhoneType
    std::int16_t SelFirmware = 0;   // default 1
    QString LandesCode;             // default "49", leading zeros removed
    std::int16_t ReadBookAtStart = 0;
    std::int16_t TransAuto = 0;
    std::int16_t UseDInfo = 0;
    QString DInfoPrefix;
    QString DInfoPath;
    std::int16_t UseTwixTel = 0;
    QString TwixTelPrefix;
    QString TwixTelDrive;
    std::int16_t IgnoreDigits = 0;  // default 1
    std::int16_t IgnoreNumbers = 0; // default 1

    // PBX prefixes: registry "NBSTAKZ"/"NBSTAKZIN", else [Setup]
    // "Prefix"/"PrefixIncoming" (default "0").
    QString Prefix;
    QString PrefixIncoming;

    // [Actions]; ActionTable[0] is entry 1, its size is "Anzahl".
    std::int16_t Showonring = 0;
    std::int16_t MinimizeOnSilence = 0;
    QVector<ActionEntry> ActionTable;

    // [Konfig], [Dial]
    std::int16_t LoadKonfigAtStart = 0;
    std::int16_t DialMSN = 0; // default 1
    std::int16_t UseDialMSN = 0;

    // Registry
    std::int16_t PhoneType = 0; // default 3
    std::int16_t NBST = 0;      // not 0: behind a PBX
    QString Vorwahl;            // own area code
    std::int32_t Language = 0;  // default 9

    // True once the settings file was read at start; the save writes the
    // settings file only then, so a failed start never overwrites it.
    bool SettingsFileLoaded = false;

    int ActionCount() const { return static_cast<int>(ActionTable.size()); }
};

ProgramSettings& Settings();

// The settings as the call engine reads them: a copy taken where a change is
// whole (the load, every save: options applied, actions stored, the dialling
// MSN chosen), never field by field, once the call engine runs on a thread
// of its own; until then the live settings (the calls' own tests, which run
// everything on one thread). Any thread.
std::shared_ptr<const ProgramSettings> CallSettings();
// Takes the copy (user-interface thread).
void PublishCallSettings();
// From now on CallSettings gives the copy, taking one at once (on), or the
// live settings again (off).
void UsePublishedCallSettings(bool on = true);

// The program's version text ("1.0.2") and product name ("Mirla").
inline constexpr const char* kProgramVersion = "1.0.2";
inline constexpr const char* kProductName = "Mirla";
