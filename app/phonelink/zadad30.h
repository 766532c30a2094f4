// The telephone link: the AT-command line protocol of the Vadoz Zadad
// telephones over a serial port (LinkPort) or the TAPI transport. One object
// holds the link's whole state; start-up installs one in
// Services().phoneLink, tests make a fresh one each.
//
// Contract
// - The link is open only between a successful connect() and disconnect().
//   Every command while it is closed shows language text 2000 (through the
//   closed-link notice scope, common/linknotice.h) and fails.
// - Received text (receiveData) is outside input: any bytes in any chunks.
//   Lines end with CR LF; a line longer than kMaxLine characters is dropped
//   (one "debug.txt" line), however its text was cut into deliveries.
// - A reply ("OK" or "ERROR") to a command sent without a wait belongs to
//   that command and never acknowledges a later one; other "OK" lines
//   acknowledge the command being waited for.
// - A serial line that hangs up closes the link once (closed-link notice). Unknown lines are
//   ignored; nothing here throws to the caller.
// - Waits (sendCommandWaitOK, the configuration read) run the event loop, so
//   the serial poll and other handlers run inside them.
// - A load or a configuration transfer the program's end cuts
//   (mirla::EndRunningWaits), or any transfer whose line hangs up, fails: it
//   sends nothing again but the call reporting back on, a load leaves
//   phonebook 1 and the mirror as they were, a configuration read leaves
//   configuration 1 as it was. A phonebook save is not cut by the end: it
//   runs to its end first.
// - The trace "log.txt" never holds the answering machine's PIN.
//
// Thread: user-interface thread only.
#pragma once

#include "modtapi.h"
#include "tapi.h"

#include <tapi/tapilineapi.h>

#include <common/services.h>

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class clsEintrag;
class clsPhonebook;

namespace mirla::config {
class clsConfig;
}
using mirla::config::clsConfig;

namespace mirla::phonelink {

class LinkPort;

class Zadad30 : public mirla::PhoneLinkServices {
public:
    static constexpr int kMaxLine = 4096;

    Zadad30();
    ~Zadad30() override;
    Zadad30(const Zadad30&) = delete;
    Zadad30& operator=(const Zadad30&) = delete;

    // The TAPI transport (not owned; null: the shipped one, modTAPI over the
    // provider without devices).
    void setTapi(TapiTransport* tapi);
    // The shipped transport (tests look at its state).
    modTAPI& shippedTapi() { return shippedTapi_; }

    // --- PhoneLinkServices ----------------------------------------------------
    std::int16_t transferState() const override { return transferState_; }
    // serialPort: a LinkPort or null (any other object counts as none).
    void setLinkObjects(QObject* statusWindow, QObject* serialPort) override;
    void showMessage(const QString& text, QObject* owner) override;
    std::int16_t konfigSet(std::int16_t index, std::int16_t mode) override;
    void dispatchLine(const QString& line) override;
    bool okReceived() const override { return okReceived_; }
    void setProgress(std::int16_t value) override;
    std::int16_t lineCount() const override { return lineCount_; }
    double lastBookLineTime() const override { return lastBookLineTime_; }
    // Zadad30.PhonebookLoad: replaces phonebook 1 and the telephone's mirror
    // by the telephone's listing. False at once while another transfer runs;
    // false (language text 3601 shown, both books untouched) when the
    // telephone does not answer; false, both books untouched and nothing
    // shown, when the program's end cuts the load or the line hangs up
    // (that has been said); else true, also for a listing the telephone cut
    // short (it ends 3 time units after the last line, or at the Zadad 22's
    // "OK"). The books take the listing only once it is over. Phonebook 1 is
    // marked unchanged; entries it refused are counted (duplicateCount) and
    // reported in one message.
    bool phonebookLoad() override;
    bool connected() const override { return connected_; }
    bool tapiAvailable() const override;
    int tapiHangup() override;
    int tapiAnswer() override;
    void tapiProcessMessages() override;
    void connect() override;
    void disconnect() override;
    std::int16_t sendCommand(const QString& command) override;
    void setCallReporting(bool on) override;
    bool konfigGet() override;
    void pollSerial() override;
    void tapiShutdown() override;
    std::int32_t showLineConfigDialog(QObject* owner) override;
    // The bound wizard's result; false while none is bound, and (language
    // text 1336 shown) after a phonebook load that failed once the
    // telephone began its listing, until a load succeeds.
    bool wizardNow() override;
    void endWizard() override
    {
        if (wizardEnd_)
            wizardEnd_();
    }
    void setOkReceived() override { okReceived_ = true; }
    void setLineCount(std::int16_t count) override { lineCount_ = count; }
    void setLastBookLineTimeNow() override;

    // --- Phonebook writes ----------------------------------------------------
    // The phonebook-to-telephone wizard that wizardNow runs (the windows
    // bind it at start-up; empty: none).
    void setWizard(std::function<bool()> wizard) { wizard_ = std::move(wizard); }
    // What endWizard runs (bound with the wizard).
    void setWizardEnd(std::function<void()> end) { wizardEnd_ = std::move(end); }
    // Empties the telephone's phonebook ("AT&FN" waited for on the Zadad 22,
    // "ATNC" and a pause of 2 time units on the others) and then the mirror:
    // 1 done, 0 failed (also when the mirror could not be emptied).
    std::int16_t phonebookClear();
    // Writes one entry; names and texts lose the characters the model uses
    // as separators, the number is cleaned for the telephone. 1 when the
    // telephone said "OK" (the mirror then holds the entry with the PC's own
    // texts), 0 failed, no add command on the model (Zadad 20) or the
    // mirror refused the entry.
    std::int16_t entryAdd(clsEintrag& entry);
    // Zadad 40 and 22: sends the change (number as stored) without waiting
    // for "OK"; when sent, the mirror's entry of that name takes every
    // field. 1 sent, 0 link closed, no change command or the mirror refused
    // the change. Always blocks 800 ms.
    std::int16_t entryUpdate(clsEintrag& entry);
    // Zadad 40 and 22: deletes the entry of that name; 1 "OK" (the mirror
    // loses it too), else 0 (also when the mirror refused the deletion).
    std::int16_t entryDelete(clsEintrag& entry);
    // Zadad30.PhonebookSave: writes the prepared books (null counts as
    // empty). progress gets 0..100 after each entry. saveAll 1: the whole
    // phonebook (cleared first). True when every step succeeded; false at
    // once while another transfer runs. What was written before a failure
    // stays written, in the telephone and in the mirror. The program's end
    // does not cut a save: it runs on, each command within its own time
    // limit. [Setup] "PhonebookSaveRunning" is in the settings file while
    // the save runs, and stays when it failed after the program's end came
    // (saveFailedAtEnd, nothing told) or when the process dies in it.
    using SaveProgress = std::function<void(int)>;
    bool phonebookSave(const SaveProgress& progress, clsPhonebook* delBook, clsPhonebook* addBook,
                       clsPhonebook* updateBook, int saveAll);
    // True when the last save failed after the program's end had come.
    bool saveFailedAtEnd() const { return saveFailedAtEnd_; }
    // The mirror's table when the last save stopped because the mirror
    // refused a write (the telephone took the entry, the PC's record of it
    // did not); empty otherwise.
    const QString& mirrorRefused() const { return mirrorRefused_; }
    // Since a refused mirror write the mirror no longer stands for what the
    // telephone holds: a save of the changes only would send again what the
    // telephone has, so only the whole phonebook may be saved, until a load
    // or a save that empties the telephone and the mirror brings them in step.
    bool mirrorOutOfStep() const { return mirrorOutOfStep_; }
    // Start-up: a save that did not end in the last run is told (language
    // text 1337) once. setLinkObjects with a status window calls it.
    void tellCutSave();
    // Test hook: the transfer state as another transfer would set it.
    void setTransferStateForTest(std::int16_t state) { transferState_ = state; }

    // --- The rest of the link -------------------------------------------------
    // 1 "OK" received within one of two tries of 1.5 time units, else 0. A
    // wait the program's end cuts is not tried again; in a transfer it has
    // cut, nothing is sent (0).
    std::int16_t sendCommandWaitOK(const QString& command);
    std::int16_t checkPhone();
    void receiveData(const QString& text);
    std::int16_t konfigSet20(std::int16_t index, std::int16_t mode);
    std::int16_t konfigSet22(std::int16_t index, std::int16_t mode);
    // Configuration reply lines (also outside a read).
    void parseKonfig(const QString& line);
    void parseKonfig20(const QString& line);
    void parseKonfig22(const QString& line);
    // One configuration reply line ("ATPS", "ATSP", "ATSU") to the model's
    // parser; other lines change nothing.
    void parseKonfigReply(const QString& line);

    bool transferEnd() const { return transferEnd_; }
    std::int16_t currentUser() const { return currentUser_; }
    double lastKonfigLineTime() const { return lastKonfigLineTime_; }
    QObject* statusWindow() const { return statusWindow_; }
    LinkPort* serialPort() const { return port_; }
    // Entries phonebook 1 refused during the last load.
    std::int16_t duplicateCount() const;
    // Text received and not yet ended by CR LF.
    const QString& receiveBuffer() const { return buffer_; }

private:
    // How long a command waits for its reply, in time units.
    static constexpr double kReplyUnits = 1.5;

    // Reply lines a configuration read keeps for configuration 1; a
    // telephone's whole configuration is far fewer.
    static constexpr std::size_t kMaxKonfigReplies = 2048;

    enum class Family { Zadad3040, Zadad20, Zadad22 };
    // Where the configuration replies go: configuration 1, or during a read
    // the read's own configuration.
    clsConfig* konfigTarget() const;
    // Sends one command line (or shows the closed-link notice): 1 sent.
    std::int16_t transmit(const QString& command);
    // A reply ("OK" or "ERROR") that answers a command sent without a wait
    // is taken by that command: true then.
    bool takeOwedReply();
    // The serial line hung up while the link was open: the link closes once
    // (closed-link notice) and true is returned.
    bool portLost();
    std::int16_t sendConfig(Family family, std::int16_t index, std::int16_t mode);
    void closedNotice();
    void trace(const QString& prefix, const QString& line);
    bool usesTapi() const;
    void mainSetStatus();
    void enableEditors();
    void enablePhonebookWindows();
    // The command texts of the phonebook writes; empty: none on the model.
    QString addCommand(clsEintrag& entry) const;
    QString changeCommand(clsEintrag& entry) const;
    QString deleteCommand(clsEintrag& entry) const;
    // A write to the mirror was refused (`what` for the log): noted for
    // mirrorRefused and mirrorOutOfStep; 0, the step's failure.
    std::int16_t refusedByMirror(const QString& what);

    bool connected_ = false;
    std::int16_t transferState_ = 0;
    std::int16_t lineCount_ = 0;
    bool okReceived_ = false;
    bool transferEnd_ = false;
    double lastBookLineTime_ = 0;
    double lastKonfigLineTime_ = 0;
    std::int16_t currentUser_ = 0;
    std::function<bool()> wizard_;
    std::function<void()> wizardEnd_;
    bool bookLoadFailed_ = false;
    bool saveFailedAtEnd_ = false;
    QString mirrorRefused_;
    bool mirrorOutOfStep_ = false;
    QString buffer_;
    // Send times (link clock) of the commands sent without a wait whose
    // reply has not come yet.
    std::deque<double> owedReplies_;
    // True while sendCommandWaitOK waits for its own reply.
    bool waitingForOk_ = false;
    // Set while a configuration read runs (konfigGet).
    clsConfig* konfigTarget_ = nullptr;
    std::vector<QString>* konfigReplies_ = nullptr;
    bool receiving_ = false;
    bool discarding_ = false;
    QObject* statusWindow_ = nullptr;
    LinkPort* port_ = nullptr;
    tapi::NoTapi noProvider_;
    modTAPI shippedTapi_{noProvider_, [this](const QString& text) { receiveData(text); }};
    TapiTransport* tapi_ = &shippedTapi_;
};

// Number reading of the configuration replies: sign, digits, a fraction
// (blanks skipped anywhere, no exponent), rounded to the nearest whole
// number with halves to even; 0 when the text does not begin with a number.
// Magnitudes beyond 2^40 come back as that bound with the sign.
std::int64_t readNumber(QStringView text);

// The line as the trace shows it: the value after "TABPIN" and its
// separator is "****".
QString maskPin(const QString& line);

// The entries of a book in table order, all read before the caller goes on
// (the waits of a transfer run other code that may move the book's cursor);
// none for no book.
std::vector<std::unique_ptr<clsEintrag>> entriesOf(clsPhonebook* book);

// A percentage as the progress bars show it: rounded to the nearest whole.
int percent(double value);

} // namespace mirla::phonelink
