/*
 * Fronts the language libraries through one bound English library: texts, the list of installed
 * libraries and the language switch all go through its exports. A shared lock lets texts be read
 * from any thread while a switch or rebinding takes it exclusively. The listed library names are
 * kept between FillLanguageList and the select and show calls, which index them 1-based. The
 * chosen language lives in the settings, and help files are picked by the language's two-letter
 * code.
 */
#include "common/language.h"

#include "common/codec.h"
#include "common/numbers.h"
#include "common/qttranslation.h"
#include "common/services.h"
#include "common/settings.h"

#include <QFileInfo>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace modLanguage {
namespace {

using GetResStringFn = int (*)(int, char*, int);
using GetLanguagesFn = int (*)(char*, int);
using SetLanguageDllFn = int (*)(const char*);

constexpr int kMaxListed = 20;

// One binding for every call: it loads on first use, and its exports switch, list and read the
// texts of the current language.
mirla::BoundLibrary& english()
{
    static mirla::BoundLibrary lib("mirlang_uk.so");
    return lib;
}

// Names from the last FillLanguageList; empty before it ran, so SelectLanguage and
// ShowSelectedLanguage find nothing until then.
QStringList gListed;

// Texts are read on any thread (the call engine's notices and actions); a
// switch of the language library, or its unloading, waits for the reads and
// holds them off meanwhile.
std::shared_mutex& textLock()
{
    static std::shared_mutex lock;
    return lock;
}

struct Lang {
    std::int32_t id;
    const char* file;
};
constexpr std::array<Lang, 7> kLanguages{{
    {7, "mirlang_de.so"},
    {9, "mirlang_uk.so"},
    {11, "mirlang_fi.so"},
    {12, "mirlang_fr.so"},
    {16, "mirlang_it.so"},
    {19, "mirlang_nl.so"},
    {20, "mirlang_no.so"},
}};

// The "xx" of a language's library "mirlang_xx.so".
QString languageCode(std::int32_t id)
{
    // Id 7 gives "mirlang_de.so": the '_' is at index 7, and two characters from 8 give "de"; an
    // unknown id gives "uk" through the English fallback.
    const QString dll = LanguageDllName(id);
    return dll.mid(dll.indexOf(QLatin1Char('_')) + 1, 2);
}

// Under textLock, exclusively.
int setLanguageDll(const QString& name)
{
    auto fn = english().function<SetLanguageDllFn>("SetLanguageDLL");
    // Library names cross the border in the file system's encoding.
    return fn(QFileInfo(name).fileName().toUtf8().constData());
}

} // namespace

namespace {
// Under textLock.
QString textOf(int id)
{
    try {
        auto fn = english().function<GetResStringFn>("GetResString");
        // The last byte is forced to NUL after the call, so at most 254 characters are kept
        // however the library fills the buffer; any throw (missing library or export) gives an
        // empty text.
        std::array<char, 255> buf{};
        fn(static_cast<std::int16_t>(id), buf.data(), static_cast<int>(buf.size()));
        buf.back() = '\0';
        QString text = mirla::codec::fromAnsi(QByteArrayView(buf.data(), qsizetype(qstrlen(buf.data()))));
        text.replace(QStringLiteral("%p"), QString::fromLatin1(kProductName));
        return text;
    } catch (...) {
        return {};
    }
}

} // namespace

QString GetLangString(int id)
{
    std::shared_lock<std::shared_mutex> l(textLock());
    return textOf(id);
}

QString GetLangStringFor(qint64 count, int idMany, int idOne) { return GetLangString(count == 1 ? idOne : idMany); }

QString LanguageDllName(std::int32_t id)
{
    for (const auto& l : kLanguages)
        if (l.id == id)
            return QString::fromLatin1(l.file);
    return QStringLiteral("mirlang_uk.so");
}

std::int32_t LanguageIdFromDll(const QString& fileName)
{
    const QString lower = fileName.toLower();
    for (const auto& l : kLanguages)
        if (lower == QLatin1String(l.file))
            return l.id;
    return 9;
}

void SetLanguage(std::int32_t id)
{
    // Qt's own texts follow the language the program's texts come in: a
    // library that does not load leaves the English texts.
    bool loaded = false;
    {
        std::unique_lock<std::shared_mutex> l(textLock());
        // Only the switch holds the exclusive lock; the Qt translation is chosen after it is
        // released. A missing library throws out of here with the lock freed.
        loaded = setLanguageDll(LanguageDllName(id)) >= 0;
    }
    mirla::UseQtTranslation(loaded ? languageCode(id) : QString());
}

int FillLanguageList(LanguageList* list)
{
    auto getLanguages = english().function<GetLanguagesFn>("GetLanguages");
    std::array<char, 1024> buf{};
    // The names arrive as one backslash-separated string; n says how many, and at most the first
    // 20 are taken.
    const int n = getLanguages(buf.data(), 1023);
    buf.back() = '\0';
    const QString joined = mirla::codec::fromAnsi(QByteArrayView(buf.data(), qsizetype(qstrlen(buf.data()))));
    gListed.clear();
    for (int i = 1; i <= n && i <= kMaxListed; ++i)
        gListed << Twixapi2::GetField(joined, i, QStringLiteral("\\"));
    if (list) {
        // Each library's own name, read while it is the current one; the
        // list is filled once the switching is over.
        std::vector<std::pair<QString, int>> names;
        {
            std::unique_lock<std::shared_mutex> l(textLock());
            // Each listed library is made current in turn to read its own name (text 90). One that
            // does not load is skipped but keeps its position, so item data still equal its index
            // into gListed plus one.
            for (int i = 0; i < gListed.size(); ++i) {
                if (setLanguageDll(gListed[i]) < 0)
                    continue;
                names.emplace_back(textOf(90), i + 1);
            }
        }
        list->clear();
        for (const auto& [name, position] : names)
            list->addItem(name, position);
    }
    // The loop left the last listed library current; this puts the chosen language back.
    SetLanguage(Settings().Language);
    return 0;
}

QStringList ListedLibraries() { return gListed; }

void SelectLanguage(int position)
{
    if (position < 1 || position > gListed.size())
        return;
    Settings().Language = LanguageIdFromDll(gListed[position - 1]);
    SetLanguage(Settings().Language);
}

void ShowSelectedLanguage(LanguageList& list)
{
    // With no listed library of the set language, wanted stays -1, no item data match (positions
    // start at 1), and the first item is shown.
    int wanted = -1;
    for (int i = 0; i < gListed.size(); ++i)
        if (LanguageIdFromDll(gListed[i]) == Settings().Language) {
            wanted = i + 1;
            break;
        }
    for (int k = 0; k < list.count(); ++k)
        if (list.itemData(k) == wanted) {
            list.setCurrentIndex(k);
            return;
        }
    if (list.count() > 0)
        list.setCurrentIndex(0);
}

std::int32_t CurrentLanguage() { return Settings().Language; }
void SetCurrentLanguage(std::int32_t id) { Settings().Language = id; }

QString HelpFileName()
{
    const QString name = QStringLiteral("mirhelp_") + languageCode(Settings().Language) + QStringLiteral(".hlp");
    if (QFileInfo(Settings().ProgramFolder + name).isFile())
        return name;
    return QStringLiteral("mirhelp_uk.hlp");
}

namespace {
void showHelp()
{
    try {
        const QString path = Settings().ProgramFolder + HelpFileName();
        if (!QFileInfo(path).isFile())
            return;
        if (auto* d = mirla::Services().desktop)
            d->openFile(path);
    } catch (...) { }
}
} // namespace

void ShowHelpContext(QObject*, int) { showHelp(); }
void ShowHelpContents(QObject*) { showHelp(); }

void SetLibraryFolder(const QString& folder)
{
    std::unique_lock<std::shared_mutex> l(textLock());
    english().reset(folder);
}
QString LibraryFolder() { return english().folder(); }
void Unbind()
{
    std::unique_lock<std::shared_mutex> l(textLock());
    english().reset();
}
bool IsBound() { return english().loaded(); }

} // namespace modLanguage
