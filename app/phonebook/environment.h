// What the phonebooks take from their surroundings, behind hooks that start-up
// and later subsystems fill and tests replace: the carrier split of the
// call-by-call selection, the sound folder, the character table, message
// pumping, the entry dialog, the previous run's state and the progress box's
// cancel flag. The telephone model and the other settings are read from
// Settings() at every call.
//
// Thread: user-interface thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class clsPhonebook;
class EntryListItem;
class EntryListView;

namespace Phonebook {

// The entry dialog (filled by the phonebook window): prepares it for one
// entry of a book (dblEntryKey 0 and IsNewEntry -1 for a new one), shows it
// modeless and gives it the focus.
class EntryDialog {
public:
    virtual ~EntryDialog() = default;
    virtual void SetEintrag(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                            EntryListView* XListView, int IsNewEntry) = 0;
};

struct Environment {
    // modVorwahlen.StripProvider: the number without a leading carrier
    // prefix; the carrier text goes to the second argument. Default: the
    // main window's service when installed, else the number unchanged.
    std::function<QString(const QString& number, QString& carrier)> stripProvider;
    // modDuoSound.MakeSoundPathRelative / GetSoundPath. Default: against the
    // call handling's default sound folder when installed, else unchanged.
    std::function<QString(const QString& path)> makeSoundPathRelative;
    std::function<QString(const QString& path)> getSoundPath;
    // Num_module.CharTableDefaults + CharTableLoad (the telephone link's
    // character table). Default: nothing.
    std::function<void()> loadCharTable;
    // Lets pending window messages run. Default: the Qt event loop's pending
    // events when an application object exists.
    std::function<void()> pumpMessages;
    // PreviousRunFailed of start-up (0 or 1). Default: 0.
    std::function<int()> previousRunFailed;
    // The entry dialog, when the phonebook window provides one.
    EntryDialog* entryDialog = nullptr;
};

Environment& Env();
// Restores every hook to its default.
void ResetEnvironment();

// The progress box's cancel flag: its Cancel button sets it to 1.
std::int32_t& ProgressCancel();

} // namespace Phonebook
