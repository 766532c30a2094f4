// The telephone link's phonebook transfer: loading the telephone's phonebook
// into phonebook 1 and the mirror, and writing entries back.
#include "zadad30.h"

#include "linkwait.h"

#include <eintrag.h>
#include <phonebook.h>
#include <phonebooks.h>

#include <common/inifile.h>
#include <common/language.h>
#include <common/linknotice.h>
#include <common/log.h>
#include <common/numbers.h>
#include <common/prompt.h>
#include <common/settings.h>

#include <QDir>
#include <QThread>

#include <cmath>
#include <vector>

namespace mirla::phonelink {

namespace {

std::int16_t phoneType() { return ::Settings().PhoneType; }

// The note of a phonebook save that runs, in the settings file.
const QString kSetup = QStringLiteral("Setup");
const QString kSaveRunning = QStringLiteral("PhonebookSaveRunning");

void plainMessage(const QString& text)
{
    mirla::prompt().message(text, mirla::PromptButtons::Ok, mirla::PromptIcon::None);
}

// The text as the telephone takes it: the model's field separators removed
// (they would split a name or text in the command and in the telephone's
// listing), OEM code page.
QString phoneText(const QString& text) { return Num_module::ConvertName(Num_module::WithoutPhoneSeparators(text), 0); }

} // namespace

std::vector<std::unique_ptr<clsEintrag>> entriesOf(clsPhonebook* book)
{
    std::vector<std::unique_ptr<clsEintrag>> out;
    if (!book)
        return out;
    for (auto e = book->clsEintragGetFirst(); e; e = book->clsEintragGetNext())
        out.push_back(std::move(e));
    return out;
}

int percent(double value) { return static_cast<int>(std::lround(value)); }

std::int16_t Zadad30::duplicateCount() const { return Num_module::RefusedEntries(); }

void Zadad30::enablePhonebookWindows()
{
    const QVector<mirla::LinkWindow*> windows = mirla::linkWindows();
    for (mirla::LinkWindow* w : windows) {
        if (w->linkWindowKind() == mirla::LinkWindow::Kind::Phonebook && mirla::linkWindows().contains(w)) {
            try {
                w->linkEnable();
            } catch (...) { }
        }
    }
}

// --- Load ---------------------------------------------------------------------------

bool Zadad30::phonebookLoad()
{
    if (transferState_ != 0)
        return false;
    transferState_ = 1;
    lineCount_ = 0;
    setProgress(0);
    bool result = false;
    bool noticeShown = false;
    mirla::ClosedLinkNoticeScope scope(noticeShown);
    const TransferCut cut;
    // The listing is kept aside until it is over: a load the program's end
    // cuts or whose line hangs up must not leave a part of the telephone's
    // phonebook as a clean load in phonebook 1 (the next save-all would
    // empty the telephone and write only that part back).
    std::vector<mirla::PhoneEntry> listing;
    struct Collecting {
        ~Collecting() { Num_module::PhoneEntryCollector() = nullptr; }
    } collecting;
    try {
        bool answered = usesTapi();
        for (int probe = 0; probe < 3 && !answered && !cut.cut(); ++probe)
            answered = sendCommandWaitOK(QStringLiteral("AT")) == 1;
        if (cut.cut()) {
            // The program ends: nothing to tell.
        } else if (!answered) {
            plainMessage(modLanguage::GetLangString(3601));
        } else {
            Num_module::PhoneEntryCollector() = &listing;
            if (usesTapi()) {
                tapi_->getPhoneBook();
            } else {
                setCallReporting(false);
                sendCommand(phoneType() == 4 ? QStringLiteral("ATSN?") : QStringLiteral("ATNG"));
            }
            runPendingEvents();
            QThread::msleep(100);
            runPendingEvents();
            QThread::msleep(100);
            runPendingEvents();

            lastBookLineTime_ = linkNow();
            transferEnd_ = false;
            // Every listing line moves the end on; there is no other end but
            // the Zadad 22's "OK" (and a line that hangs up).
            const WaitEnd end = waitWhileLinesCome(
                lastBookLineTime_, 3.0, [this] { return !connected_ || (phoneType() == 4 && transferEnd_); });
            Num_module::PhoneEntryCollector() = nullptr;

            if (usesTapi())
                tapi_->getKonfigPhonebookEnd();
            else
                setCallReporting(true);

            if (end != WaitEnd::Cancelled && !cut.cut() && connected_) {
                // The books take the listing whole or not at all: a part of
                // it kept as a clean load would be what the next save-all
                // writes back into the telephone.
                int refused = 0;
                QString failedFile;
                auto* books = mirla::Services().phonebooks;
                const bool stored = !books || books->replaceTelephoneBooks(listing, refused, failedFile);
                Num_module::RefusedEntries() = static_cast<std::int16_t>(refused);
                if (stored) {
                    setProgress(100);
                    if (refused != 0)
                        plainMessage(modLanguage::GetLangStringFor(refused, 3955, 3958) + QString::number(refused) +
                                     modLanguage::GetLangStringFor(refused, 3956, 3957));
                    result = true;
                } else {
                    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                        QStringLiteral("Zadad30 PhonebookLoad: cannot write ") + failedFile);
                    mirla::prompt().message(modLanguage::GetLangString(1335) + QStringLiteral("\r\n") +
                                                QDir::toNativeSeparators(failedFile),
                                            mirla::PromptButtons::Ok, mirla::PromptIcon::Critical);
                }
            } else {
                Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                                    cut.cut() ? QStringLiteral("Zadad30 PhonebookLoad: cut by the program's end")
                                              : QStringLiteral("Zadad30 PhonebookLoad: the line hung up"));
            }
            // A load that failed once the telephone began its listing leaves
            // the books as they were before it, while the telephone may hold
            // another book: no save starts from them until a load succeeds.
            bookLoadFailed_ = !result;
            if (result)
                mirrorOutOfStep_ = false;
        }
    } catch (...) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Zadad30 PhonebookLoad: Error"));
    }
    transferState_ = 0;
    setProgress(0);
    enablePhonebookWindows();
    return result;
}

// --- Single writes --------------------------------------------------------------------

QString Zadad30::addCommand(clsEintrag& entry) const
{
    const QString number = Num_module::NumberForPhone(entry.Number());
    switch (phoneType()) {
    case 0:
        return QStringLiteral("ATNS") + phoneText(entry.Name()) + QLatin1Char(',') + number;
    case 1: {
        const QChar separator = ::Settings().MSNAnzahl == 3 ? QLatin1Char(',') : QLatin1Char(';');
        return QStringLiteral("ATNS") + phoneText(entry.Name()) + separator + number;
    }
    case 2:
        return QStringLiteral("ATNS") + phoneText(entry.Name()) + QLatin1Char(';') + number + QLatin1Char(';') +
            phoneText(entry.Adresse()) + QLatin1Char(';') + phoneText(entry.PLZ()) + QLatin1Char(';') +
            phoneText(entry.Ort()) + QLatin1Char(';') + phoneText(entry.Description());
    case 4:
        return QStringLiteral("ATSN=%") + phoneText(entry.Name()) + QLatin1Char('%') + number;
    default:
        return {};
    }
}

QString Zadad30::changeCommand(clsEintrag& entry) const
{
    switch (phoneType()) {
    case 2:
        return QStringLiteral("ATNU") + phoneText(entry.Name()) + QLatin1Char(';') + entry.Number() + QLatin1Char(';') +
            phoneText(entry.Adresse()) + QLatin1Char(';') + phoneText(entry.PLZ()) + QLatin1Char(';') +
            phoneText(entry.Ort()) + QLatin1Char(';') + phoneText(entry.Description());
    case 4:
        return QStringLiteral("ATSN=%") + phoneText(entry.Name()) + QLatin1Char('%') + entry.Number();
    default:
        return {};
    }
}

QString Zadad30::deleteCommand(clsEintrag& entry) const
{
    switch (phoneType()) {
    case 2:
        return QStringLiteral("ATNC") + phoneText(entry.Name());
    case 4:
        return QStringLiteral("ATSN=%") + phoneText(entry.Name());
    default:
        return {};
    }
}

std::int16_t Zadad30::phonebookClear()
{
    std::int16_t result = 0;
    if (phoneType() == 4) {
        result = sendCommandWaitOK(QStringLiteral("AT&FN"));
    } else {
        if (sendCommand(QStringLiteral("ATNC")) == 0)
            return 0;
        // The telephone does not confirm the clear. The clear has gone out
        // even when the program's end cuts the pause: the telephone empties
        // its book, and so does the mirror.
        waitUntil(linkNow(), 2.0, {});
        result = 1;
    }
    if (result == 1 && Phonebook::PhoneMirror) {
        if (Phonebook::PhoneMirror->EintragRemoveAll() != 0)
            return refusedByMirror(QStringLiteral("clear"));
        // Both are empty now: the mirror stands for the telephone again.
        mirrorOutOfStep_ = false;
    }
    return result;
}

std::int16_t Zadad30::entryAdd(clsEintrag& entry)
{
    const QString command = addCommand(entry);
    if (command.isEmpty())
        return 0;
    const std::int16_t result = sendCommandWaitOK(command);
    if (result == 1 && Phonebook::PhoneMirror && Phonebook::PhoneMirror->XColAdd(entry.XColGet()) != -1)
        return refusedByMirror(QStringLiteral("add ") + entry.Name());
    return result;
}

std::int16_t Zadad30::entryUpdate(clsEintrag& entry)
{
    std::int16_t result = 0;
    const QString command = changeCommand(entry);
    if (!command.isEmpty())
        result = sendCommand(command);
    if (result == 1 && Phonebook::PhoneMirror) {
        // The wizard pairs entries by name, so the mirror's entry is the one
        // of that name; it takes every field, the number included.
        auto mirrored = Phonebook::PhoneMirror->clsEintragByName(entry.Name());
        if (mirrored && mirrored->XColChange(entry.XColGet()) != 0)
            result = refusedByMirror(QStringLiteral("change ") + entry.Name());
    }
    QThread::msleep(800);
    return result;
}

std::int16_t Zadad30::entryDelete(clsEintrag& entry)
{
    const QString command = deleteCommand(entry);
    if (command.isEmpty())
        return 0;
    const std::int16_t result = sendCommandWaitOK(command);
    if (result == 1 && Phonebook::PhoneMirror && Phonebook::PhoneMirror->EintragRemoveByName(entry.Name()) == -2)
        return refusedByMirror(QStringLiteral("delete ") + entry.Name());
    return result;
}

std::int16_t Zadad30::refusedByMirror(const QString& what)
{
    mirrorRefused_ = Phonebook::PhoneMirror ? Phonebook::PhoneMirror->TablePath() : QString();
    mirrorOutOfStep_ = true;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        QStringLiteral("Zadad30 PhonebookSave: ") + mirrorRefused_ + QStringLiteral(" refused the ") +
                            what);
    return 0;
}

// --- Save -------------------------------------------------------------------------------

bool Zadad30::phonebookSave(const SaveProgress& progress, clsPhonebook* delBook, clsPhonebook* addBook,
                            clsPhonebook* updateBook, int saveAll)
{
    if (transferState_ != 0)
        return false;
    transferState_ = 2;
    setProgress(0);
    mirrorRefused_.clear();
    bool noticeShown = false;
    mirla::ClosedLinkNoticeScope scope(noticeShown);
    const TransferFinishes finishes;
    // Until the save has ended, the settings say that one runs: a save that
    // a kill or a power cut ends anyway is told at the next start.
    const QString settings = ::Settings().SettingsFile;
    if (!mirla::ini::writeInt(settings, kSetup, kSaveRunning, 1))
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Zadad30 PhonebookSave: cannot note the save in ") + settings);
    auto show = [&](int value) {
        if (progress)
            progress(value);
    };
    // Runs op over the book's entries; progress from base over span.
    auto each = [&](clsPhonebook* book, std::int16_t (Zadad30::*op)(clsEintrag&), double base, double span) {
        auto entries = entriesOf(book);
        const double n = static_cast<double>(entries.size());
        int done = 0;
        for (auto& e : entries) {
            if ((this->*op)(*e) == 0)
                return false;
            ++done;
            show(percent(base + done / n * span));
        }
        return true;
    };

    bool result = false;
    try {
        const auto dels = entriesOf(delBook).size();
        const auto updates = entriesOf(updateBook).size();
        if (dels == 0 && updates == 0) {
            if (saveAll != 1 || phonebookClear() == 1)
                result = each(addBook, &Zadad30::entryAdd, 0, 100);
        } else {
            switch (phoneType()) {
            case 0:
            case 1:
                result = phonebookClear() == 1 && each(addBook, &Zadad30::entryAdd, 0, 100);
                break;
            case 2:
            case 4:
                result = each(delBook, &Zadad30::entryDelete, 0, 30) && each(addBook, &Zadad30::entryAdd, 30, 30) &&
                    each(updateBook, &Zadad30::entryUpdate, 60, 30);
                break;
            default:
                result = true;
                break;
            }
        }
    } catch (...) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Zadad30 PhonebookSave: Error"));
        result = false;
    }
    // A save that failed while the program was ending has not been told: the
    // note stays for the next start.
    saveFailedAtEnd_ = !result && finishes.endCame();
    if (!saveFailedAtEnd_)
        mirla::ini::deleteKeyOrLog(QStringLiteral("Zadad30"), settings, kSetup, kSaveRunning);
    transferState_ = 0;
    setProgress(0);
    return result;
}

void Zadad30::tellCutSave()
{
    const QString settings = ::Settings().SettingsFile;
    if (!mirla::ini::hasKey(settings, kSetup, kSaveRunning))
        return;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Zadad30: the last phonebook save did not end"));
    mirla::ini::deleteKeyOrLog(QStringLiteral("Zadad30"), settings, kSetup, kSaveRunning);
    plainMessage(modLanguage::GetLangString(1337));
}

bool Zadad30::wizardNow()
{
    if (!wizard_)
        return false;
    if (bookLoadFailed_) {
        plainMessage(modLanguage::GetLangString(1336));
        return false;
    }
    return wizard_();
}

} // namespace mirla::phonelink
