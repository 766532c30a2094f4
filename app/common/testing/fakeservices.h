// Recording fakes of the subsystem interfaces (services.h) for tests, and a
// guard that installs them and restores the previous set.
// Thread: the test's thread.
#pragma once

#include "common/services.h"

#include <QHash>
#include <QStringList>

namespace mirla::testing {

// Stands in for the main window: each setter records its argument or bumps a counter that tests
// read afterwards, while the show and dial calls do nothing and caption() and window() give fixed
// answers.
class FakeMainWindow : public MainWindowServices {
public:
    // Every percentage passed to setStartProgress, in call order, so a test can check the whole
    // sequence of steps and not only the last value.
    QList<double> progress;
    QString tabKey;
    int tabClicks = 0, callListRefreshes = 0, statusRefreshes = 0;
    QString numberText;
    void setStartProgress(double percent) override { progress << percent; }
    QString selectedTabKey() const override { return tabKey; }
    void tabStripClick() override { ++tabClicks; }
    void refreshCallList() override { ++callListRefreshes; }
    void setStatus() override { ++statusRefreshes; }
    void useDialMsn(int) override { }
    void showNormal() override { }
    void showMinimized() override { }
    QString caption() const override { return QStringLiteral("Mirla"); }
    void setNumberText(const QString& n) override { numberText = n; }
    QObject* window() override { return nullptr; }
    // The chosen carrier's prefix, put in front of a number that begins with
    // "0" ("" for none).
    QString carrierPrefix;
    // Puts carrierPrefix in front only of numbers that start with "0": with a prefix "01010",
    // "030123" becomes "01010030123" while "+4930123" stays as given, and an empty prefix leaves
    // every number unchanged.
    QString applyProvider(const QString& number) override
    {
        return number.startsWith(QLatin1Char('0')) ? carrierPrefix + number : number;
    }
    // Never strips anything: the number comes back as given, and the description is cleared so
    // that nothing the caller left in it survives.
    QString stripProvider(const QString& number, QString& description) override
    {
        description.clear();
        return number;
    }
    // Hands the number back unchanged and leaves both out-parameters as the caller passed them.
    QString formatNumber(const QString& number, const QString&, QString&, QString&) override { return number; }
    int statusNummerCalls = 0;
    void setStatusNummer() override { ++statusNummerCalls; }
};

// Phonebooks kept in memory: names answers lookups, and every entry added lands in books under the
// key of the book it was added to.
class FakePhonebooks : public PhonebookServices {
public:
    QHash<QString, QString> names;           // number -> name
    QHash<QString, QList<PhoneEntry>> books; // key -> entries added ("1", "NEW", "MIRROR")
    // When set, addToFirstBook stores nothing and returns 0, and replaceTelephoneBooks counts each
    // entry as refused while still putting it in the mirror.
    bool refuseFirstBook = false;
    // A table replaceTelephoneBooks cannot write (empty: none).
    QString failingTable;
    QStringList queued; // numbers handed to the directory-CD lookup
    QStringList shown;  // numbers shown in the phonebook window
    std::int32_t version = 0;

    // Trims the number before looking it up, so " 123 " and "123" count as the same. A known
    // number gives its name as both result and tooltip. An unknown one gives itself, and with
    // addToList it is also appended to "NEW" as an entry carrying the trimmed number in its first
    // and sixth fields.
    QString translateNumber(const QString& number, bool, bool addToList, QString& tooltip,
                            QString& announcement) override
    {
        announcement.clear();
        const QString n = number.trimmed();
        if (names.contains(n)) {
            tooltip = names.value(n);
            return names.value(n);
        }
        tooltip = n;
        if (addToList)
            books[QStringLiteral("NEW")].append(PhoneEntry{n, {}, {}, {}, {}, n, {}, {}, {}});
        return n;
    }
    // Uses the same trimmed lookup as translateNumber and ignores the flag.
    bool numberExists(const QString& number, bool) override { return names.contains(number.trimmed()); }
    QString getAnsage(const QString&, bool) override { return {}; }
    // Returns -1 when the entry was stored and 0 when refuseFirstBook turned it away.
    int addToFirstBook(const PhoneEntry& e) override
    {
        if (refuseFirstBook)
            return 0;
        books[QStringLiteral("1")].append(e);
        return -1;
    }
    int addToBook(const QString& key, const PhoneEntry& e) override
    {
        books[key].append(e);
        return -1;
    }
    int addToPhoneMirror(const PhoneEntry& e) override
    {
        books[QStringLiteral("MIRROR")].append(e);
        return -1;
    }
    // refused is zeroed before anything else. A set failingTable is reported through failedFile
    // and leaves both books untouched. Otherwise both "1" and "MIRROR" are replaced whole: three
    // entries with refuseFirstBook give refused 3, an empty "1" and three in the mirror.
    bool replaceTelephoneBooks(const std::vector<PhoneEntry>& entries, int& refused, QString& failedFile) override
    {
        refused = 0;
        if (!failingTable.isEmpty()) {
            failedFile = failingTable;
            return false;
        }
        QList<PhoneEntry>& first = books[QStringLiteral("1")];
        QList<PhoneEntry>& mirror = books[QStringLiteral("MIRROR")];
        first.clear();
        mirror.clear();
        for (const PhoneEntry& e : entries) {
            if (refuseFirstBook)
                ++refused;
            else
                first.append(e);
            mirror.append(e);
        }
        return true;
    }
    void showAndSearch(const QString& number) override { shown << number; }
    // Always answers 0, and a number handed over twice is queued twice.
    int dinfoAddNumber(const QString& number) override
    {
        queued << number;
        return 0;
    }
    std::int32_t dinfoVersion() const override { return version; }
};

// A configuration editor that counts what the dialogs ask of it.
class FakeConfigEditor : public ConfigEditorServices {
public:
    int refreshes = 0, refreshesE22 = 0, focus = 0;
    QList<int> changed; // changedUnderneath, in order
    bool open = true, openE22 = false;
    void refresh() override { ++refreshes; }
    void refreshE22() override { ++refreshesE22; }
    bool konfigOpen() const override { return open; }
    bool konfigE22Open() const override { return openE22; }
    void setFocus() override { ++focus; }
    void initLists() override { }
    void editSelectedEntry() override { }
    void changedUnderneath(int position) override { changed << position; }
};

// A telephone link with no device behind it: its answers come from the public fields, and commands
// and configuration writes are recorded.
class FakePhoneLink : public PhoneLinkServices {
public:
    std::int16_t state = 0;
    QStringList messages;
    QStringList commands; // sendCommand, in order
    int processed = 0, polls = 0;
    bool isConnected = false;
    std::int16_t konfigSetResult = 0;
    QList<std::pair<std::int16_t, std::int16_t>> konfigSets;
    bool ok = false;
    std::int16_t lines = 0;
    double bookLineTime = 0;
    std::int16_t transferState() const override { return state; }
    void setLinkObjects(QObject*, QObject*) override { }
    void showMessage(const QString& text, QObject*) override { messages << text; }
    // Records every index and mode pair, and returns konfigSetResult whatever was asked.
    std::int16_t konfigSet(std::int16_t index, std::int16_t mode) override
    {
        konfigSets.append({index, mode});
        return konfigSetResult;
    }
    void dispatchLine(const QString&) override { }
    bool okReceived() const override { return ok; }
    void setProgress(std::int16_t) override { }
    std::int16_t lineCount() const override { return lines; }
    double lastBookLineTime() const override { return bookLineTime; }
    bool phonebookLoad() override { return false; }
    bool connected() const override { return isConnected; }
    bool tapiAvailable() const override { return false; }
    int tapiHangup() override { return 0; }
    int tapiAnswer() override { return 0; }
    void tapiProcessMessages() override { ++processed; }
    void connect() override { }
    // Only clears the flag; connect() leaves it alone, so a test sets isConnected itself to act as
    // if a link came up.
    void disconnect() override { isConnected = false; }
    // Records the command even when there is no connection; the result is 1 while connected and 0
    // otherwise.
    std::int16_t sendCommand(const QString& command) override
    {
        commands << command;
        return isConnected ? 1 : 0;
    }
    void setCallReporting(bool) override { }
    bool konfigGet() override { return false; }
    void pollSerial() override { ++polls; }
    void tapiShutdown() override { }
    std::int32_t showLineConfigDialog(QObject*) override { return 0; }
    bool wizardNow() override { return false; }
    void endWizard() override { }
    void setOkReceived() override { ok = true; }
    void setLineCount(std::int16_t count) override { lines = count; }
    // Moves the time on by one instead of reading a clock, so each call gives a later value: 0,
    // then 1, then 2.
    void setLastBookLineTimeNow() override { bookLineTime += 1; }
};

class FakeCallHandling : public CallHandlingServices {
public:
    QString soundFolder;
    QStringList dialled;
    int playWindows = 0;
    QString defaultSoundPath() const override { return soundFolder; }
    QString getSoundPath(const QString& name) override
    {
        // Absolute names pass as they are. Other names are joined to soundFolder without adding a
        // separator: "/s/" and "ring.wav" give "/s/ring.wav", while "/s" would give "/sring.wav".
        return name.startsWith(QLatin1Char('/')) ? name : soundFolder + name;
    }
    void showPlayRecord(QObject*, QObject*, const QString&, bool) override { ++playWindows; }
    void dial(const QString& number) override { dialled << number; }

    // The translators record the lines they were given; the line tests follow
    // the call handling's own rule.
    QStringList translated; // "30old:", "2030new:", "40:", "22:" + line
    void translate30old(const QString& line) override { translated << QStringLiteral("30old:") + line; }
    void translate2030new(const QString& line) override { translated << QStringLiteral("2030new:") + line; }
    void translate40(const QString& line) override { translated << QStringLiteral("40:") + line; }
    void translate22(const QString& line) override { translated << QStringLiteral("22:") + line; }
    bool isOldCallLine(const QString& line) const override
    {
        return line.startsWith(QLatin1String("[CALL_I]")) || line.startsWith(QLatin1String("[CALL_O]"));
    }
    // The reverse of isOldCallLine: "[CALL_O_2]" matches here, while "[CALL_O]" matches only the
    // old test.
    bool isNewCallLine(const QString& line) const override
    {
        return line.startsWith(QLatin1String("[CALL_I_")) || line.startsWith(QLatin1String("[CALL_O_"));
    }

    int hangUps = 0;
    std::int16_t state = 0;
    void hangUp() override { ++hangUps; }
    std::int16_t callState() const override { return state; }
};

// A window that records what the telephone link shows on it.
class FakeLinkWindow : public LinkWindow {
public:
    // The kind is fixed when the window is made and is all that linkWindowKind reports.
    explicit FakeLinkWindow(Kind kind) : kind_(kind) { }
    int statusCalls = 0, enables = 0, dialToggles = 0;
    QList<int> bars;
    QStringList counts;
    Kind linkWindowKind() const override { return kind_; }
    void linkSetStatus() override { ++statusCalls; }
    // Both lists grow together, so bars[i] and counts[i] always come from the same call.
    void linkSetProgress(int barValue, const QString& countText) override
    {
        bars << barValue;
        counts << countText;
    }
    void linkEnable() override { ++enables; }
    void linkEnableDisableDial() override { ++dialToggles; }

private:
    Kind kind_;
};

class FakeDesktop : public DesktopServices {
public:
    QStringList opened;
    // Records the path and always reports success; no file is opened.
    bool openFile(const QString& path) override
    {
        opened << path;
        return true;
    }
};

// Installs a service set for a test's lifetime.
class ScopedServices {
public:
    // The current set is copied into saved_ before the new one is installed, which is what lets
    // the destructor put it back. Guards that are nested restore in reverse order, each returning
    // the set that was there before it.
    explicit ScopedServices(const ServiceSet& set) : saved_(Services()) { Services() = set; }
    ~ScopedServices() { Services() = saved_; }
    // With copying forbidden, each saved set is restored by exactly one destructor.
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    ServiceSet saved_;
};

} // namespace mirla::testing
