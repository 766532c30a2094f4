// Time control: entries that switch the telephone to a stored configuration
// every day or every week at a time of day, kept in [Zeitsteuerung] of the
// settings file and checked once a second.
//
// Dates and times are date serials: days since 30 December 1899 with the time
// of day as the fraction of a day.
//
// Thread: user-interface thread, except Zeitsteuerung_Decide (the call
// engine), which reads the entries as last published.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mirla::config {

// Date serial <-> local date and time.
double toDateSerial(const QDateTime& dt);
double toDateSerial(const QDate& d);
QDateTime fromDateSerial(double serial);
// Hour, minute and second of a serial's time of day (rounded to the second).
void timeOfDay(double serial, int& h, int& m, int& s);
// The serial of 1 January 1960, "never switched".
double neverFired();

class clsSteuereintrag {
public:
    std::int16_t TagNacht() const { return tagNacht_; }
    void TagNacht(std::int16_t v) { tagNacht_ = v; }
    double Zeit() const { return zeit_; }
    void Zeit(double v) { zeit_ = v; }
    double LastDayFired() const { return lastDayFired_; }
    void LastDayFired(double v) { lastDayFired_ = v; }
    std::int16_t Tag() const { return tag_; }
    void Tag(std::int16_t v) { tag_ = v; }
    std::int16_t Typ() const { return typ_; }
    void Typ(std::int16_t v) { typ_ = v; }
    std::int16_t Aktiv() const { return aktiv_; }
    void Aktiv(std::int16_t v) { aktiv_ = v; }

    // The day on which the telephone link's failure notice was last shown
    // for this entry (not stored).
    qint64 noticeDay = 0;

private:
    std::int16_t tagNacht_ = 0;
    double zeit_ = 0;
    double lastDayFired_ = 0;
    std::int16_t tag_ = 0;
    std::int16_t typ_ = 0;
    std::int16_t aktiv_ = 0;
};

class ListView;

// The list of entries. Entries are shared, so a window holding one can tell
// (through a weak reference) that the list has let it go.
class colZeitsteuerung {
public:
    // Empties the list, then reads "Anzahl" entries from the settings file.
    void Load();
    // Writes what differs from the list as Load read it or the last Save
    // wrote it (a change of this copy's, or what the load made of a value)
    // into the list the settings file holds now ("Anzahl" and each entry's
    // keys; another copy of the program in the same folder keeps its
    // entries); nothing when nothing differs. False when the file could not
    // be written.
    bool Save() const;
    // Fills the time-control window's list (six columns).
    void FillList(ListView* lvListView);
    std::shared_ptr<clsSteuereintrag> Add(std::int16_t Aktiv, std::int16_t Typ, std::int16_t Tag, double Zeit,
                                          std::int16_t TagNacht, double LastDayFired, const QString& sKey = {});
    // Throws IndexError outside 1..Count.
    std::shared_ptr<clsSteuereintrag> Item(int position) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Remove(int position);

private:
    std::vector<std::shared_ptr<clsSteuereintrag>> items_;
    // The entries as the file held them at Load, or as the last Save wrote
    // them: what an entry is found by on the disk.
    mutable QList<QStringList> base_;
};

// The file forms of a time and a last-switch day.
std::int16_t zeitToStored(double zeit);
double zeitFromStored(std::int32_t v);
std::int32_t lastFiredToStored(double lastDayFired);
double lastFiredFromStored(std::int32_t v);

} // namespace mirla::config

using mirla::config::clsSteuereintrag;
using mirla::config::colZeitsteuerung;

// The program-wide list: exists between Zeitsteuerung_Create and _Destroy.
extern std::unique_ptr<mirla::config::colZeitsteuerung> TimeControl;

namespace modZeitsteuerung {
void Zeitsteuerung_Create();
// The per-second check at the current local time; never throws.
void Zeitsteuerung_Check();
// The same at a given local time (the timer passes the clock; tests a fixed one).
void Zeitsteuerung_Check(const QDateTime& now);
// Publishes the entries for the engine's decision, and configuration 1 with
// what each switch leaves it as: at the load, the save and after a switch.
void Zeitsteuerung_Publish();
// The call engine's per-second decision: each entry due at `now` (as last
// published) makes the calls answer at once as its switch will leave
// configuration 1, and its switch is handed to the user-interface thread,
// once until it ran there; the switches run there in the order decided, and
// one that ends after a later one was decided never takes the calls back to
// what it left. A held user-interface thread keeps no call on the old
// configuration.
void Zeitsteuerung_Decide();
void Zeitsteuerung_Decide(const QDateTime& now);
// The part of the check that stays on the user-interface thread while the
// engine decides: a switched configuration whose files could not be written
// is tried again, and configuration 1 is sent again to a telephone that did
// not take a switch (once a minute while the link is open, until it took
// it).
void Zeitsteuerung_Retry();
void Zeitsteuerung_Retry(const QDateTime& now);
// A tick that cannot run the check (a switch's box stands, and the check
// waits for it): every entry due at `now` is logged as a switch that failed;
// it is tried again on the next tick of its minute.
void Zeitsteuerung_Skipped();
void Zeitsteuerung_Skipped(const QDateTime& now);
// Saves the list into the settings file in one rewrite; nothing is written
// while the settings file could not be read at start. The settings file when
// it was not written, else nothing.
QStringList Zeitsteuerung_Save();
// Zeitsteuerung_Save, then releases the list.
void Zeitsteuerung_Destroy();

// The switch the check calls (default: the telephone link's
// Zadad_KonfigSet through the installed services).
// Result 1 switched, 2 configuration 1 switched but the telephone not reached,
// 0 nothing switched.
using SwitchFunction = std::function<std::int16_t(std::int16_t index, std::int16_t mode)>;
void SetSwitchFunction(SwitchFunction f);
} // namespace modZeitsteuerung
