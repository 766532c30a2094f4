#include "zeitsteuerung.h"

#include "clsconfig.h"
#include "colconfig.h"
#include "configview.h"
#include "deps.h"

#include <common/formatservice.h>
#include <common/inifile.h>
#include <common/listmerge.h>
#include <common/linknotice.h>
#include <common/prompt.h>
#include <common/published.h>
#include <common/services.h>
#include <common/uithread.h>
#include <common/writenotice.h>

#include <QLocale>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

std::unique_ptr<mirla::config::colZeitsteuerung> TimeControl;

namespace mirla::config {

namespace {

const QDate kEpoch(1899, 12, 30);
const QString kSection = QStringLiteral("Zeitsteuerung");

// Nearest integer of num/den (den > 0), halves to even.
std::int64_t divRoundEven(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

} // namespace

double toDateSerial(const QDate& d) { return static_cast<double>(kEpoch.daysTo(d)); }

double toDateSerial(const QDateTime& dt)
{
    return toDateSerial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime fromDateSerial(double serial)
{
    const double day = std::floor(serial);
    auto ms = static_cast<qint64>(std::llround((serial - day) * 86400000.0));
    qint64 days = static_cast<qint64>(day);
    if (ms >= 86400000) {
        ms -= 86400000;
        ++days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

void timeOfDay(double serial, int& h, int& m, int& s)
{
    const double frac = serial - std::floor(serial);
    auto secs = static_cast<long>(std::lround(frac * 86400.0));
    if (secs >= 86400)
        secs = 0;
    h = static_cast<int>(secs / 3600);
    m = static_cast<int>(secs / 60 % 60);
    s = static_cast<int>(secs % 60);
}

double neverFired() { return toDateSerial(QDate(1960, 1, 1)); }

std::int16_t zeitToStored(double zeit)
{
    // Only hour and minute switch, so exactly those are kept.
    int h = 0, m = 0, s = 0;
    timeOfDay(zeit, h, m, s);
    return static_cast<std::int16_t>(divRoundEven(static_cast<std::int64_t>(h * 60 + m) * 10000, 1440));
}

double zeitFromStored(std::int32_t v)
{
    std::int64_t minutes = divRoundEven(static_cast<std::int64_t>(v) * 1440, 10000);
    minutes %= 1440;
    if (minutes < 0)
        minutes += 1440;
    return static_cast<double>(minutes) / 1440.0;
}

std::int32_t lastFiredToStored(double lastDayFired)
{
    const double v = std::floor(lastDayFired) - 20000.0;
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double lastFiredFromStored(std::int32_t v) { return static_cast<double>(v) + 20000.0; }

// --- The list ---------------------------------------------------------------

namespace {

const char* const kWords[] = {"Aktiv", "Typ", "Tag", "Zeit", "TagNacht", "LastFired"};

// The entries as the settings file holds them now, each as its six values in
// the order of kWords, as stored (a missing key as the value it reads as).
mirla::merge::List entriesOnDisk(const mirla::ini::Snapshot& ini)
{
    mirla::merge::List list;
    const int count = low16(ini.readInt(kSection, QStringLiteral("Anzahl"), 0));
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        auto get = [&](const char* word, std::int32_t def) {
            return QString::number(ini.readInt(kSection, n + QLatin1String(word), def));
        };
        list << mirla::merge::Entry{get("Aktiv", 0), get("Typ", 0),      get("Tag", 1),
                                    get("Zeit", 0),  get("TagNacht", 0), get("LastFired", 0)};
    }
    return list;
}

// An entry as Save stores it; its configuration by the position that
// configuration has in the list on disk.
mirla::merge::Entry stored(const clsSteuereintrag& e, bool toDisk)
{
    const int tagNacht = toDisk ? Konfiguration::PositionInList(e.TagNacht()) : e.TagNacht();
    return {QString::number(e.Aktiv()), QString::number(e.Typ()),
            QString::number(e.Tag()),   QString::number(zeitToStored(e.Zeit())),
            QString::number(tagNacht),  QString::number(lastFiredToStored(e.LastDayFired()))};
}

} // namespace

void colZeitsteuerung::Load()
{
    items_.clear();
    const mirla::ini::Snapshot ini(deps::settingsFile());
    base_ = entriesOnDisk(ini);
    for (const mirla::merge::Entry& e : std::as_const(base_)) {
        auto v = [&e](int i) { return low16(e.value(i).toInt()); };
        Add(v(0), v(1), v(2), zeitFromStored(v(3)), v(4), lastFiredFromStored(e.value(5).toInt()));
    }
    // The base stays what the file holds: an entry is found on the disk by
    // it (a time stored with seconds' worth of ten-thousandths, such as 3127
    // for 7:30:15, is the entry that loads as 7:30), and what the load made
    // of it (3125) is written by the next save.
}

bool colZeitsteuerung::Save() const
{
    // Only what this copy changed goes into the list the file holds now:
    // another copy of the program in the same folder keeps its entries.
    mirla::merge::List mine;
    for (const auto& e : items_)
        mine << stored(*e, true);
    if (mine == base_)
        return true;
    mirla::merge::List merged;
    {
        const mirla::ini::Snapshot now(deps::settingsFile());
        // A file without a list (none to keep) gets this copy's.
        merged = now.hasKey(kSection, QStringLiteral("Anzahl")) ? mirla::merge::Merged(base_, mine, entriesOnDisk(now))
                                                                : mine;
    }
    mirla::ini::Editor ini(deps::settingsFile());
    bool ok = ini.writeString(kSection, QStringLiteral("Anzahl"), QString::number(merged.size()));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QString n = QString::number(i + 1);
        for (int w = 0; w < 6; ++w)
            ok = ini.writeString(kSection, n + QLatin1String(kWords[w]), merged[i].value(w)) && ok;
    }
    if (!ini.commit() || !ok)
        return false;
    base_ = mine;
    return true;
}

std::shared_ptr<clsSteuereintrag> colZeitsteuerung::Add(std::int16_t Aktiv, std::int16_t Typ, std::int16_t Tag,
                                                        double Zeit, std::int16_t TagNacht, double LastDayFired,
                                                        const QString&)
{
    auto e = std::make_shared<clsSteuereintrag>();
    e->Aktiv(Aktiv);
    e->Typ(Typ);
    e->Tag(Tag);
    e->Zeit(Zeit);
    e->TagNacht(TagNacht);
    e->LastDayFired(LastDayFired);
    items_.push_back(e);
    return e;
}

std::shared_ptr<clsSteuereintrag> colZeitsteuerung::Item(int position) const
{
    if (position < 1 || position > Count())
        throw IndexError("time control position out of range");
    return items_[static_cast<std::size_t>(position - 1)];
}

void colZeitsteuerung::Remove(int position)
{
    if (position < 1 || position > Count())
        throw IndexError("time control position out of range");
    items_.erase(items_.begin() + (position - 1));
}

void colZeitsteuerung::FillList(ListView* lv)
{
    if (!lv)
        return;
    try {
        const int selected = lv->selectedRow();
        lv->clearItems();
        const int configs = Configs ? Configs->Count() : 0;
        const QLocale locale;
        for (const auto& e : items_) {
            if (e->TagNacht() < 2 || e->TagNacht() > configs)
                e->Aktiv(0);
            ListItem item;
            item.text = e->Aktiv() == 1 ? deps::langString(1730) : e->Aktiv() == 0 ? deps::langString(1731) : QString();
            const QString typ = e->Typ() == 0 ? deps::langString(1732)
                : e->Typ() == 1               ? deps::langString(1733)
                                              : QString();
            const QString tag =
                (e->Typ() == 0 && e->Tag() >= 1 && e->Tag() <= 7) ? deps::langString(1733 + e->Tag()) : QString();
            int h = 0, m = 0, s = 0;
            timeOfDay(e->Zeit(), h, m, s);
            const QString zeit = locale.toString(QTime(h, m, s), QLocale::ShortFormat);
            QString konfig = deps::langString(1741);
            if (Configs && e->TagNacht() >= 1 && e->TagNacht() <= configs)
                konfig = Configs->Item(e->TagNacht())->Name;
            // Dates read alike everywhere in the program: a four-digit year.
            const QString lastText = mirla::formats().generalDate(fromDateSerial(e->LastDayFired()));
            item.subItems << typ << tag << zeit << konfig << lastText;
            lv->addItem(item);
        }
        const int rows = lv->itemCount();
        if (selected > 0 && rows >= selected)
            lv->selectRow(selected);
    } catch (...) {
        // Filling the list never stops the window.
    }
}

} // namespace mirla::config

// --- The module -------------------------------------------------------------

namespace modZeitsteuerung {

using namespace mirla::config;

namespace {

SwitchFunction g_switch;

std::int16_t callSwitch(std::int16_t index, std::int16_t mode)
{
    if (g_switch)
        return g_switch(index, mode);
    auto* link = mirla::Services().phoneLink;
    return link ? link->konfigSet(index, mode) : 0;
}

QByteArray firstPrinted() { return Configs && Configs->Count() >= 1 ? Configs->Item(1)->Printed() : QByteArray(); }

// A switch whose configuration could not be written (a full disk): its files
// are tried again on later ticks, so that the next start runs what the
// telephone runs now; the end's save names them once more when they still
// fail. When they were last tried.
bool g_unwritten = false;
// The files the last write refused: one that takes a later write is told
// again when it refuses once more.
QStringList g_refused;
QDateTime g_lastTry;
constexpr qint64 kRetrySeconds = 10;

// The configurations written as Konfig_save writes them; a file that refuses
// is told as every refused write is (once, until it takes a write again) and
// tried again.
void writeConfigurations(bool retry)
{
    const QStringList notWritten = Konfiguration::Konfig_save();
    if (!retry)
        for (const QString& file : notWritten)
            mirla::writenotice::WriteFailed(file, QStringLiteral("Zeitsteuerung: cannot write ") + file);
    else if (notWritten.isEmpty())
        deps::writeLog(QStringLiteral("Zeitsteuerung: the switched configuration is written now"));
    for (const QString& file : std::as_const(g_refused))
        if (!notWritten.contains(file))
            mirla::writenotice::Written(file);
    g_refused = notWritten;
    g_unwritten = !notWritten.isEmpty();
}

void retryUnwritten(const QDateTime& now)
{
    if (!g_unwritten)
        return;
    const qint64 since = g_lastTry.isValid() ? g_lastTry.secsTo(now) : kRetrySeconds;
    if (since >= 0 && since < kRetrySeconds)
        return;
    g_lastTry = now;
    writeConfigurations(true);
}

// Configuration 1 now holds another configuration: its file gets it at once
// (a kill later costs nothing), and an editor showing it shows it anew.
void firstChanged(const QDateTime& now)
{
    g_lastTry = now;
    writeConfigurations(false);
    if (auto* editor = mirla::Services().configEditor)
        editor->changedUnderneath(1);
}

// What the telephone could not take: configuration 1 is sent to it again,
// as a configuration file that refused is written again, until it took it.
// Each try waits for the telephone's replies, so it is tried once a minute,
// and only while the link is open (a closed link fails at once, which says
// nothing new).
bool g_phoneOwed = false;
QDateTime g_lastPhoneTry;
constexpr qint64 kPhoneRetrySeconds = 60;

bool linkMayTake()
{
    auto* link = mirla::Services().phoneLink;
    return link && link->connected() && link->transferState() == 0;
}

// Whether entry `e` switches at `now` (active, not switched today, its
// minute and day).
bool isDue(const clsSteuereintrag& e, const QDateTime& now)
{
    if (e.Aktiv() != 1 || fromDateSerial(e.LastDayFired()).date() == now.date())
        return false;
    int h = 0, m = 0, s = 0;
    timeOfDay(e.Zeit(), h, m, s);
    const bool timeDue = h == now.time().hour() && m == now.time().minute();
    if (e.Typ() == 0)
        return timeDue && now.date().dayOfWeek() == e.Tag();
    return e.Typ() == 1 && timeDue;
}

const QString kSwitchFailed = QStringLiteral("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!");

QString busyLine(int position)
{
    return kSwitchFailed + QStringLiteral(" (") + QString::number(position) + QStringLiteral(": the check is busy)");
}

// The switch of one due entry at `now`: the telephone link copies its
// configuration onto configuration 1 and sends it; the result is logged.
// Nothing in it waits for a click: what the link has to tell (a closed link)
// goes to the message window, so that no box holds the switch.
void switchEntry(clsSteuereintrag& e, const QDateTime& now)
{
    // A failing switch is retried on every tick of its minute: the link's
    // notice is shown once a day per entry.
    const qint64 todayNr = now.date().toJulianDay();
    bool noticeShown = e.noticeDay == todayNr;
    const QByteArray before = firstPrinted();
    std::int16_t result = 0;
    {
        const mirla::NoticesOnly notices;
        mirla::ClosedLinkNoticeScope scope(noticeShown);
        result = callSwitch(e.TagNacht(), 1);
    }
    if (noticeShown)
        e.noticeDay = todayNr;
    if (result == 1) {
        e.LastDayFired(toDateSerial(now));
        g_phoneOwed = false;
        deps::writeLog(QStringLiteral("Zeitsteuerung:  OK erfogreich umgeschalten"));
    } else if (result == 2) {
        // The PC runs the new configuration, and the switch is done there;
        // the telephone gets configuration 1 once it takes it.
        e.LastDayFired(toDateSerial(now));
        g_phoneOwed = true;
        g_lastPhoneTry = now;
        deps::writeLog(QStringLiteral("Zeitsteuerung: Konfiguration ") + QString::number(e.TagNacht()) +
                       QStringLiteral(" am PC umgeschalten; Telefon nicht erreicht"));
    } else {
        deps::writeLog(kSwitchFailed);
    }
    if (result != 0 && firstPrinted() != before)
        firstChanged(now);
}

// A switch or a retry of the telephone runs (user-interface thread).
bool g_switching = false;
bool anyPending();

// Configuration 1 sent again to a telephone that did not take a switch.
void retryPhone(const QDateTime& now)
{
    if (!g_phoneOwed || g_switching || anyPending())
        return;
    const qint64 since = g_lastPhoneTry.isValid() ? g_lastPhoneTry.secsTo(now) : kPhoneRetrySeconds;
    if (since >= 0 && since < kPhoneRetrySeconds)
        return;
    if (!linkMayTake())
        return;
    g_lastPhoneTry = now;
    // The send waits for the telephone's replies in loops of its own: posted
    // switches wait for it, as for one another.
    const mirla::ui::StepScope step;
    g_switching = true;
    std::int16_t result = 0;
    try {
        const mirla::NoticesOnly notices;
        bool told = true; // the switch told it once already
        mirla::ClosedLinkNoticeScope scope(told);
        result = callSwitch(1, 1);
    } catch (...) { }
    g_switching = false;
    if (result == 1) {
        g_phoneOwed = false;
        deps::writeLog(QStringLiteral("Zeitsteuerung: configuration 1 is on the telephone now"));
    }
}

// --- The decision on the call engine ------------------------------------------

// An entry as the call engine decides on it: its values when last published,
// and the entry itself, which only the user-interface thread touches.
struct PublishedEntry {
    clsSteuereintrag values;
    std::weak_ptr<clsSteuereintrag> live;
};
using PublishedEntries = std::vector<PublishedEntry>;
mirla::Published<PublishedEntries> g_entries;

// The entries whose switch the engine handed to the user-interface thread
// and that has not run yet: not handed over again meanwhile.
std::mutex g_pendingLock;
std::set<std::weak_ptr<clsSteuereintrag>, std::owner_less<>> g_pending;

bool takePending(const std::weak_ptr<clsSteuereintrag>& e)
{
    std::lock_guard<std::mutex> l(g_pendingLock);
    return g_pending.insert(e).second;
}

void releasePending(const std::weak_ptr<clsSteuereintrag>& e)
{
    std::lock_guard<std::mutex> l(g_pendingLock);
    g_pending.erase(e);
}

bool anyPending()
{
    std::lock_guard<std::mutex> l(g_pendingLock);
    return !g_pending.empty();
}

// The switches the engine decided, numbered in the order decided; they run
// on the user-interface thread as steps, one at a time in that order.
std::atomic<std::uint64_t> g_lastDecided{0};

// Runs the switch numbered seq the engine decided (user-interface thread).
// Whatever became of it, configuration 1 is then published as it left it
// (also when it failed: the calls go back to what configuration 1 holds),
// unless a later switch was decided meanwhile, which the calls keep.
void runDecidedSwitch(const std::weak_ptr<clsSteuereintrag>& live, const QDateTime& now, std::uint64_t seq)
{
    struct Done {
        const std::weak_ptr<clsSteuereintrag>& live;
        std::uint64_t seq;
        ~Done()
        {
            releasePending(live);
            try {
                mirla::config::SwitchRan(seq);
                Zeitsteuerung_Publish();
            } catch (...) { }
        }
    } done{live, seq};
    const auto e = live.lock();
    if (!e || !TimeControl)
        return;
    int position = 0;
    for (int i = 1; i <= TimeControl->Count(); ++i)
        if (TimeControl->Item(i) == e)
            position = i;
    // Changed or switched since the engine saw it due: nothing to do.
    if (position == 0 || !isDue(*e, now))
        return;
    if (g_switching) {
        deps::writeLog(busyLine(position));
        return;
    }
    g_switching = true;
    try {
        switchEntry(*e, now);
    } catch (...) { }
    g_switching = false;
}

} // namespace

void SetSwitchFunction(SwitchFunction f) { g_switch = std::move(f); }

void Zeitsteuerung_Create()
{
    // Nothing is owed to the telephone by a list that was not loaded yet.
    g_phoneOwed = false;
    g_lastPhoneTry = {};
    if (!TimeControl)
        TimeControl = std::make_unique<colZeitsteuerung>();
    TimeControl->Load();
    Zeitsteuerung_Publish();
}

QStringList Zeitsteuerung_Save()
{
    // The entries as stored are whole: the engine decides on them from now
    // on, whatever the disk does.
    Zeitsteuerung_Publish();
    if (!TimeControl)
        return {};
    if (!deps::settingsFileLoaded()) {
        deps::writeLog(QStringLiteral("Zeitsteuerung: settings file was not read at start; not written"));
        return {deps::settingsFile()};
    }
    if (TimeControl->Save())
        return {};
    deps::writeLog(QStringLiteral("Zeitsteuerung: cannot write ") + deps::settingsFile());
    return {deps::settingsFile()};
}

void Zeitsteuerung_Destroy()
{
    if (!TimeControl)
        return;
    Zeitsteuerung_Save();
    TimeControl.reset();
    Zeitsteuerung_Publish();
}

void Zeitsteuerung_Check() { Zeitsteuerung_Check(QDateTime::currentDateTime()); }

void Zeitsteuerung_Check(const QDateTime& now)
{
    try {
        if (!TimeControl)
            return;
        retryUnwritten(now);
        retryPhone(now);
        const int count = TimeControl->Count();
        for (int i = 1; i <= count; ++i) {
            try {
                if (!TimeControl || i > TimeControl->Count())
                    return; // the list changed under a running switch
                const auto e = TimeControl->Item(i);
                if (isDue(*e, now))
                    switchEntry(*e, now);
            } catch (...) {
                // One entry's error does not stop the others.
            }
        }
    } catch (...) { }
}

void Zeitsteuerung_Publish()
{
    mirla::ui::AssertUi();
    if (!TimeControl) {
        g_entries.store(nullptr);
    } else {
        auto entries = std::make_shared<PublishedEntries>();
        entries->reserve(static_cast<std::size_t>(TimeControl->Count()));
        for (int i = 1; i <= TimeControl->Count(); ++i) {
            const auto e = TimeControl->Item(i);
            entries->push_back(PublishedEntry{*e, e});
        }
        g_entries.store(std::move(entries));
    }
    // What each switch named leaves configuration 1 as.
    mirla::config::PublishConfig1();
}

void Zeitsteuerung_Retry() { Zeitsteuerung_Retry(QDateTime::currentDateTime()); }

void Zeitsteuerung_Retry(const QDateTime& now)
{
    try {
        retryUnwritten(now);
        retryPhone(now);
    } catch (...) { }
}

void Zeitsteuerung_Decide() { Zeitsteuerung_Decide(QDateTime::currentDateTime()); }

void Zeitsteuerung_Decide(const QDateTime& now)
{
    try {
        const auto entries = g_entries.load();
        if (!entries)
            return;
        for (const PublishedEntry& p : *entries) {
            if (!isDue(p.values, now) || !takePending(p.live))
                continue;
            const std::uint64_t seq = ++g_lastDecided;
            // Calls from this second on are answered as the switch leaves
            // configuration 1, even while the windows' thread is held, and
            // whatever an earlier switch still running there publishes.
            const auto view = mirla::config::Config1SwitchedTo(p.values.TagNacht());
            const auto current = mirla::config::Config1();
            if (view && (!current || !(*current == *view))) {
                mirla::config::AnswerWith(view, seq);
                deps::writeLog(QStringLiteral("Zeitsteuerung: calls are answered with configuration ") +
                               QString::number(p.values.TagNacht()) + QStringLiteral(" from now on"));
            }
            // The rest of the switch (the telephone, configuration 1 itself,
            // its files, the entry) belongs to the windows' thread: a step
            // there, after the switches decided before it.
            mirla::ui::Post([live = p.live, now, seq] { runDecidedSwitch(live, now, seq); });
        }
    } catch (...) { }
}

void Zeitsteuerung_Skipped() { Zeitsteuerung_Skipped(QDateTime::currentDateTime()); }

void Zeitsteuerung_Skipped(const QDateTime& now)
{
    try {
        if (!TimeControl)
            return;
        for (int i = 1; i <= TimeControl->Count(); ++i)
            if (isDue(*TimeControl->Item(i), now))
                deps::writeLog(busyLine(i));
    } catch (...) { }
}

} // namespace modZeitsteuerung
