#include "colconfig.h"

#include "configview.h"
#include "deps.h"

#include <common/inifile.h>
#include <common/listmerge.h>
#include <common/paths.h>
#include <common/prompt.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdio>
#include <exception>

#include <sys/stat.h>

std::unique_ptr<mirla::config::colConfig> Configs;

namespace mirla::config {

colConfig::~colConfig() = default;

clsConfig* colConfig::Add(const QString& Name, const QString& FileName, const QString&)
{
    auto c = std::make_unique<clsConfig>();
    c->Name = Name;
    c->FileName(FileName);
    items_.push_back(std::move(c));
    republish();
    return items_.back().get();
}

clsConfig* colConfig::Item(int position) const
{
    if (position < 1 || position > Count())
        throw IndexError("configuration position out of range");
    return items_[static_cast<std::size_t>(position - 1)].get();
}

void colConfig::Remove(int position)
{
    if (position < 1 || position > Count())
        throw IndexError("configuration position out of range");
    items_.erase(items_.begin() + (position - 1));
    republish();
}

void colConfig::republish()
{
    // Only the program's set speaks for configuration 1; a scratch set made
    // by an editor must not. A removal moves the later configurations down
    // (a switch names them by position).
    if (this == Configs.get())
        PublishConfig1();
}

namespace {

// A name a new configuration may not take: one of the set, or the name of a
// file (or anything else) in the program folder, which the new
// configuration's first save would overwrite. The comparison is exact, as the
// file system's.
bool onDisk(const QString& name)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(deps::programFolder() + name).constData(), &st) == 0;
}

// The smallest free "Konfig<n>.txt" for a set that only grows (names added)
// while files only appear: the answer never gets smaller, so the search goes
// on from the last one and each name is looked at once.
class FreeFileNames {
public:
    explicit FreeFileNames(const colConfig& set)
    {
        taken_.reserve(set.Count());
        for (int i = 1; i <= set.Count(); ++i)
            taken_.insert(set.Item(i)->FileName());
    }
    void add(const QString& fileName) { taken_.insert(fileName); }
    QString next()
    {
        for (;; ++n_) {
            const QString name = QStringLiteral("Konfig") + QString::number(n_) + QStringLiteral(".txt");
            if (!taken_.contains(name) && !onDisk(name))
                return name;
        }
    }

private:
    QSet<QString> taken_;
    qint64 n_ = 1;
};

} // namespace

QString colConfig::GetNewFileName() const { return FreeFileNames(*this).next(); }

void colConfig::CopyAllFromKonfToKonf(const clsConfig* s, clsConfig* d)
{
    if (!s || !d)
        return;
    for (int r = 1; r <= 5; ++r) {
        d->strMSN(r, s->strMSN(r));
        d->exMSN(r, s->exMSN(r));
        d->strMSNText(r, s->strMSNText(r));
        d->exMSNText(r, s->exMSNText(r));
        d->intMSNMelodA(r, s->intMSNMelodA(r));
        d->exMSNMelodA(r, s->exMSNMelodA(r));
        d->intMSNVol(r, s->intMSNVol(r));
        d->exMSNVol(r, s->exMSNVol(r));
        d->intMSNRufart(r, s->intMSNRufart(r));
        d->exMSNRufart(r, s->exMSNRufart(r));
        d->intMSNAnsage(r, s->intMSNAnsage(r));
        d->exMSNAnsage(r, s->exMSNAnsage(r));
        d->intUSERClir(r, s->intUSERClir(r));
        d->exUSERClir(r, s->exUSERClir(r));
        d->intUSERMSNVol(r, s->intUSERMSNVol(r));
        d->exUSERMSNVol(r, s->exUSERMSNVol(r));
        d->strUSERParkcode(r, s->strUSERParkcode(r));
        d->exUSERParkcode(r, s->exUSERParkcode(r));
        d->intUSERAnklopfen(r, s->intUSERAnklopfen(r));
        d->exUSERAnklopfen(r, s->exUSERAnklopfen(r));
        d->intUSERColp(r, s->intUSERColp(r));
        d->exUSERColp(r, s->exUSERColp(r));
        d->strMSNRufartFile(r, s->strMSNRufartFile(r));
    }
    for (int k = 0; k <= kMaxKey; ++k) {
        d->strZielwahl(k, s->strZielwahl(k));
        d->exZielwahl(k, s->exZielwahl(k));
    }
    d->intUmleitungKeypad(s->intUmleitungKeypad());
    d->exUmleitungKeypad = s->exUmleitungKeypad;
    d->intECTHangup(s->intECTHangup());
    d->exECTHangup = s->exECTHangup;
    d->intAutoKeypad(s->intAutoKeypad());
    d->exAutoKeypad = s->exAutoKeypad;
    d->intContrast(s->intContrast());
    d->exContrast = s->exContrast;
    d->strWaehrung(s->strWaehrung());
    d->exWaehrung = s->exWaehrung;
    d->intSprache(s->intSprache());
    d->exSprache = s->exSprache;
    d->strAmtskennziffer(s->strAmtskennziffer());
    d->exAmtskennziffer = s->exAmtskennziffer;
    d->intUseAmtskennzifferIn(s->intUseAmtskennzifferIn());
    d->exUseAmtskennzifferIn = s->exUseAmtskennzifferIn;
    d->strParkkennziffer(s->strParkkennziffer());
    d->exParkkennziffer = s->exParkkennziffer;
    d->intGebühreneinheit(s->intGebühreneinheit());
    d->exGebühreneinheit = s->exGebühreneinheit;
    d->intCOLP(s->intCOLP());
    d->exCOLP = s->exCOLP;
    d->intAnklopfen(s->intAnklopfen());
    d->exAnklopfen = s->exAnklopfen;
    d->intSCDIV(s->intSCDIV());
    d->exSCDIV = s->exSCDIV;
    d->intHeadset(s->intHeadset());
    d->exHeadset = s->exHeadset;
    d->intECT(s->intECT());
    d->exECT = s->exECT;
    d->intMail(s->intMail());
    d->exMail = s->exMail;
    d->intCLIR(s->intCLIR());
    d->exCLIR = s->exCLIR;
    d->intBeep(s->intBeep());
    d->exBeep = s->exBeep;
    d->strPIN(s->strPIN());
    d->exPIN = s->exPIN;
    d->intABOn(s->intABOn());
    d->exABOn = s->exABOn;
    d->intABRufanzahl(s->intABRufanzahl());
    d->exABRufanzahl = s->exABRufanzahl;
    d->intABAufnahmezeit(s->intABAufnahmezeit());
    d->exABAufnahmezeit = s->exABAufnahmezeit;
    d->intMithören(s->intMithören());
    d->exMithören = s->exMithören;
    d->intSparfunktion(s->intSparfunktion());
    d->exSparfunktion = s->exSparfunktion;
    d->intABSup(s->intABSup());
    d->exABSup = s->exABSup;
}

void colConfig::CopyExFromKonfToKonf(const clsConfig* s, clsConfig* d)
{
    if (!s || !d)
        return;
    for (int r = 1; r <= 5; ++r) {
        d->exMSN(r, s->exMSN(r));
        d->exMSNText(r, s->exMSNText(r));
        d->exMSNMelodA(r, s->exMSNMelodA(r));
        d->exMSNVol(r, s->exMSNVol(r));
        d->exMSNRufart(r, s->exMSNRufart(r));
        d->exMSNAnsage(r, s->exMSNAnsage(r));
        d->exUSERClir(r, s->exUSERClir(r));
        d->exUSERMSNVol(r, s->exUSERMSNVol(r));
        d->exUSERParkcode(r, s->exUSERParkcode(r));
        d->exUSERAnklopfen(r, s->exUSERAnklopfen(r));
        d->exUSERColp(r, s->exUSERColp(r));
    }
    for (int k = 1; k <= kMaxKey; ++k)
        d->exZielwahl(k, s->exZielwahl(k));
    // Every scalar but the contrast, which keeps the destination's flag.
    d->exUmleitungKeypad = s->exUmleitungKeypad;
    d->exECTHangup = s->exECTHangup;
    d->exAutoKeypad = s->exAutoKeypad;
    d->exWaehrung = s->exWaehrung;
    d->exSprache = s->exSprache;
    d->exAmtskennziffer = s->exAmtskennziffer;
    d->exUseAmtskennzifferIn = s->exUseAmtskennzifferIn;
    d->exParkkennziffer = s->exParkkennziffer;
    d->exGebühreneinheit = s->exGebühreneinheit;
    d->exCOLP = s->exCOLP;
    d->exAnklopfen = s->exAnklopfen;
    d->exSCDIV = s->exSCDIV;
    d->exHeadset = s->exHeadset;
    d->exECT = s->exECT;
    d->exMail = s->exMail;
    d->exCLIR = s->exCLIR;
    d->exBeep = s->exBeep;
    d->exPIN = s->exPIN;
    d->exABOn = s->exABOn;
    d->exABRufanzahl = s->exABRufanzahl;
    d->exABAufnahmezeit = s->exABAufnahmezeit;
    d->exMithören = s->exMithören;
    d->exSparfunktion = s->exSparfunktion;
    d->exABSup = s->exABSup;
}

void colConfig::CopyMSNfromKonfToKonf(const clsConfig* s, clsConfig* d, int sr, int dr)
{
    if (!s || !d)
        return;
    d->strMSN(dr, s->strMSN(sr));
    d->strMSNText(dr, s->strMSNText(sr));
    d->intMSNMelodA(dr, s->intMSNMelodA(sr));
    d->intMSNVol(dr, s->intMSNVol(sr));
    d->intMSNRufart(dr, s->intMSNRufart(sr));
    d->intMSNAnsage(dr, s->intMSNAnsage(sr));
    d->strMSNRufartFile(dr, s->strMSNRufartFile(sr));
    d->exMSN(dr, s->exMSN(sr));
    d->exMSNText(dr, s->exMSNText(sr));
    d->exMSNMelodA(dr, s->exMSNMelodA(sr));
    d->exMSNVol(dr, s->exMSNVol(sr));
    d->exMSNRufart(dr, s->exMSNRufart(sr));
    d->exMSNAnsage(dr, s->exMSNAnsage(sr));
}

void colConfig::CopyZielfromKonfToKonf(const clsConfig* s, clsConfig* d, int sk, int dk)
{
    if (!s || !d)
        return;
    d->strZielwahl(dk, s->strZielwahl(sk));
    d->exZielwahl(dk, s->exZielwahl(sk));
}

QString colConfig::trlMSNName(QString& strMSN, bool AllowWildCard) const
{
    if (items_.empty())
        return msnName(nullptr, strMSN, AllowWildCard);
    return msnName(viewOf(*items_.front()).get(), strMSN, AllowWildCard);
}

} // namespace mirla::config

// --- Start-up and shutdown --------------------------------------------------

namespace Konfiguration {

using mirla::config::colConfig;
namespace deps = mirla::config::deps;

namespace {
const QString kSection = QStringLiteral("Konfig");

// The list of stored configurations (name, file) as this copy last read or
// wrote it in [Konfig]: what it changed since is what it writes.
mirla::merge::List gListBase;

QString errorText(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromLocal8Bit(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template <typename F> void step(F&& f)
{
    try {
        f();
    } catch (...) {
        deps::writeLog(QStringLiteral("Konfiguration Konfig_create Error:") + errorText(std::current_exception()));
    }
}
} // namespace

void Konfig_create()
{
    deps::writeLog(QStringLiteral("Konfiguration Konfig_create Begin"));
    gListBase.clear();
    step([] { Configs = std::make_unique<colConfig>(); });
    step([] {
        if (!Configs)
            return;
        clsConfig* c = Configs->Add(deps::langString(5200), QStringLiteral("KonfMirla"));
        c->SetDefaultCAPI();
        c->Load();
    });
    // One reading of the settings file for the whole list (nothing writes it
    // meanwhile), so a long list starts in time proportional to its length.
    const mirla::ini::Snapshot ini(deps::settingsFile());
    auto readText = [&ini](const QString& key, const QString& def) {
        return basCommon::CutIniText(ini.readString(kSection, key, basCommon::CutIniText(def)));
    };
    int anzahl = 0;
    step([&] { anzahl = static_cast<std::int16_t>(ini.readInt(kSection, QStringLiteral("Anzahl"), 0)); });
    if (Configs && anzahl > 0) {
        // The free file name each configuration without a "KonfigName" key
        // gets: what GetNewFileName answers at that point.
        std::unique_ptr<mirla::config::FreeFileNames> freeNames;
        step([&] { freeNames = std::make_unique<mirla::config::FreeFileNames>(*Configs); });
        for (int i = 2; i <= anzahl && freeNames; ++i) {
            step([&] {
                const QString n = QString::number(i);
                const QString name = readText(QStringLiteral("Konfig") + n, QStringLiteral("Konfig") + n);
                const QString nameKey = QStringLiteral("KonfigName") + n;
                const bool named = ini.hasKey(kSection, nameKey);
                const QString file = named ? readText(nameKey, QString()) : freeNames->next();
                clsConfig* c = Configs->Add(name, file);
                // The base is the list as the file holds it (a name the
                // load cut is written as it runs). A file name given here
                // is one the list does not hold yet:
                // the next save of the list writes it.
                gListBase << mirla::merge::Entry{ini.readString(kSection, QStringLiteral("Konfig") + n, name),
                                                 named ? ini.readString(kSection, nameKey) : QString()};
                freeNames->add(c->FileName());
                c->Load();
            });
        }
    } else if (Configs) {
        step([] {
            // A first start's configuration is "Konfig1.txt". When that file
            // is there already, an earlier first start made it and could not
            // store the list (a settings file that could not be written): it
            // is taken as that list would have named it, and no other is
            // made beside it at every start.
            const QString first = QStringLiteral("Konfig1.txt");
            if (deps::settingsFileLoaded() && mirla::config::onDisk(first)) {
                Configs->Add(deps::langString(5201), first)->Load();
                return;
            }
            clsConfig* c = Configs->Add(deps::langString(5201), Configs->GetNewFileName());
            // Not written while the settings file is unusable: its list
            // could not name the file, which would stay behind unused.
            if (!deps::settingsFileLoaded())
                return;
            if (!c->Save())
                deps::writeLog(QStringLiteral("Konfiguration Konfig_create Error:cannot write ") + c->FileName());
        });
    }
    // A configuration whose file could not be read runs on defaults (for
    // the first one: every number answered by nobody); the user is told which
    // files, as for the settings file, and whether the telephone's own
    // configuration is among them.
    step([] {
        if (!Configs)
            return;
        QStringList unread;
        for (int i = 1; i <= Configs->Count(); ++i)
            if (Configs->Item(i)->FileUnread())
                unread << QDir::toNativeSeparators(deps::programFolder() + Configs->Item(i)->FileName());
        const bool telephoneCut = Configs->Count() >= 1 && Configs->Item(1)->FileUnread();
        if (!unread.isEmpty())
            mirla::prompt().message(deps::langString(telephoneCut ? 1330 : 1331) + QStringLiteral("\r\n") +
                                        unread.join(QStringLiteral("\r\n")),
                                    mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation);
    });
    // The configurations are whole now: the calls answer as they say.
    step([] { mirla::config::PublishConfig1(); });
    deps::writeLog(QStringLiteral("Konfiguration Konfig_create End"));
}

namespace {

mirla::merge::List listOf(const colConfig& set)
{
    mirla::merge::List list;
    for (int i = 2; i <= set.Count(); ++i)
        list << mirla::merge::Entry{set.Item(i)->Name, set.Item(i)->FileName()};
    return list;
}

// The list as the settings file holds it now, as stored (a configuration
// without a file name key with an empty one).
mirla::merge::List listOnDisk(const mirla::ini::Snapshot& ini)
{
    mirla::merge::List list;
    const int anzahl = static_cast<std::int16_t>(ini.readInt(kSection, QStringLiteral("Anzahl"), 0));
    for (int i = 2; i <= anzahl; ++i) {
        const QString n = QString::number(i);
        list << mirla::merge::Entry{
            ini.readString(kSection, QStringLiteral("Konfig") + n, QStringLiteral("Konfig") + n),
            ini.readString(kSection, QStringLiteral("KonfigName") + n, QString())};
    }
    return list;
}

// Whether the file of the configuration is missing from the program folder.
bool fileMissing(const clsConfig& c)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(deps::programFolder() + c.FileName()).constData(), &st) != 0;
}

// Writes the configurations and their list as the end does, each file in one
// rewrite, and each with only what this copy changed since it last read or
// wrote it: another copy of the program in the same folder may have written
// other configurations, keys or list entries meanwhile, and keeps them. A
// configuration that holds what its file has is not written again (at the
// end unless its file is missing: a first start's files); a file that could not be read
// at start is not tried while its configuration holds what it ran on since
// (the defaults): it is never written over, and nothing failed that the user
// did. The list is written only when this copy changed it: into the list the
// file holds now. The files that could not be written.
QStringList saveSet(const char* who, bool atEnd)
{
    QStringList failed;
    const QString ini = deps::settingsFile();
    auto fail = [&](const QString& file, const QString& what) {
        if (!failed.contains(file))
            failed << file;
        const QString line = QStringLiteral("Konfiguration ") + QLatin1String(who) + QStringLiteral(" Error:") + what;
        deps::writeLog(line);
        // At the end nobody is left to tell: what the next start will not
        // run (a switch of configuration 1 the disk refused) is named on
        // standard error as well, as the other writes of the end are.
        if (atEnd)
            std::fprintf(stderr, "Mirla: %s\n", line.toLocal8Bit().constData());
    };
    auto save = [&](clsConfig* c) {
        if (c->SavedAsIs() && (c->FileUnread() || !atEnd || !fileMissing(*c))) {
            if (c->FileUnread())
                deps::writeLog(QStringLiteral("Konfiguration ") + QLatin1String(who) + QStringLiteral(": ") +
                               c->FileName() + QStringLiteral(" could not be read and is kept as it is"));
            return;
        }
        const QString file = deps::programFolder() + c->FileName();
        try {
            if (!c->Save())
                fail(file, QStringLiteral("cannot write ") + c->FileName());
        } catch (...) {
            fail(file, errorText(std::current_exception()));
        }
    };
    for (int i = 1; i <= Configs->Count(); ++i)
        save(Configs->Item(i));
    const mirla::merge::List mine = listOf(*Configs);
    if (mine == gListBase)
        return failed;
    // The list goes into the settings file in one rewrite, however long.
    mirla::merge::List merged;
    {
        const mirla::ini::Snapshot now(ini);
        // A file without a list (none to keep) gets this copy's.
        merged = now.hasKey(kSection, QStringLiteral("Anzahl")) ? mirla::merge::Merged(gListBase, mine, listOnDisk(now))
                                                                : mine;
    }
    mirla::ini::Editor editor(ini);
    editor.writeString(kSection, QStringLiteral("Anzahl"), QString::number(merged.size() + 1));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QString n = QString::number(i + 2);
        editor.writeText(kSection, QStringLiteral("Konfig") + n, merged[i].value(0));
        // A configuration whose file name the list never held gets one when
        // it is loaded, as before.
        if (merged[i].value(1).isEmpty())
            editor.deleteKey(kSection, QStringLiteral("KonfigName") + n);
        else
            editor.writeText(kSection, QStringLiteral("KonfigName") + n, merged[i].value(1));
    }
    if (editor.commit())
        gListBase = mine;
    else
        fail(ini, QStringLiteral("cannot write ") + ini);
    return failed;
}

} // namespace

int PositionInList(int position)
{
    if (!Configs || position < 1 || position > Configs->Count() || !deps::settingsFileLoaded())
        return position;
    if (position == 1)
        return 1;
    const QString file = Configs->Item(position)->FileName();
    const mirla::ini::Snapshot now(deps::settingsFile());
    const mirla::merge::List list = listOnDisk(now);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (basCommon::CutIniText(list[i].value(1)) == file)
            return static_cast<int>(i + 2);
    return position;
}

QStringList Konfig_save()
{
    // Every store of the configurations comes here once it is whole: from
    // now on the calls answer as it says, whatever the disk does.
    mirla::config::PublishConfig1();
    if (!Configs)
        return {};
    if (!deps::settingsFileLoaded()) {
        // As at the end: the list was not read, so nothing is written; the
        // user is told that the change is not stored.
        deps::writeLog(QStringLiteral("Konfiguration Konfig_save: settings file was not read at start; nothing "
                                      "written"));
        return {deps::settingsFile()};
    }
    return saveSet("Konfig_save", false);
}

bool Konfig_destroy()
{
    if (!Configs)
        return true;
    if (!deps::settingsFileLoaded()) {
        // The list was not read, so the set may not be what the user keeps:
        // writing it (and the files it names) could cost stored
        // configurations. Everything stays on disk as it is.
        deps::writeLog(
            QStringLiteral("Konfiguration Konfig_destroy: settings file was not read at start; nothing written"));
        Configs.reset();
        mirla::config::PublishConfig1();
        return true;
    }
    const bool allOk = saveSet("Konfig_destroy", true).isEmpty();
    Configs.reset();
    mirla::config::PublishConfig1();
    gListBase.clear();
    return allOk;
}

} // namespace Konfiguration
