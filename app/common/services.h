// What the common services (and the configuration model) call in subsystems
// that are built elsewhere: the main window and options, the phonebooks, the
// call log, the configuration editor, the telephone link, call handling, and
// the desktop. Each is an abstract class; the subsystem implements it and
// start-up installs it in Services(). Tests install fakes
// (testing/fakeservices.h).
//
// Contract: every pointer may be null (subsystem not present); callers then
// behave as with a failing call (nothing done, empty / 0 / false result).
// Thread: user-interface thread unless a function says otherwise.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

class QObject;

namespace mirla {

// Main window, its start screen and options (subsystem 7).
class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;
    // Start screen progress bar, 0..100.
    virtual void setStartProgress(double percent) = 0;
    // Key of the selected tab of the main window ("QUICK", "LOG", "LASTUSED").
    virtual QString selectedTabKey() const = 0;
    // Fills the list of the selected tab (Main.tbsTabStrip_Click).
    virtual void tabStripClick() = 0;
    // Reloads the list of new calls when the "LOG" tab is shown.
    virtual void refreshCallList() = 0;
    virtual void setStatus() = 0;           // Main.Me_Set_Status
    virtual void useDialMsn(int index) = 0; // Main.mnuZadadUseMSNA_Click
    virtual void showNormal() = 0;          // state normal, visible, focused
    virtual void showMinimized() = 0;
    virtual QString caption() const = 0;
    virtual void setNumberText(const QString& number) = 0; // Main.txtNumber
    virtual QObject* window() = 0;                         // the main window, as owner
    // Carrier selection (modVorwahlen).
    virtual QString applyProvider(const QString& number) = 0;
    virtual QString stripProvider(const QString& number, QString& description) = 0;
    virtual QString formatNumber(const QString& number, const QString& templ, QString& text1, QString& text2) = 0;
    // Main.Me_SetStatusNummer: shows the owner's name of the current number
    // again (called when a directory lookup has brought a name).
    virtual void setStatusNummer() = 0;
};

// One phonebook entry's fields as the adding calls pass them.
struct PhoneEntry {
    QString name, address, postcode, place, description, number, number2, number3, announcement;
};

// What became of an unknown caller handed to the book "New entries".
enum class NewCaller {
    Held,    // a book holds the number, on the disk; or it is not one to add
    Waits,   // the entry waits for the book (another program writes it)
    Refused, // the book did not take it (told as any refused entry)
};

// Phonebooks and the directory-CD link (subsystem 8).
class PhonebookServices {
public:
    virtual ~PhonebookServices() = default;
    // colPhonebook.TranslateNumber: the display name; tooltip and
    // announcement are set.
    virtual QString translateNumber(const QString& number, bool addAreaCode, bool addToList, QString& tooltip,
                                    QString& announcement) = 0;
    // The display name alone, as translateNumber(number, addAreaCode, false)
    // gives it: a caller that shows only the name (a list of calls naming
    // thousands) need not have the rest of the entry read.
    virtual QString nameForNumber(const QString& number, bool addAreaCode)
    {
        QString tooltip, announcement;
        return translateNumber(number, addAreaCode, false, tooltip, announcement);
    }
    virtual bool numberExists(const QString& number, bool addAreaCode) = 0;
    // What translateNumber(number, true, true) does to an unknown caller,
    // alone and with its outcome: where no book holds the number, it goes
    // into "New entries" (never a second time while one waits there) and
    // the book is put on the disk. Windows' thread. Default: Held, adding
    // nothing.
    virtual NewCaller addNewCaller(const QString& number)
    {
        (void)number;
        return NewCaller::Held;
    }
    virtual QString getAnsage(const QString& number, bool addAreaCode) = 0;
    // clsPhonebook.EintragAdd on book 1 / on the book with this key / on
    // PhoneMirror: -1 written, 0 refused (also: no such book).
    virtual int addToFirstBook(const PhoneEntry& e) = 0;
    virtual int addToBook(const QString& key, const PhoneEntry& e) = 0;
    virtual int addToPhoneMirror(const PhoneEntry& e) = 0;
    // A phonebook load's listing: phonebook 1 and PhoneMirror take it in
    // place of their entries (book 1 marked unchanged), both or neither.
    // False when a write failed: both are as they were and failedFile names
    // the table that could not be written (the caller tells the user).
    // refused counts the entries book 1 would not take (the mirror has them).
    virtual bool replaceTelephoneBooks(const std::vector<PhoneEntry>& entries, int& refused, QString& failedFile) = 0;
    // Shows the phonebook window, searches the number, gives it the focus.
    virtual void showAndSearch(const QString& number) = 0;
    // modDirquery.DINFO_AddNumber; DInfoVersion.
    virtual int dinfoAddNumber(const QString& number) = 0;
    virtual std::int32_t dinfoVersion() const = 0;
};

// Call log (subsystem 9).
class CallLogServices {
public:
    virtual ~CallLogServices() = default;
    virtual int saveEntry() = 0; // modEZGDB.SEZGED_SaveEZGEintrag
    // The same record for a call that ended at `end` (a day number) rather
    // than now: a call of an earlier run taken up at start. Default: saveEntry.
    virtual int saveEntryEndedAt(double end)
    {
        (void)end;
        return saveEntry();
    }
    // Whether the table holds the record saveEntryEndedAt(end) would write
    // now: the same call (its start, numbers, direction, state and
    // message), not merely as many records. Default: false.
    virtual bool holdsEntryEndedAt(double end)
    {
        (void)end;
        return false;
    }
    // How many records the table holds, deleted ones included; -1 while it
    // is not open. Default: -1.
    virtual std::int32_t recordCount() { return -1; }
    // While the call log is not open: opens it, or creates it where no file
    // is there yet, telling the user nothing more. True when it is open
    // afterwards. Default: false.
    virtual bool openAgain() { return false; }
    // Whether another program writes the table now, so that a record it
    // refused waits only until it stood still (and is worth trying again
    // soon). Default: false.
    virtual bool beingWritten() { return false; }
    virtual void newRecordings(QVector<std::int32_t>& records, double firstDay, double end) = 0;
    virtual QString recordingFile(std::int32_t record) = 0;
    virtual void numberOf(std::int32_t record, QString& msn, QString& number) = 0;
    virtual void setSeen(std::int32_t record) = 0;
    virtual void numberSeen(const QString& number, QObject* listView) = 0;
};

// Configuration editor windows (subsystem 10).
class ConfigEditorServices {
public:
    virtual ~ConfigEditorServices() = default;
    virtual void refresh() = 0;          // frmKonfig.mnuViewRefresh_Click
    virtual void refreshE22() = 0;       // frmKonfigE22.mnuViewRefresh_Click
    virtual bool konfigOpen() const = 0; // KonfigOpen
    virtual bool konfigE22Open() const = 0;
    virtual void setFocus() = 0;
    virtual void initLists() = 0;         // frmKonfig.Me_InitLists
    virtual void editSelectedEntry() = 0; // frmKonfig.mnuEintragBearbeiten_Click
    // Configuration `position` was changed by something else than the
    // editors (the time control's switch): an editor showing it shows it
    // anew, asking first what to do with changes on its pages the user has
    // not stored. Returns at once; the question, if any, comes later.
    virtual void changedUnderneath(int position) = 0;
};

// Telephone link and TAPI (subsystem 11).
class PhoneLinkServices {
public:
    virtual ~PhoneLinkServices() = default;
    // 0 idle, 1 loading / 2 saving the phonebook, 3 loading / 4 saving the
    // configuration.
    virtual std::int16_t transferState() const = 0;
    // The status window and the serial port (a LinkPort of the telephone link,
    // or null: the link then has no port to open).
    virtual void setLinkObjects(QObject* statusWindow, QObject* serialPort) = 0;
    // Shows the program's message window with the text (modeless).
    virtual void showMessage(const QString& text, QObject* owner) = 0;
    // Zadad_KonfigSet: copies configuration index onto configuration 1 and
    // sends it (mode 1: everything that exists, else only changes). 1 when
    // every due command was acknowledged; 2 when configuration 1 now holds
    // configuration index (index above 1) but the telephone did not get it
    // all (the link closed); 0 when nothing was switched: a transfer running,
    // an index out of range, or a configuration whose file could not be read
    // (told; configuration 1 stays as it was). The arguments are values: the
    // caller's index is never changed.
    virtual std::int16_t konfigSet(std::int16_t index, std::int16_t mode) = 0;
    virtual void dispatchLine(const QString& line) = 0;
    virtual bool okReceived() const = 0;
    virtual void setProgress(std::int16_t value) = 0;
    virtual std::int16_t lineCount() const = 0;
    // The link's clock (monotonic, in time units of 0.864 s) when the last
    // phonebook reply line arrived.
    virtual double lastBookLineTime() const = 0;
    // Zadad30.PhonebookLoad: true when the telephone answered and its listing
    // was read to its end (not cut by the program's end or a hang-up).
    virtual bool phonebookLoad() = 0;
    virtual bool connected() const = 0;
    virtual bool tapiAvailable() const = 0;
    virtual int tapiHangup() = 0;
    virtual int tapiAnswer() = 0;
    virtual void tapiProcessMessages() = 0;

    // --- Link control (main window, options, DDE) ---------------------------
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // One command line to the telephone: 1 sent, 0 link closed (the link has
    // shown its notice).
    virtual std::int16_t sendCommand(const QString& command) = 0;
    virtual void setCallReporting(bool on) = 0;
    // Zadad30.KonfigGet: true when the read ran to its end (configuration 1
    // then holds what was read; otherwise it is left as it was).
    virtual bool konfigGet() = 0;
    // The main window's 60 ms serial poll: hands what the port received to
    // the link (nothing while the port is closed).
    virtual void pollSerial() = 0;
    virtual void tapiShutdown() = 0;
    // The TAPI line configuration dialog: 0, or the TAPI error code.
    virtual std::int32_t showLineConfigDialog(QObject* owner) = 0;
    // frmBericht.Wizard_Now: true when the wizard finished (false while no
    // wizard is bound).
    virtual bool wizardNow() = 0;
    // Ends a running wizardNow as its Cancel does (the program's shutdown,
    // before the link and the phonebooks go); nothing when none runs.
    virtual void endWizard() = 0;

    // --- For the call-event translators --------------------------------------
    virtual void setOkReceived() = 0;
    virtual void setLineCount(std::int16_t count) = 0;
    virtual void setLastBookLineTimeNow() = 0;
};

// A window that shows the telephone link's transfers (phonebook window,
// configuration editors, main window). A window registers itself with
// registerLinkWindow while it is loaded and unregisters before it goes; the
// link computes every value, the window only shows it. Every function is
// optional (default: nothing).
class LinkWindow {
public:
    enum class Kind { Main, Phonebook, Konfig, KonfigE22 };
    virtual ~LinkWindow() = default;
    virtual Kind linkWindowKind() const = 0;
    // frmPhone.SetStatus / frmKonfig.SetStatus / frmKonfigE22.SetStatus.
    virtual void linkSetStatus() { }
    // The progress bar 0..100, and (phonebook window) the "Anzahl" panel.
    virtual void linkSetProgress(int barValue, const QString& countText)
    {
        (void)barValue;
        (void)countText;
    }
    // Me_enable(True) after a transfer the link ran itself.
    virtual void linkEnable() { }
    // Main.Me_EnableDisableDial.
    virtual void linkEnableDisableDial() { }
};
void registerLinkWindow(LinkWindow* window);
void unregisterLinkWindow(LinkWindow* window);
// The registered windows, in registration order.
const QVector<LinkWindow*>& linkWindows();

// Call handling and local sound (subsystem 6).
class CallHandlingServices {
public:
    virtual ~CallHandlingServices() = default;
    virtual QString defaultSoundPath() const = 0;          // [Sound] "DefaultSoundPath"
    virtual QString getSoundPath(const QString& name) = 0; // modDuoSound.GetSoundPath
    // frmPlayRecord, modal: edits the file of pathControl (a line edit) when
    // given, else shows filePath; autoPlay starts playing at once.
    virtual void showPlayRecord(QObject* owner, QObject* pathControl, const QString& filePath, bool autoPlay) = 0;
    virtual void dial(const QString& number) = 0; // Zadad30.Dial

    // --- The telephone link's call-event translators --------------------------
    // Each takes one received line; a failure inside is the translator's
    // (the link's dispatcher catches what they throw).
    virtual void translate30old(const QString& line) = 0;      // Zadad30.Translate30old
    virtual void translate2030new(const QString& line) = 0;    // Zadad30.Zadad_Translate_i_2030new
    virtual void translate40(const QString& line) = 0;         // Zadad30.Translate40
    virtual void translate22(const QString& line) = 0;         // Zadad30.Translate22
    virtual bool isOldCallLine(const QString& line) const = 0; // begins "[CALL_I]" / "[CALL_O]"
    virtual bool isNewCallLine(const QString& line) const = 0; // begins "[CALL_I_" / "[CALL_O_"

    // The call in progress, for the telephone link and the windows. The
    // defaults stand for "no call handling": nothing done, state 0.
    virtual void hangUp() { }                            // Zadad30.HangUp
    virtual std::int16_t callState() const { return 0; } // CurrentCall.CallState
};

// The desktop, as far as logic needs it (implemented in the widgets target).
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Hands a file to the desktop's default application; false on failure.
    virtual bool openFile(const QString& path) = 0;
};

// --- Event action windows (call handling's widgets) -----------------------------
class ActionWindowServices {
public:
    virtual ~ActionWindowServices() = default;
    // Opens the list of event actions (one instance, no owner, not modal).
    virtual void showActionSetup() = 0;
};
// --- End of event action windows ---------------------------------------------

struct ServiceSet {
    MainWindowServices* mainWindow = nullptr;
    PhonebookServices* phonebooks = nullptr;
    CallLogServices* callLog = nullptr;
    ConfigEditorServices* configEditor = nullptr;
    PhoneLinkServices* phoneLink = nullptr;
    CallHandlingServices* callHandling = nullptr;
    DesktopServices* desktop = nullptr;
    ActionWindowServices* actionWindows = nullptr; // event action windows
};

// The installed services (not owned). Set by start-up before use.
ServiceSet& Services();

} // namespace mirla
