#include "phonebook.h"

#include "bookviews.h"

#include "entrylist.h"
#include "environment.h"
#include "oldtext.h"
#include "common/pdb.h"
#include "phonebooks.h"

#include "ansi.h"
#include "common/appendfile.h"
#include "common/keptcopy.h"
#include "common/auxiliary.h"
#include "common/language.h"
#include "common/log.h"
#include "common/loopend.h"
#include "common/numbers.h"
#include "common/oldimport.h"
#include "common/prompt.h"
#include "common/settings.h"
#include "common/wholefile.h"
#include "common/writenotice.h"
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

const QString kDebug = QStringLiteral("debug.txt");
constexpr int kNameWidth = 50;
constexpr int kNumberWidth = 34;

void log(const QString& text) { Log_Modul::WriteLog(kDebug, text); }

// The text as the table store compares it: ANSI bytes, padded with blanks
// to width (cut to it first), in a writable buffer with a NUL.
QByteArray padded(const QString& text, int width)
{
    QByteArray bytes = mirla::ansi::toAnsi(text.left(width));
    bytes = bytes.left(width);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

// The old text phonebook `name` (relative to the program folder) as it lies
// there: the one regular file of its folder whose name differs from it at
// most in case, since the earlier product ran where case does not count.
// Empty when there is none, or more than one, as then none is known to be
// the one meant.
QString oldTextFile(const QString& folder, const QString& name)
{
    const QFileInfo wanted(folder + name);
    const QString fileName = wanted.fileName();
    if (fileName.isEmpty())
        return {};
    QStringList matches;
    const QDir dir = wanted.dir();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0 && QFileInfo(dir.filePath(entry)).isFile())
            matches << entry;
    if (matches.size() != 1)
        return {};
    return name.left(name.size() - fileName.size()) + matches.front();
}

// The settings mark that stands for an old text phonebook whose move aside
// failed: one key per file, its name in lower case and percent-encoded, so
// any name makes a plain key.
mirla::oldimport::Mark oldTextMark(const QString& name)
{
    return {Settings().SettingsFile, QStringLiteral("PhoneBook"),
            QStringLiteral("TxtImportDone_") + QString::fromLatin1(QUrl::toPercentEncoding(name.toLower()))};
}

// The phonebook is cut short: entries at its end are missing; a copy is kept.
constexpr int kBookCutShort = 1388;
// OpenTable's code for a table cut short of which no copy could be kept.
constexpr std::int32_t kNotWritten = 105;

mirla::files::FileId fileId(const QString& path) { return mirla::files::IdOf(QFile::encodeName(path).constData()); }

// How long a book's table file changed by another program must stand still
// before the book writes it or judges it (cut short, empty): another
// program writing it over in place empties or cuts it first and writes the
// copy in pieces.
constexpr int kStillMs = mirla::kTableStillMs;
// A book whose table did not open, and whose file did not change since, is
// tried again at a look this long after.
constexpr qint64 kRetryClosedMs = 30000;

// A table file of no bytes at all (emptied in place: "> file", truncate, a
// copy cut off before its first byte) holds no entry and never opens: a new
// table is written into it where it is. Never a new file in its place:
// another program writing the book over in place (cp of a backup) empties
// it first and writes the copy a moment later, which would then go into a
// file no longer there; written where it is, the copy lands over the new
// table and the book follows it. True when the file holds a new table.
bool emptyMadeNew(const QString& path, std::int32_t type)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != 0)
        return false;
    QTemporaryDir folder;
    const QString fresh = folder.filePath(QStringLiteral("new.dbf"));
    std::string bytes;
    // A new table is a header: far below the bound.
    if (!folder.isValid() || mirla::pdb::Create(fresh, 0, type) != 0 ||
        mirla::files::ReadRegular(QFile::encodeName(fresh).constData(), 1 << 16, bytes) !=
            mirla::files::ReadResult::kRead)
        return false;
    // Emptied a moment ago: the copy another program writes over it may
    // still come, and is not written beside.
    if (mirla::StandingOf(path, kStillMs) == mirla::Standing::Writing)
        return false;
    const int fd = mirla::files::OpenRegular(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd < 0)
        return false;
    struct stat st;
    // Under the table's lock, as every write of a table: another copy of
    // the program does not write it at the same time. Written meanwhile: no
    // longer empty, it is opened as it is.
    bool made = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_size == 0 &&
        ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    made = ::fsync(fd) == 0 && made;
    ::close(fd);
    if (made)
        mirla::NoteOwnChange(path);
    if (made)
        log(QStringLiteral("clsPhonebook: ") + path + QStringLiteral(" was empty; a new table was written into it"));
    return made;
}

// An entry that holds a number and nothing else (its name is the number),
// as an unknown caller is added: it tells nothing a held entry of the
// number does not.
bool onlyNumber(const QStringList& entry)
{
    const QString number = entry.value(5).trimmed();
    if (number.isEmpty() || entry.value(0).trimmed() != number)
        return false;
    for (int i : {1, 2, 3, 4, 6, 7, 8})
        if (!entry.value(i).trimmed().isEmpty())
            return false;
    return true;
}

} // namespace

clsPhonebook::~clsPhonebook()
{
    if (lDBClassID != 0)
        mirla::pdb::Close(lDBClassID);
}

QString clsPhonebook::TablePath() const { return Phonebook::DataPath + mFileName; }

QString clsPhonebook::BasePath() const { return Phonebook::DataPath + mFileName.left(mFileName.size() - 4); }

std::unique_ptr<clsEintrag> clsPhonebook::newEntry() const
{
    auto e = std::make_unique<clsEintrag>();
    e->lDBClassID = lDBClassID;
    e->IsZadadEntry = IsZadadPhb;
    return e;
}

std::unique_ptr<clsEintrag> clsPhonebook::readCurrent() const
{
    auto e = newEntry();
    if (e->GetRecord() != 0)
        return nullptr;
    return e;
}

// ---- Book and files ------------------------------------------------------

bool clsPhonebook::deleteFile(const QString& path, const QString& logName)
{
    if (QFile::remove(path))
        return true;
    log(QStringLiteral("Delete Phonebook failed") + logName);
    return false;
}

std::int32_t clsPhonebook::DeleteDBFiles(std::int32_t OnlyIndex)
{
    const QString base = mFileName.left(mFileName.size() - 4);
    auto remove = [&](const QString& suffix) { deleteFile(Phonebook::DataPath + base + suffix, base + suffix); };
    if (OnlyIndex == 0)
        deleteFile(TablePath(), mFileName);
    remove(QStringLiteral("i0.ndx"));
    if (dwPHBType == PDB_TYPE_PHB_NDX) {
        remove(QStringLiteral("i1.ndx"));
        remove(QStringLiteral("i2.ndx"));
        remove(QStringLiteral("i3.ndx"));
    }
    if (dwPHBType == PDB_TYPE_PHB_LIST)
        remove(QStringLiteral("i1.nde"));
    return 0;
}

std::int32_t clsPhonebook::DBCreate(std::int32_t lOverwrite, QObject* owner)
{
    log(QStringLiteral("clsPhonebook DBCreate:") + mFileName + QStringLiteral(" Begin"));
    if (lOverwrite == -1)
        DeleteDBFiles(0);
    if (mirla::pdb::Create(TablePath(), 1, dwPHBType) != 0)
        mirla::prompt().message(QStringLiteral("Create Database :") + mFileName + QStringLiteral(" failed!"),
                                mirla::PromptButtons::Ok, mirla::PromptIcon::None, {}, owner);
    return 0;
}

std::int32_t clsPhonebook::DBOpen(std::int32_t CreateAlways, QObject* owner)
{
    const QString begin = QStringLiteral("clsPhonebook DBOpen:") + mFileName;
    log(begin + QStringLiteral(" Begin"));
    if (mFileName.isEmpty()) {
        lDBClassID = 0;
        log(begin + QStringLiteral(" End Failed"));
        return -1;
    }
    if (Phonebook::Env().previousRunFailed() != 0)
        DeleteDBFiles(-1);
    if (Settings().PhoneType == 3 && IsZadadPhb != 0)
        DeleteDBFiles(0);

    // Without the table store nothing can be created either: no message box
    // for each book, only the failed open.
    if (!mirla::pdb::Available()) {
        lDBClassID = 0;
        log(begin + QStringLiteral(" End Failed"));
        return -1;
    }
    // Another program writing the table over as the book opens (cp of a
    // backup empties it first): its copy is waited for a moment, as the
    // call log's start waits, rather than judged half-written.
    mirla::WaitWhileWritten(TablePath(), kStillMs);
    std::int32_t code = OpenTable();
    if (code != 0 && emptyMadeNew(TablePath(), dwPHBType))
        code = OpenTable();
    if (code != 0) {
        // A table that is there but does not open (damaged, not ours, not
        // readable) is never created anew, so it was not a failed create:
        // the book stays closed and the file as it is.
        const bool existed = QFileInfo::exists(TablePath()) || QFileInfo(TablePath()).isSymLink();
        const std::int32_t openCode = code;
        code = mirla::pdb::Create(TablePath(), 0, dwPHBType);
        if (code != 0 && existed) {
            code = openCode;
            log(begin + QStringLiteral(" cannot open: ") + mirla::pdb::ErrorText(code));
            if (CreateAlways != 0)
                mirla::prompt().message(modLanguage::GetLangString(600) + QStringLiteral("\r\n") +
                                            QDir::toNativeSeparators(TablePath()),
                                        mirla::PromptButtons::Ok, mirla::PromptIcon::None, {}, owner);
        } else if (code != 0 && CreateAlways != 0) {
            mirla::prompt().message(QStringLiteral("Create Database :") + mFileName + QStringLiteral(" failed!"),
                                    mirla::PromptButtons::Ok, mirla::PromptIcon::None, {}, owner);
        }
        if (code == 0)
            code = OpenTable();
        if (code != 0) {
            lDBClassID = 0;
            log(begin + QStringLiteral(" End Failed"));
            return code;
        }
    }

    if (IsMacroPhb == 1) {
        if (EintragCount() == 0)
            FillMacroDefaults();
    } else {
        QString name1 = mFileName;
        name1.replace(QStringLiteral(".dbf"), QStringLiteral(".txt"), Qt::CaseInsensitive);
        LoadOldTxtFileOnce(name1);
        QString name2 = name1;
        name2.remove(QStringLiteral(".txt"), Qt::CaseInsensitive);
        LoadOldTxtFileOnce(name2);
    }
    log(begin + QStringLiteral(" End"));
    return 0;
}

std::int32_t clsPhonebook::OpenIfClosed() { return lDBClassID != 0 ? 0 : DBOpen(0); }

std::int32_t clsPhonebook::OpenTable()
{
    // Noted before the open: a file put in place meanwhile is followed by
    // the next write.
    mOpened = fileId(TablePath());
    std::int32_t code = mirla::pdb::Open(lDBClassID, TablePath(), dwPHBType);
    if (code == 0 && !KeptIfCut()) {
        mirla::pdb::Close(lDBClassID);
        code = kNotWritten;
    }
    if (code != 0) {
        lDBClassID = 0;
        mOpened = {};
        // Looked at again once the file changed: no book stays closed for
        // the rest of the run.
        mFailedAt = fileStamp();
        mFailedMs = QDateTime::currentMSecsSinceEpoch();
    } else {
        mFailedAt.reset();
        mToldClosed = false;
    }
    // The book now reads another table, or none.
    Phonebook::BooksChanged();
    return code;
}

bool clsPhonebook::KeptIfCut()
{
    // The header's count, as another reader of the file takes it.
    const mirla::TableHead head = mirla::ReadTableHead(TablePath());
    if (head.state != mirla::TableHead::State::Read || head.record <= 0)
        return true;
    const std::int32_t held = mirla::pdb::GetNumRecords(lDBClassID, 1);
    const QString what = QStringLiteral("clsPhonebook:") + mFileName;
    QString copy;
    // Records past the header's count (a shorter copy written over the
    // table without cutting it) are read as no entries, and the next entry
    // goes over the first of them: the file as it is stays aside first.
    if (held >= 0 && (head.size - head.header) / head.record >= qint64(held) + 2 && head.count <= held) {
        // Written a moment ago: another program may still write its copy
        // over it (the shorter copy's records, its end mark). Read as its
        // header counts it; kept aside once it stood still.
        if (mirla::BeingWritten(mirla::StandingOf(TablePath(), kStillMs))) {
            mWriting = true;
            lookAgainLater();
            return true;
        }
        if (mirla::KeepCopy(TablePath(), copy) == mirla::Kept::Failed) {
            log(what + QStringLiteral(" holds records past its count, no copy kept; the book stays closed"));
            tellClosed();
            return false;
        }
        log(what + QStringLiteral(" holds records past its count; read as its header counts it, copy kept as ") + copy);
        return true;
    }
    if (held < 0 || head.count <= held)
        return true;
    // Cut short a moment ago: another program may still write it. Read as
    // it is; judged once it stood still.
    if (mirla::StandingOf(TablePath(), kStillMs) == mirla::Standing::Writing) {
        mWriting = true;
        lookAgainLater();
        return true;
    }
    const mirla::Kept kept = mirla::KeepCopy(TablePath(), copy);
    if (kept == mirla::Kept::Failed) {
        log(what + QStringLiteral(" is cut short, no copy kept; the book stays closed until its file changes"));
        tellClosed();
        return false;
    }
    // The program that cut it may still hold it open: the book goes on in
    // a new file of its whole entries, never in that one.
    mirla::pdb::Close(lDBClassID);
    lDBClassID = 0;
    if (!mirla::ReplacedByWholeRecords(TablePath()))
        log(what + QStringLiteral(" is cut short and could not be replaced by a new file; written where it is"));
    mOpened = fileId(TablePath());
    if (mirla::pdb::Open(lDBClassID, TablePath(), dwPHBType) != 0) {
        lDBClassID = 0;
        tellClosed();
        return false;
    }
    if (kept == mirla::Kept::Copied) {
        log(what + QStringLiteral(" is cut short; copy kept as ") + copy);
        // Reached by a lookup or a write, also while a call is shown: told
        // in the message window, no box holds it.
        mirla::prompt().showMessageWindow(modLanguage::GetLangString(kBookCutShort) + QStringLiteral("\r\n") +
                                          QDir::toNativeSeparators(copy));
    }
    return true;
}

bool clsPhonebook::FollowReplaced(bool changed)
{
    if (lDBClassID == 0) {
        // A table that did not open is looked at again once its file
        // changed, or a while later: no book stays closed for the run.
        if (!mFailedAt ||
            (*mFailedAt == fileStamp() && QDateTime::currentMSecsSinceEpoch() - mFailedMs < kRetryClosedMs))
            return false;
        mFailedAt.reset();
        log(QStringLiteral("clsPhonebook FollowReplaced:") + mFileName +
            QStringLiteral(" did not open before; its file is looked at again"));
        (void)emptyMadeNew(TablePath(), dwPHBType);
        const bool present = QFileInfo::exists(TablePath()) || QFileInfo(TablePath()).isSymLink();
        std::int32_t code = present ? 0 : mirla::pdb::Create(TablePath(), 0, dwPHBType);
        if (code == 0)
            code = OpenTable();
        if (code == 0)
            writeWaiting();
        else
            tellClosed();
        return code == 0;
    }
    if (!mOpened.known || (!changed && !mWriting && fileId(TablePath()) == mOpened)) {
        // Entries that waited for another program's write go in at the
        // first look once it may be written.
        if (mOpened.known && !mWaiting.isEmpty())
            writeWaiting();
        return false;
    }
    // Written over in place: what the writer leaves in between (nothing
    // yet, the first part of the copy) is not what it puts there. A whole
    // table is read at once (a lookup at a ring must be answered within the
    // ring), and written only once it stood still (mayWrite); one that is
    // not whole is read as the book had it until it stood still, and only
    // then judged (cut short, empty).
    if (mirla::StandingOf(TablePath(), kStillMs) == mirla::Standing::Writing) {
        if (!mWriting)
            log(QStringLiteral("clsPhonebook FollowReplaced:") + mFileName +
                QStringLiteral(" is being written by another program; read as it was until it stands still"));
        mWriting = true;
        lookAgainLater();
        return false;
    }
    mWriting = false;
    const QString what = QStringLiteral("clsPhonebook FollowReplaced:") + mFileName;
    log(what +
        (changed ? QStringLiteral(" emptied or written over while the program ran; opened again")
                 : QStringLiteral(" replaced while the program ran; opened again")));
    // The new handle is taken before the old one goes, so that no copy of
    // the old number still in use meets another table under it.
    const std::int32_t old = lDBClassID;
    (void)emptyMadeNew(TablePath(), dwPHBType);
    const bool present = QFileInfo::exists(TablePath()) || QFileInfo(TablePath()).isSymLink();
    std::int32_t code = present ? 0 : mirla::pdb::Create(TablePath(), 0, dwPHBType);
    if (code == 0)
        code = OpenTable();
    else
        lDBClassID = 0;
    mirla::pdb::Close(old);
    if (code != 0) {
        log(what + QStringLiteral(" cannot open: ") + mirla::pdb::ErrorText(code));
        tellClosed();
    } else {
        writeWaiting();
    }
    return true;
}

void clsPhonebook::tellClosed()
{
    // Reached by a write, also while a call is shown (a new caller goes to
    // the book "NEW"): told in the message window, no box holds it; once
    // until the book opens again, however often it is tried.
    if (mToldClosed)
        return;
    mToldClosed = true;
    mirla::prompt().showMessageWindow(modLanguage::GetLangString(600) + QStringLiteral("\r\n") +
                                      QDir::toNativeSeparators(TablePath()));
}

QByteArray clsPhonebook::fileStamp() const { return mirla::FileStamp(TablePath()); }

bool clsPhonebook::mayWrite() const
{
    return !mWriting && !mirla::BeingWritten(mirla::StandingOf(TablePath(), kStillMs));
}

void clsPhonebook::lookAgainLater()
{
    auto* app = QCoreApplication::instance();
    if (mLookPending || !app)
        return;
    mLookPending = true;
    QTimer::singleShot(kStillMs + 250, app, [book = weak_from_this()] {
        const auto b = book.lock();
        if (!b)
            return;
        b->mLookPending = false;
        b->FollowReplaced();
        b->writeWaiting();
        if (b->mWriting || !b->mWaiting.isEmpty())
            b->lookAgainLater();
    });
}

void clsPhonebook::writeWaiting()
{
    constexpr std::int32_t kTableChanged = -5;
    // A write below that opens the table again comes back here: the outer
    // round goes on with the entries.
    if (mWritingWaiting)
        return;
    mWritingWaiting = true;
    bool wrote = false;
    while (!mWaiting.isEmpty() && lDBClassID != 0 && mayWrite()) {
        // A caller that waited as a new entry (his number and nothing else)
        // while the table was cut short is in it again once its whole
        // records were kept: the lookup missed him only because the table
        // could not be read meanwhile. He is not written a second time.
        if (onlyNumber(mWaiting.first().first) && findNumberKey(numberKey(mWaiting.first().first.value(5)))) {
            log(QStringLiteral("clsPhonebook:") + mFileName + QStringLiteral(" holds ") +
                mWaiting.first().first.value(5).trimmed() +
                QStringLiteral(" already; the entry that waited is not added"));
            mWaiting.removeFirst();
            continue;
        }
        const std::int32_t code = putNow(mWaiting.first().first, mWaiting.first().second);
        if (code == kTableChanged && lDBClassID != 0 && !mayWrite())
            break; // another program writes it again: waits on
        const QStringList entry = mWaiting.takeFirst().first;
        if (code != 0) {
            WriteRefused(QStringLiteral("EintragAdd"), code, entry.value(5));
        } else {
            wrote = true;
            log(QStringLiteral("clsPhonebook:") + mFileName +
                QStringLiteral(" took an entry that waited for another program's write"));
        }
    }
    // Entries that waited were made on their own (unknown callers): on the
    // disk, as they would have been had they gone in at once.
    if (wrote && lDBClassID != 0)
        (void)PutOnDisk(QStringLiteral("EintragAdd"));
    mWritingWaiting = false;
}

bool clsPhonebook::Waits(const QString& number) const
{
    const QString n = number.trimmed();
    return std::any_of(mWaiting.cbegin(), mWaiting.cend(),
                       [&n](const auto& entry) { return entry.first.value(5).trimmed() == n; });
}

std::int32_t clsPhonebook::DBClose()
{
    // Entries that waited for another program's write are written before
    // the book closes, once the file stood still (briefly waited for).
    if (!mWaiting.isEmpty()) {
        (void)mirla::files::WaitUntilStill(QFile::encodeName(TablePath()).constData(), kStillMs, kStillMs);
        mWriting = mWriting && mirla::StandingOf(TablePath(), kStillMs) == mirla::Standing::Writing;
        FollowReplaced();
        writeWaiting();
        for (const auto& entry : std::as_const(mWaiting))
            WriteRefused(QStringLiteral("EintragAdd"), -5, entry.first.value(5));
        mWaiting.clear();
    }
    if (lDBClassID != 0)
        mirla::pdb::Close(lDBClassID);
    lDBClassID = 0;
    mirla::ForgetOwnChanges(TablePath());
    Phonebook::BooksChanged();
    return 0;
}

std::int32_t clsPhonebook::PackDatabase()
{
    // A book with no table yet (the telephone's before its first transfer)
    // has nothing to pack: the open that follows creates it.
    const QFileInfo table(TablePath());
    if (!table.exists() && !table.isSymLink()) {
        log(QStringLiteral("RepairDB ") + mFileName + QStringLiteral(": no table yet, nothing to pack"));
        return 0;
    }
    // Packed while another program writes it, the packed copy of what is
    // there so far would take the file's place and the rest of the other
    // program's copy go into a file no longer there.
    if (mirla::BeingWritten(mirla::StandingOf(TablePath(), kStillMs))) {
        mirla::writenotice::WriteFailed(TablePath(),
                                        QStringLiteral("RepairDB ") + mFileName +
                                            QStringLiteral(": not packed, another program writes it"));
        return 0;
    }
    const std::int32_t code = mirla::pdb::PackDatabase(TablePath());
    // A table the store does not read (108) is told when it is opened right
    // after; any other refusal (a full disk, a sync the disk refused, a
    // table that cannot be opened) is a write that did not happen and is
    // told as one.
    constexpr std::int32_t kNotATable = 108;
    const QString line =
        QStringLiteral("RepairDB failed") + mFileName + QStringLiteral(" ") + mirla::pdb::ErrorText(code);
    if (code == kNotATable)
        log(line);
    else if (code != 0)
        mirla::writenotice::WriteFailed(TablePath(), line);
    return 0;
}

std::int32_t clsPhonebook::EintragRemoveAll()
{
    DBClose();
    DeleteDBFiles(0);
    const std::int32_t code = DBOpen(-1);
    if (code != 0)
        mirla::prompt().message(mirla::pdb::ErrorText(code));
    return code;
}

void clsPhonebook::FillMacroDefaults()
{
    static const char* const defaults[][2] = {
        {"TELEGLOBE", "01010"}, {"o.tel.o", "01011"}, {"MobilCom", "01019"},    {"Telekom", "01033"},
        {"Arcor", "01070"},     {"Debitel", "01018"}, {"Telegate AG", "01080"}, {"Viag Intercom", "01090"},
    };
    for (const auto& d : defaults)
        EintragAdd(QString::fromLatin1(d[0]), {}, {}, {}, {}, QString::fromLatin1(d[1]), {}, {}, {});
}

void clsPhonebook::LoadOldTxtFileOnce(const QString& name)
{
    const QString found = oldTextFile(Phonebook::ProgramFolder(), name);
    if (!found.isEmpty() && !mirla::oldimport::Done(oldTextMark(found)))
        LoadOldTxtFile(found);
}

int clsPhonebook::LoadOldTxtFile(const QString& name)
{
    log(QStringLiteral("clsPhonebook LoadOldTxtFile:") + name + QStringLiteral(" Begin"));
    const QString folder = Phonebook::ProgramFolder();
    const QString path = folder + name;
    QFile file;
    const bool opened = mirla::OpenForReading(file, path);
    qint64 length = opened ? file.size() : 0;
    if (length <= 0)
        length = 1;
    log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" open"));
    if (!opened) {
        if (!QFileInfo::exists(path))
            return 0;
        mirla::prompt().message(modLanguage::GetLangString(600) + QStringLiteral("\r\n") + folder + name);
        log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" End Failed"));
        return 0;
    }

    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        // Nothing of a file read in part is taken: the file stays where it
        // is, and the next start imports it whole, each entry once.
        log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" cannot read: ") + file.errorString());
        file.close();
        mirla::prompt().message(modLanguage::GetLangString(601) + QStringLiteral("\r\n") + folder + name +
                                QStringLiteral("\r\n") + modLanguage::GetLangString(602));
        log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" End Failed"));
        return 0;
    }
    OldTextReader reader(content);
    double count = 0;
    while (const auto bytes = reader.next()) {
        const QString item = mirla::ansi::fromAnsi(*bytes);
        count += static_cast<double>(item.size());
        Num_module::Set_load_stat(std::round(count / static_cast<double>(length) * 100.0));
        QString f[10];
        for (int i = 1; i <= 9; ++i)
            f[i] = Twixapi2::GetField(item, i, QStringLiteral("\t"));
        if (f[1].isEmpty())
            continue;
        EintragAdd(f[2], f[3], f[4], f[5], f[6], f[1], f[7], f[8], f[9]);
    }

    log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" Close"));
    file.close();
    log(QStringLiteral("clsPhonebook Load:") + name + QStringLiteral(" End"));
    mirla::oldimport::MoveAside(path, oldTextMark(name), QStringLiteral("clsPhonebook LoadOldTxtFile: "));
    return -1;
}

int clsPhonebook::IsNormalHardDiskBook() const
{
    return Key == QLatin1String("QUICK") || Key == QLatin1String("NEW") || Key == QLatin1String("MACRO") ? 0 : -1;
}

// ---- Lookups -------------------------------------------------------------

std::int32_t clsPhonebook::Asked(const std::function<std::int32_t()>& call)
{
    constexpr std::int32_t kWriteError = 105;
    constexpr std::int32_t kTableChanged = -5;
    std::int32_t code = call();
    if ((code == kWriteError || code == kTableChanged) && FollowReplaced(code == kTableChanged))
        code = call();
    // A book that waits for another program's write (reading what it had,
    // or holding new entries), or whose table did not open, looks again at
    // each lookup: once the file stood still (or changed) it is opened
    // again and the entries go in.
    else if ((mWriting || !mWaiting.isEmpty() || (lDBClassID == 0 && mFailedAt)) && FollowReplaced())
        code = call();
    return code;
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragByName(const QString& vData)
{
    // Lookups by content read the file there now, as writes do.
    FollowReplaced();
    const QByteArray text = padded(vData, kNameWidth);
    if (Asked([&] {
            QByteArray copy = text;
            return mirla::pdb::Find(lDBClassID, copy.data(), PDB_PHB_NAME, PDB_FIND_FROM_START | PDB_FIND_PREFIX);
        }) != 0)
        return nullptr;
    return readCurrent();
}

QByteArray clsPhonebook::numberKey(const QString& vData)
{
    const QString first = vData.left(kNumberWidth);
    if (first.count(QLatin1Char(' ')) == first.size())
        return {};
    return padded(first, kNumberWidth);
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragByNumber(const QString& vData)
{
    return byNumberKey(numberKey(vData));
}

std::int32_t clsPhonebook::RecordByNumber(const QString& number)
{
    return findNumberKey(numberKey(number)) ? mirla::pdb::GetCurRecNo(lDBClassID) : 0;
}

bool clsPhonebook::findNumberKey(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    if (dwPHBType == PDB_TYPE_PHB_NDX || dwPHBType == PDB_TYPE_PHB_LIST) {
        // The store itself notices a file changed or put in its place (from
        // the kernel's change notices, without a system call per book while
        // none came); the book follows what it answers.
        return Asked([&] { return mirla::pdb::FindNumberPHB(lDBClassID, text.constData()); }) == 0;
    }
    FollowReplaced();
    for (int field : {PDB_PHB_NUMMER1, PDB_PHB_NUMMER2, PDB_PHB_NUMMER3}) {
        QByteArray copy = text;
        if (mirla::pdb::Find(lDBClassID, copy.data(), field, PDB_FIND_FROM_START | PDB_FIND_PREFIX) == 0)
            return true;
    }
    return false;
}

std::unique_ptr<clsEintrag> clsPhonebook::byNumberKey(const QByteArray& text)
{
    return findNumberKey(text) ? readCurrent() : nullptr;
}

std::optional<QString> clsPhonebook::nameByNumberKey(const QByteArray& text)
{
    if (!findNumberKey(text))
        return std::nullopt;
    auto e = newEntry();
    if (e->GetName() != 0)
        return std::nullopt;
    return e->Name();
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragByRecordNr(std::int32_t lRecordNr)
{
    if (Asked([&] { return mirla::pdb::GetRecord(lDBClassID, lRecordNr); }) != 0)
        return nullptr;
    return readCurrent();
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragGetFirst()
{
    // A walk reads the file there now.
    FollowReplaced();
    if (Asked([&] { return mirla::pdb::GetFirstRecord(lDBClassID); }) != 0)
        return nullptr;
    return readCurrent();
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragGetNext()
{
    if (mirla::pdb::GetNextRecord(lDBClassID) != 0)
        return nullptr;
    return readCurrent();
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragByIndexKey(double dblIndex)
{
    if (Asked([&] { return mirla::pdb::FindIndexPHB(lDBClassID, dblIndex); }) != 0)
        return nullptr;
    return readCurrent();
}

bool clsPhonebook::FindLiveKey(double dblIndex)
{
    return Asked([&] { return mirla::pdb::FindIndexPHB(lDBClassID, dblIndex); }) == 0 &&
        mirla::pdb::RecordDeleted(lDBClassID) != 1;
}

std::unique_ptr<clsEintrag> clsPhonebook::LiveEntryByKey(double dblIndex)
{
    if (!FindLiveKey(dblIndex))
        return nullptr;
    return readCurrent();
}

double clsPhonebook::NewKey()
{
    if (Asked([&] { return mirla::pdb::GetLastRecord(lDBClassID); }) != 0)
        return 0;
    auto e = readCurrent();
    return e ? e->Key : 0;
}

std::unique_ptr<clsEintrag> clsPhonebook::clsEintragByString(const QString& FindStr, std::int32_t Index,
                                                             std::int32_t AllFields, std::int32_t StartAtBeginning)
{
    std::int32_t flags = 0;
    if (StartAtBeginning == -1) {
        // A search from the start reads the file there now; one that goes
        // on stays in the file it started in.
        FollowReplaced();
        flags |= PDB_FIND_FROM_START;
    }
    if (AllFields == -1)
        flags |= PDB_FIND_ALL;
    const std::int32_t field = AllFields == -1 ? 0 : Index;
    const QByteArray text = mirla::ansi::toAnsi(FindStr);
    if (Asked([&] {
            QByteArray copy = text;
            return mirla::pdb::Find(lDBClassID, copy.data(), field, flags);
        }) != 0)
        return nullptr;
    return readCurrent();
}

// ---- Changes -------------------------------------------------------------

int clsPhonebook::EintragAdd(const QString& Name, const QString& Adresse, const QString& PLZ, const QString& Ort,
                             const QString& Description, const QString& Number, const QString& Number2,
                             const QString& Number3, const QString& Ansage)
{
    const std::int32_t code = XColPut({Name, Adresse, PLZ, Ort, Description, Number, Number2, Number3, Ansage}, false);
    mChanged = 1;
    // An open book that refuses the entry (a full disk, a file the user may
    // not write) loses it. A closed one was reported when it did not open
    // (book 1 and the mirror stay closed until they are needed): the caller
    // that brings entries tells what did not arrive.
    if (code != 0 && lDBClassID != 0)
        WriteRefused(QStringLiteral("EintragAdd"), code);
    else if (code != 0)
        log(refusedLine(QStringLiteral("EintragAdd"), code, Name));
    return code == 0 ? -1 : 0;
}

bool clsPhonebook::PutOnDisk(const QString& what)
{
    if (lDBClassID == 0 || mirla::SyncFile(QFile::encodeName(TablePath())))
        return true;
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    mirla::writenotice::WriteFailed(TablePath(),
                                    QStringLiteral("clsPhonebook ") + what + QLatin1Char(':') + mFileName +
                                        QStringLiteral(" not put on the disk: ") + why);
    return false;
}

std::int32_t clsPhonebook::Followed(std::int32_t code)
{
    constexpr std::int32_t kWriteError = 105;
    constexpr std::int32_t kTableChanged = -5;
    if (code == kWriteError || code == kTableChanged)
        FollowReplaced(code == kTableChanged);
    // Every write of a book passes here: the calls' views follow it.
    Phonebook::BooksChanged();
    return code;
}

QString clsPhonebook::refusedLine(const QString& what, std::int32_t code, const QString& entry) const
{
    QString line = QStringLiteral("clsPhonebook ") + what + QLatin1Char(':') + mFileName + QStringLiteral(" failed: ") +
        (lDBClassID == 0 ? QStringLiteral("the table is not open") : mirla::pdb::ErrorText(code));
    if (!entry.isEmpty())
        line += QStringLiteral(" (") + entry + QLatin1Char(')');
    return line;
}

void clsPhonebook::WriteRefused(const QString& what, std::int32_t code, const QString& entry) const
{
    mirla::writenotice::WriteFailed(TablePath(), refusedLine(what, code, entry));
}

std::int32_t clsPhonebook::XColPut(const QStringList& XCol, bool unchanged)
{
    constexpr std::int32_t kTableChanged = -5;
    // A new entry goes to the table file that is there now.
    FollowReplaced();
    // Another program writes the table: the entry waits, behind any that
    // waits already, and is written once the table stood still.
    const auto wait = [&] {
        mWaiting.append({XCol, unchanged});
        log(QStringLiteral("clsPhonebook:") + mFileName +
            QStringLiteral(" is being written by another program; a new entry waits until it stands still"));
        lookAgainLater();
        return std::int32_t{0};
    };
    if (lDBClassID != 0 && (!mWaiting.isEmpty() || !mayWrite()))
        return wait();
    const std::int32_t code = putNow(XCol, unchanged);
    if (code == kTableChanged && lDBClassID != 0 && !mayWrite())
        return wait();
    return code;
}

std::int32_t clsPhonebook::putNow(const QStringList& XCol, bool unchanged)
{
    constexpr std::int32_t kTableChanged = -5;
    auto at = [&](int i) { return i < XCol.size() ? XCol.at(i) : QString(); };
    auto e = newEntry();
    e->Name(at(0));
    e->Adresse(at(1));
    e->PLZ(at(2));
    e->Ort(at(3));
    e->Description(at(4));
    e->Number(at(5));
    e->Number2(at(6));
    e->Number3(at(7));
    e->Ansage(at(8));
    e->Key = 0;
    if (unchanged)
        e->ISChanged(0);
    std::int32_t code = e->PutRecord();
    // The file was emptied or written over in place since the look above:
    // nothing was written, and the entry goes into the file as it is now
    // (opened again by the refusal where the book is one of the list).
    if (code == kTableChanged && (lDBClassID != e->lDBClassID || FollowReplaced(true)) && lDBClassID != 0) {
        e->lDBClassID = lDBClassID;
        code = mayWrite() ? e->PutRecord() : kTableChanged;
    }
    return code;
}

int clsPhonebook::XColAdd(const QStringList& XCol)
{
    auto at = [&](int i) { return i < XCol.size() ? XCol.at(i) : QString(); };
    return EintragAdd(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8));
}

std::int32_t clsPhonebook::EintragCount()
{
    FollowReplaced();
    return mirla::pdb::GetNumRecords(lDBClassID, 0);
}

std::int32_t clsPhonebook::EintragRemoveByRecNo(std::int32_t lIndex)
{
    if (mirla::pdb::GetRecord(lDBClassID, lIndex) != 0)
        return -1;
    return Followed(mirla::pdb::DeleteRecord(lDBClassID));
}

std::int32_t clsPhonebook::EintragRemoveByName(const QString& strName)
{
    // Restart, case-sensitive, begins-with: with the name padded to the
    // slot's width this is equality of the stored name, so "Bob" never
    // deletes an earlier "ABob".
    QByteArray text = padded(strName, kNameWidth);
    if (mirla::pdb::Find(lDBClassID, text.data(), PDB_PHB_NAME,
                         PDB_FIND_FROM_START | PDB_FIND_CASE | PDB_FIND_PREFIX) != 0)
        return -1;
    if (Followed(mirla::pdb::DeleteRecord(lDBClassID)) != 0)
        return -2;
    return 0;
}

std::int32_t clsPhonebook::EintragRemoveByKey(double dblIndex)
{
    if (mirla::pdb::FindIndexPHB(lDBClassID, dblIndex) != 0)
        return -1;
    return Followed(mirla::pdb::DeleteRecord(lDBClassID));
}

void clsPhonebook::MarkAllChanged(std::int16_t Wert)
{
    const char* value = Wert == 0 ? "N" : "T";
    for (std::int32_t code = mirla::pdb::GetFirstRecord(lDBClassID); code == 0;
         code = mirla::pdb::GetNextRecord(lDBClassID)) {
        // A mark the table refuses (a field another program made numeric, a
        // full disk) is logged and told once, never passed over unsaid.
        std::int32_t put = mirla::pdb::PutField(lDBClassID, PDB_PHB_CHANGED, value);
        if (put == 0)
            put = Followed(mirla::pdb::PutRecord(lDBClassID, mirla::pdb::GetCurRecNo(lDBClassID)));
        if (put != 0)
            WriteRefused(QStringLiteral("MarkAllChanged"), put);
    }
    mChanged = Wert;
}

std::int32_t clsPhonebook::DisplayInList(EntryListView* XListView, int bShowAllNumbers)
{
    if (!XListView)
        return 0;
    int position = XListView->selectedIndex();
    if (position == 0)
        position = 1;
    FollowReplaced();
    XListView->clear();
    clsEintrag scratch;
    scratch.lDBClassID = lDBClassID;
    scratch.IsZadadEntry = IsZadadPhb;
    // The list shows every record the file holds now.
    const std::int32_t first = Asked([&] { return mirla::pdb::GetFirstRecord(lDBClassID); });
    scratch.lDBClassID = lDBClassID;
    for (std::int32_t code = first; code == 0; code = mirla::pdb::GetNextRecord(lDBClassID)) {
        if (scratch.GetRecord() == 0)
            scratch.AddEintrag(XListView, bShowAllNumbers);
    }
    XListView->refresh();
    const int count = XListView->count();
    if (count == 0)
        return 0;
    if (position <= count) {
        XListView->setSelectedIndex(position);
        XListView->item(position)->setMarked(false);
    } else {
        XListView->setSelectedIndex(1);
        XListView->item(1)->setMarked(true);
    }
    return 0;
}

namespace {
// "Do you really want to delete the N marked entries?", in the singular for one.
QString deleteQuestion(qint64 n)
{
    return modLanguage::GetLangStringFor(n, 1183, 1186) + QString::number(n) + QStringLiteral(" ") +
        modLanguage::GetLangStringFor(n, 1184, 1185);
}
} // namespace

std::int32_t clsPhonebook::Delete(const QList<double>& MY_col, int Not_Ask_for_OK)
{
    if (Not_Ask_for_OK == 0) {
        if (mirla::prompt().message(deleteQuestion(MY_col.size()), mirla::PromptButtons::YesNo,
                                    mirla::PromptIcon::Question) != mirla::PromptResult::Yes)
            return 0;
    }
    for (double key : MY_col) {
        const std::int32_t code = EintragRemoveByKey(key);
        if (code > 0)
            WriteRefused(QStringLiteral("Delete"), code);
    }
    return 0;
}

clsPhonebook::EntryRow clsPhonebook::RowOf(const EntryListItem& item)
{
    return {item.tag(), item.entry(), item.record()};
}

std::unique_ptr<clsEintrag> clsPhonebook::EntryOfRow(const EntryRow& row)
{
    FollowReplaced();
    if (row.entry.isEmpty())
        return nullptr;
    // The row's own record, read as the file holds it now: the key finds
    // only the first of two records that share it. One that moved (a pack)
    // is found by its key below.
    if (row.record > 0 && mirla::pdb::GetRecord(lDBClassID, row.record) == 0 &&
        mirla::pdb::RecordDeleted(lDBClassID) != 1) {
        if (auto e = readCurrent(); e && e->Identity() == row.entry)
            return e;
    }
    if (!FindLiveKey(row.key))
        return nullptr;
    // Read again by its number, as the file holds it now: one written over
    // in place by another program is not the one read before.
    if (mirla::pdb::GetRecord(lDBClassID, mirla::pdb::GetCurRecNo(lDBClassID)) != 0 ||
        mirla::pdb::RecordDeleted(lDBClassID) == 1)
        return nullptr;
    auto e = readCurrent();
    if (!e || e->Identity() != row.entry)
        return nullptr;
    return e;
}

clsPhonebook::Deleted clsPhonebook::DeleteRows(const QList<EntryRow>& rows, int Not_Ask_for_OK, QObject* owner)
{
    Deleted result;
    if (Not_Ask_for_OK == 0) {
        if (mirla::prompt().message(deleteQuestion(rows.size()), mirla::PromptButtons::YesNo,
                                    mirla::PromptIcon::Question, {}, owner) != mirla::PromptResult::Yes)
            return result;
    }
    result.asked = true;
    // Looked up after the answer: the file may have changed while the
    // question was open. The question named these entries: when one of
    // them is gone, none is deleted.
    for (const EntryRow& row : rows)
        if (!EntryOfRow(row))
            ++result.gone;
    if (result.gone > 0)
        return result;
    for (const EntryRow& row : rows) {
        if (!EntryOfRow(row)) {
            ++result.gone;
            continue;
        }
        const std::int32_t code = Followed(mirla::pdb::DeleteRecord(lDBClassID));
        if (code != 0) {
            ++result.refused;
            WriteRefused(QStringLiteral("Delete"), code);
            continue;
        }
        ++result.deleted;
    }
    return result;
}

void clsPhonebook::TellRowsGone(QObject* owner)
{
    constexpr int kRowsGone = 1387;
    mirla::prompt().message(modLanguage::GetLangString(kRowsGone), mirla::PromptButtons::Ok,
                            mirla::PromptIcon::Exclamation, {}, owner);
}

std::int32_t clsPhonebook::CopyToBook(const std::shared_ptr<clsPhonebook>& TargetBook, const QList<double>& MY_col,
                                      std::int32_t& iFlags, QList<double>* written, QList<Refusal>* refused,
                                      const QList<QByteArray>* entries, QList<double>* gone)
{
    if (!TargetBook)
        return 0;
    // Both books stay alive while messages are pumped below, even when a
    // window drops them meanwhile; their writes then fail and are not
    // counted as written.
    const std::shared_ptr<clsPhonebook> self = weak_from_this().lock();
    const std::shared_ptr<clsPhonebook> target = TargetBook;
    clsEintrag scratch;
    const double total = MY_col.size();
    Phonebook::ProgressCancel() = 0;
    // Messages run during the copy: the program's end stops it as the
    // progress box's Cancel does.
    const mirla::LoopEnd end([] { Phonebook::ProgressCancel() = 1; });
    enum class Mode { Ask, Overwrite, Keep } mode = Mode::Ask;
    int done = 0;

    for (qsizetype k = 0; k < MY_col.size(); ++k) {
        const double key = MY_col.at(k);
        if (entries)
            FollowReplaced();
        if (!FindLiveKey(key)) {
            // One deleted since Cut or Copy is not brought back by the paste.
            mirla::prompt().message(QStringLiteral("CopyToBook :Not found!"));
            continue;
        }
        // The entry the row showed, in the file there now, or nothing.
        if (entries && !EntryOfRow({key, entries->value(k)})) {
            if (gone)
                gone->append(key);
            continue;
        }
        scratch.lDBClassID = lDBClassID;
        scratch.IsZadadEntry = IsZadadPhb;
        scratch.GetRecord();
        QString number = scratch.Number();
        if (scratch.IsZadadEntry == 1 && target->IsZadadPhb == 0)
            number = Num_module::PbxOutgoing(scratch.Number(), 0);
        else if (scratch.IsZadadEntry == 0 && target->IsZadadPhb == 1)
            number = Num_module::PbxOutgoing(scratch.Number(), 1);
        if (target->IsZadadPhb == 1)
            iFlags |= 4;

        if (done % 100 == 0)
            Phonebook::Env().pumpMessages();
        ++done;
        // Through the progress box, whose Cancel sets ProgressCancel(); nothing
        // happens while no box is open.
        winaux::ProgressBoxProgress(static_cast<std::int32_t>(std::lround(done / total * 100.0)), 100);
        if (Phonebook::ProgressCancel() == 1)
            break;

        QStringList record = scratch.XColGet();
        record[5] = number;
        auto note = [&](bool ok) {
            if (ok && written)
                written->append(key);
            else if (!ok && refused)
                refused->append({key, scratch.Name()});
        };

        if (iFlags & 2) {
            note(target->XColAdd(record) == -1);
            continue;
        }
        std::unique_ptr<clsEintrag> duplicate =
            (iFlags & 4) ? target->clsEintragByName(scratch.Name()) : target->clsEintragByNumber(number);
        if (!duplicate) {
            note(target->XColAdd(record) == -1);
            continue;
        }
        if (mode == Mode::Ask) {
            mirla::PromptResult answer = mirla::PromptResult::Yes;
            if (!(iFlags & 1))
                answer = mirla::prompt().message(modLanguage::GetLangString((iFlags & 4) ? 1195 : 1193),
                                                 mirla::PromptButtons::YesNoCancel, mirla::PromptIcon::Question);
            if (answer == mirla::PromptResult::Cancel)
                break;
            if (answer == mirla::PromptResult::Yes)
                mode = Mode::Overwrite;
            else if (answer == mirla::PromptResult::No)
                mode = Mode::Keep;
            else
                continue;
        }
        if (mode == Mode::Overwrite) {
            // The user agreed to lose the old entry for this one: a refusal
            // keeps the old one, and the user must learn the copy is not in.
            const std::int32_t code = duplicate->XColChange(record);
            if (code != 0)
                target->WriteRefused(QStringLiteral("CopyToBook"), code, duplicate->Name());
            note(code == 0);
        } else if (!(iFlags & 4)) {
            note(target->XColAdd(record) == -1);
        }
    }
    (void)self;
    return 0;
}

int clsPhonebook::Präfix(const QString& strPräf, const QList<double>& MY_col, int AddDel, QStringList* refused,
                         const QList<QByteArray>* entries, int* gone)
{
    int count = 0;
    for (qsizetype k = 0; k < MY_col.size(); ++k) {
        const double key = MY_col.at(k);
        if (entries) {
            if (!EntryOfRow({key, entries->value(k)})) {
                if (gone)
                    ++*gone;
                continue;
            }
        } else if (mirla::pdb::FindIndexPHB(lDBClassID, key) != 0) {
            continue;
        }
        auto e = newEntry();
        if (e->GetRecord() != 0)
            continue;
        const QString number = e->Number();
        QStringList record;
        if (AddDel != 0) {
            if (!number.isEmpty()) {
                record = e->XColGet();
                record[5] = strPräf + number;
            }
        } else if (number.startsWith(strPräf)) {
            record = e->XColGet();
            record[5] = number.mid(strPräf.size());
        }
        const std::int32_t code = record.isEmpty() ? 0 : e->XColChange(record);
        // Written again, changed or not: a change the first write lost is in
        // the table when this one takes it.
        const std::int32_t again = e->PutRecord();
        if (record.isEmpty())
            continue;
        if (code == 0 || again == 0) {
            ++count;
            continue;
        }
        WriteRefused(QStringLiteral("Präfix"), again, e->Name());
        if (refused)
            refused->append(e->Name());
    }
    return count;
}

void clsPhonebook::ShowEditWindow(double dblItemKey, EntryListItem* Xitem)
{
    if (auto* dialog = Phonebook::Env().entryDialog)
        dialog->SetEintrag(weak_from_this().lock(), dblItemKey, Xitem, nullptr, 0);
}

void clsPhonebook::ShowNewWindow(EntryListView* XListView)
{
    if (auto* dialog = Phonebook::Env().entryDialog)
        dialog->SetEintrag(weak_from_this().lock(), 0, nullptr, XListView, -1);
}
