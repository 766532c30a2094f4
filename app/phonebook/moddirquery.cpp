/*
 * Looks up the owners of numbers through an installed directory-CD program, which is recognised
 * from the configured program file's name and modification date. The program is driven through
 * dirquery.so, bound once by function name. DINFO_Init must run first: it sets the shared
 * DInfoVersion and DInfoActive. DINFO_AddNumber and DINFO_PollResult do nothing while DInfoActive
 * is 0. Each poll takes one result record, ParseResult splits it, and DINFO_ProcessResult renames
 * the number's entry in the books. DINFO_Exit clears DInfoActive again.
 */
#include "moddirquery.h"

#include "phonebooks.h"

#include "common/codec.h"
#include "common/formatservice.h"
#include "common/libload.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/settings.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <exception>

namespace modDirquery {

// Code from DINFO_GetVersion, handed to the library's init and read back through the version hook.
std::int32_t DInfoVersion = 0;
// -1 only after DIRQUERY_Init answered 0; every failure path and DINFO_Exit set it to 0.
std::int16_t DInfoActive = 0;

namespace {

// The library's calling convention on this platform: plain C functions.
using CallbackFn = std::int32_t (*)(std::int32_t, std::int32_t);
using ExistsFn = std::int16_t (*)();
using InitFn = std::int32_t (*)(std::int32_t, CallbackFn);
using VoidFn = std::int32_t (*)();
using TextFn = std::int32_t (*)(const char*);
using GetResultFn = std::int32_t (*)(char*, std::int32_t);

// Capacity handed to DIRQUERY_GetResult; its last byte is overwritten with NUL after each call.
constexpr std::int32_t kResultSize = 2048;

// The function-local static is built on first use; SetLibraryFolder resets it so the next lookup
// binds again.
mirla::BoundLibrary& library()
{
    static mirla::BoundLibrary lib("dirquery.so");
    return lib;
}

QString errorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

} // namespace

// The names are tested in this order and the first case-insensitive match decides. A recognised
// name with an unsuitable date still fills description but returns 0, so DINFO_Init leaves the
// library unopened. For example, a path containing "DINFO32" with an earlier date gives "D-Info 97
// falsche Version , " plus the date.
std::int32_t DINFO_GetVersion(const QString& path, QString& description)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        description = QStringLiteral("D-Info / Klicktel nicht gefunden.");
        return 0;
    }
    const QDate date = info.lastModified().date();
    const QString shown = mirla::formats().shortDate(date);
    auto has = [&](const char* name) { return path.contains(QLatin1String(name), Qt::CaseInsensitive); };
    if (has("dinfowin")) {
        // Only this exact date counts as 3.0; any other date is reported as 2.0 and yields 0.
        if (date == QDate(1996, 3, 3)) {
            description = QStringLiteral("D-Info 3.0, ") + shown;
            return 1;
        }
        description = QStringLiteral("D-Info 2.0, ") + shown;
        return 0;
    }
    if (has("dinfo32")) {
        if (date >= QDate(1997, 7, 29)) {
            description = QStringLiteral("D-Info 97 , ") + shown;
            return 2;
        }
        description = QStringLiteral("D-Info 97 falsche Version , ") + shown;
        return 0;
    }
    if (has("ktel32")) {
        if (date >= QDate(1997, 12, 20)) {
            description = QStringLiteral("Klicktel 98 , ") + shown;
            return 3;
        }
        description = QStringLiteral("Klicktel 98 falsche Version , ") + shown;
        return 0;
    }
    description.clear();
    return 0;
}

std::int32_t DINFO_Callback(std::int32_t, std::int32_t) { return 0; }

void DINFO_Init()
{
    QString description;
    DInfoVersion = DINFO_GetVersion(Settings().DInfoPath, description);
    if (DInfoVersion == 0) {
        DInfoActive = 0;
        return;
    }
    try {
        auto init = library().function<InitFn>("DIRQUERY_Init");
        // 0 from the library means it accepted the program; the callback passed in always answers
        // 0.
        if (init(DInfoVersion, &DINFO_Callback) == 0) {
            DInfoActive = -1;
        } else {
            mirla::prompt().message(QStringLiteral("D-Info / Klicktel not active"));
            DInfoActive = 0;
        }
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("DINFO_Init: Error: ") + errorText(e));
        DInfoActive = 0;
    }
}

void DINFO_Exit()
{
    try {
        // Close comes before exit; an exception in the first skips the second, yet DInfoActive is
        // cleared regardless.
        library().function<VoidFn>("DIRQUERY_CloseDinfo")();
        library().function<VoidFn>("DIRQUERY_Exit")();
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("DINFO_Exit: Error: ") + errorText(e));
    }
    DInfoActive = 0;
}

bool DINFO_Exists()
{
    try {
        // Any failure, including one while binding, reads as no program.
        return library().function<ExistsFn>("DIRQUERY_Exists")() != 0;
    } catch (...) {
        return false;
    }
}

int DINFO_AddNumber(const QString& number)
{
    if (DInfoActive == 0)
        return 0;
    try {
        // The program path is sent again before every number; errors are swallowed and the result
        // is always 0.
        const QByteArray path = QFile::encodeName(Settings().DInfoPath);
        library().function<TextFn>("DIRQUERY_StartDinfo")(path.constData());
        const std::string n = mirla::codec::toAnsiStd(number.trimmed());
        library().function<TextFn>("DIRQUERY_AddNumber")(n.c_str());
    } catch (...) { }
    return 0;
}

void DINFO_PollResult()
{
    if (DInfoActive == 0)
        return;
    std::array<char, kResultSize> buffer{};
    try {
        // A nonzero answer means nothing is waiting, so at most one record is handled per call.
        if (library().function<GetResultFn>("DIRQUERY_GetResult")(buffer.data(), kResultSize) != 0)
            return;
    } catch (...) {
        return;
    }
    // A library that fills the whole buffer must not make us read past it.
    buffer[kResultSize - 1] = '\0';
    DINFO_ProcessResult(basCommon::StripNull(mirla::codec::fromAnsi(QByteArrayView(buffer.data()))));
}

QString DINFO_GetTaggedValue(const QString& text, const QString& tag)
{
    // Example: text "NA: Meier;VN: Hans;" with tag "VN: " yields "Hans".
    const qsizetype at = text.indexOf(tag);
    if (at < 0)
        return {};
    const qsizetype from = at + tag.size();
    const qsizetype semi = text.indexOf(QChar(u';'), from);
    if (semi < 0)
        return {};
    return text.mid(from, semi - from);
}

Result ParseResult(const QString& record)
{
    Result r;
    // Field 1 is kept as the number in every case; the Other kind carries nothing else.
    r.number = Twixapi2::GetField(record, 1, QStringLiteral(";"));
    if (Twixapi2::GetField(record, 2, QStringLiteral(";")).trimmed().isEmpty() ||
        record.contains(QLatin1String("ERROR:"))) {
        r.kind = Result::Kind::Failure;
        r.number = r.number.trimmed();
        return r;
    }
    const qsizetype semi = record.indexOf(QChar(u';'));
    const QString rest = record.mid(semi + 1).trimmed();
    // Example: "0301;NA: Meier;VN: Hans;STR: Weg;HNR: 5;PLZ: 10115;ORT: Berlin;" gives name "Meier
    // Hans" and address "Weg 5". A missing tag contributes "".
    if (!rest.startsWith(QLatin1String("NA:")))
        return r;
    r.kind = Result::Kind::Owner;
    r.name = DINFO_GetTaggedValue(rest, QStringLiteral("NA: ")) + QStringLiteral(" ") +
        DINFO_GetTaggedValue(rest, QStringLiteral("VN: "));
    r.address = DINFO_GetTaggedValue(rest, QStringLiteral("STR: ")) + QStringLiteral(" ") +
        DINFO_GetTaggedValue(rest, QStringLiteral("HNR: "));
    r.postcode = DINFO_GetTaggedValue(rest, QStringLiteral("PLZ: "));
    r.city = DINFO_GetTaggedValue(rest, QStringLiteral("ORT: "));
    return r;
}

void DINFO_ProcessResult(const QString& record)
{
    const Result r = ParseResult(record);
    auto books = Phonebook::Phonebooks;
    if (r.kind == Result::Kind::Failure) {
        // Numbers shorter than 3 characters are ignored. A failure renames the entry to the number
        // plus " kein Eintrag" with flag 0, where an owner gets flag 1.
        if (r.number.size() < 3 || !books)
            return;
        books->ChangeEntry(r.number, r.number + QStringLiteral(" kein Eintrag"), {}, {}, {}, 0);
        return;
    }
    if (r.kind == Result::Kind::Owner && books)
        books->ChangeEntry(r.number, r.name, r.address, r.postcode, r.city, 1);
    // Reached for Owner and Other results, never after a failure.
    if (auto* main = mirla::Services().mainWindow)
        main->setStatusNummer();
}

void InstallHooks()
{
    Phonebook::ServiceImpl().dinfoAddNumberHook = DINFO_AddNumber;
    Phonebook::ServiceImpl().dinfoVersionHook = [] { return DInfoVersion; };
}

void SetLibraryFolder(const QString& folder) { library().reset(folder); }

} // namespace modDirquery
