// The configuration file: sections "MSN", "Ziel" and "Sonst", written and read
// key by key through the private-profile module, in one fixed key order.
#include "clsconfig.h"

#include "deps.h"
#include "pinprotect.h"

#include <common/inifile.h>

#include <QFile>
#include <QSet>

#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirla::config {

namespace {

enum class Kind { Text, Number, Flag };

struct RowKey {
    const char* name;
    Kind kind;
    std::variant<Text Row::*, Integer Row::*> member;
    const char* textDefault = "";
    int numDefault = 0;
};

// The 28 keys of one row, in file order.
const RowKey kRowKeys[] = {
    {"strMSN", Kind::Text, &Row::strMSN},
    {"exMSN", Kind::Flag, &Row::exMSN},
    {"strMSNText", Kind::Text, &Row::strMSNText},
    {"exMSNText", Kind::Flag, &Row::exMSNText},
    {"intMSNMelodA", Kind::Number, &Row::intMSNMelodA},
    {"exMSNMelodA", Kind::Flag, &Row::exMSNMelodA},
    {"intMSNVol", Kind::Number, &Row::intMSNVol},
    {"exMSNVol", Kind::Flag, &Row::exMSNVol},
    {"intMSNRufart", Kind::Number, &Row::intMSNRufart},
    {"exMSNRufart", Kind::Flag, &Row::exMSNRufart},
    {"intMSNAnsage", Kind::Number, &Row::intMSNAnsage},
    {"exMSNAnsage", Kind::Flag, &Row::exMSNAnsage},
    {"intUSERClir", Kind::Number, &Row::intUSERClir},
    {"exUSERClir", Kind::Flag, &Row::exUSERClir},
    {"intUSERMSNVol", Kind::Number, &Row::intUSERMSNVol},
    {"exUSERMSNVol", Kind::Flag, &Row::exUSERMSNVol},
    {"strUSERParkcode", Kind::Text, &Row::strUSERParkcode},
    {"exUSERParkcode", Kind::Flag, &Row::exUSERParkcode},
    {"intUSERAnklopfen", Kind::Number, &Row::intUSERAnklopfen},
    {"exUSERAnklopfen", Kind::Flag, &Row::exUSERAnklopfen},
    {"intUSERColp", Kind::Number, &Row::intUSERColp},
    {"exUSERColp", Kind::Flag, &Row::exUSERColp},
    {"strMSNRufartFile", Kind::Text, &Row::strMSNRufartFile, "ring.wav"},
    {"intCAPIABOn", Kind::Number, &Row::intCAPIABOn},
    {"intCAPIABRufanzahl", Kind::Number, &Row::intCAPIABRufanzahl, "", 5},
    {"intCAPIABAufnahmezeit", Kind::Number, &Row::intCAPIABAufnahmezeit, "", 100},
    {"intCAPIABMithören", Kind::Number, &Row::intCAPIABMithören},
    {"strCAPIABFile", Kind::Text, &Row::strCAPIABFile},
};

const QString kSecMSN = QStringLiteral("MSN");
const QString kSecZiel = QStringLiteral("Ziel");
const QString kSecSonst = QStringLiteral("Sonst");

Integer low16(std::int32_t v) { return static_cast<Integer>(static_cast<std::uint16_t>(v)); }

// What the program's text read returns: at most 254 characters, cut at a NUL.
QString cut254(const QString& v)
{
    const qsizetype nul = v.indexOf(QChar(0));
    return (nul >= 0 ? v.left(nul) : v).left(254);
}

QString readText(const mirla::ini::Snapshot& file, const QString& sec, const QString& key, const QString& def)
{
    return cut254(file.readString(sec, key, cut254(def)));
}

// Whether the regular file is empty or its last byte ends no line.
bool cutShort(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    char last = '\n';
    const bool cut = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size == 0 || (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n'));
    ::close(fd);
    return cut;
}

} // namespace

// The file code; a friend of clsConfig.
struct ConfigFile {
    struct Scalar {
        const char* value;
        const char* exists;
        Integer clsConfig::*number;
        Text clsConfig::*text;
        Integer clsConfig::*ex;
        bool isPin = false;
    };

    static const std::vector<Scalar>& scalars()
    {
        using C = clsConfig;
        static const std::vector<Scalar> list = {
            {"intUmleitungKeypad", "exUmleitungKeypad", &C::intUmleitungKeypad_, nullptr, &C::exUmleitungKeypad},
            {"intECTHangup", "exECTHangup", &C::intECTHangup_, nullptr, &C::exECTHangup},
            {"intAutoKeypad", "exAutoKeypad", &C::intAutoKeypad_, nullptr, &C::exAutoKeypad},
            {"intContrast", "exContrast", &C::intContrast_, nullptr, &C::exContrast},
            {"strWaehrung", "exWaehrung", nullptr, &C::strWaehrung_, &C::exWaehrung},
            {"intSprache", "exSprache", &C::intSprache_, nullptr, &C::exSprache},
            {"strAmtskennziffer", "exAmtskennziffer", nullptr, &C::strAmtskennziffer_, &C::exAmtskennziffer},
            {"intUseAmtskennzifferIn", "exUseAmtskennzifferIn", &C::intUseAmtskennzifferIn_, nullptr,
             &C::exUseAmtskennzifferIn},
            {"strParkkennziffer", "exParkkennziffer", nullptr, &C::strParkkennziffer_, &C::exParkkennziffer},
            {"intGebühreneinheit", "exGebühreneinheit", &C::intGebühreneinheit_, nullptr, &C::exGebühreneinheit},
            {"intCOLP", "exCOLP", &C::intCOLP_, nullptr, &C::exCOLP},
            {"intAnklopfen", "exAnklopfen", &C::intAnklopfen_, nullptr, &C::exAnklopfen},
            {"intSCDIV", "exSCDIV", &C::intSCDIV_, nullptr, &C::exSCDIV},
            {"intHeadset", "exHeadset", &C::intHeadset_, nullptr, &C::exHeadset},
            {"intECT", "exECT", &C::intECT_, nullptr, &C::exECT},
            {"intMail", "exMail", &C::intMail_, nullptr, &C::exMail},
            {"intCLIR", "exCLIR", &C::intCLIR_, nullptr, &C::exCLIR},
            {"intBeep", "exBeep", &C::intBeep_, nullptr, &C::exBeep},
            {"strPIN", "exPIN", nullptr, &C::strPIN_, &C::exPIN, true},
            {"intABOn", "exABOn", &C::intABOn_, nullptr, &C::exABOn},
            {"intABRufanzahl", "exABRufanzahl", &C::intABRufanzahl_, nullptr, &C::exABRufanzahl},
            {"intABAufnahmezeit", "exABAufnahmezeit", &C::intABAufnahmezeit_, nullptr, &C::exABAufnahmezeit},
            {"intMithören", "exMithören", &C::intMithören_, nullptr, &C::exMithören},
            {"intSparfunktion", "exSparfunktion", &C::intSparfunktion_, nullptr, &C::exSparfunktion},
            {"intABSup", "exABSup", &C::intABSup_, nullptr, &C::exABSup},
        };
        return list;
    }

    // Writes or (for an unassigned text) removes one key. The text reads back
    // exactly, also with blanks at an end or quoted itself (writeText).
    static bool putText(mirla::ini::Editor& ed, const QString& sec, const QString& key, const Text& t)
    {
        if (!t.assigned) {
            ed.deleteKey(sec, key);
            return true;
        }
        return ed.writeText(sec, key, t.value);
    }

    // An empty PIN is stored empty and needs no key. A PIN that cannot be
    // sealed (the key file is not usable) keeps the value the file holds,
    // so one bad key file costs neither the PIN stored before nor the rest
    // of the configuration. Neither the PIN nor the key goes to the log.
    static bool putPin(mirla::ini::Editor& ed, const QString& sec, const QString& key, const Text& t,
                       const QString& fileName)
    {
        if (!t.assigned) {
            ed.deleteKey(sec, key);
            return true;
        }
        if (t.keepStored)
            return true;
        if (t.value.isEmpty())
            return ed.writeString(sec, key, QString());
        const auto sealed = pin::protect(t.value);
        if (!sealed) {
            deps::writeLog(QStringLiteral("Konfiguration: ") + key + QStringLiteral(" in ") + fileName +
                           QStringLiteral(" not saved, the stored value is kept; PIN key file not usable: ") +
                           pin::keyFilePath());
            return true;
        }
        return ed.writeString(sec, key, *sealed);
    }

    // The file as Save writes it.
    struct FileSink {
        mirla::ini::Editor& ed;
        const QString& fileName;
        bool text(const QString& sec, const QString& key, const Text& t, const QString&)
        {
            return putText(ed, sec, key, t);
        }
        bool number(const QString& sec, const QString& key, Integer v)
        {
            return ed.writeString(sec, key, QString::number(v));
        }
        bool pin(const QString& sec, const QString& key, const Text& t) { return putPin(ed, sec, key, t, fileName); }
    };

    // What the file would give back when loaded, one line per key: two
    // configurations that print alike load alike. An unassigned text prints
    // as the default Load gives for it; a PIN prints plain (sealing it makes
    // a new text each time) and stays in memory.
    static QString textValue(const Text& t, const QString& def) { return t.assigned ? t.value : def; }
    static QString pinValue(const Text& t) { return t.keepStored ? QStringLiteral("\x1f(stored)") : t.value; }
    static QByteArray lineOf(const QString& sec, const QString& key, const QString& value)
    {
        return (sec + QLatin1Char('/') + key + QLatin1Char('=') + value).toUtf8();
    }

    struct PrintSink {
        QByteArray out;
        void line(const QString& sec, const QString& key, const QString& value)
        {
            out += lineOf(sec, key, value) + '\n';
        }
        bool text(const QString& sec, const QString& key, const Text& t, const QString& def)
        {
            line(sec, key, textValue(t, def));
            return true;
        }
        bool number(const QString& sec, const QString& key, Integer v)
        {
            line(sec, key, QString::number(v));
            return true;
        }
        bool pin(const QString& sec, const QString& key, const Text& t)
        {
            line(sec, key, pinValue(t));
            return true;
        }
    };

    // Only the keys whose value differs from `base` (a print) go on to the
    // file: another copy of the program in the same folder may have written
    // the others since this one last read or wrote the file.
    struct ChangedSink {
        FileSink& file;
        QSet<QByteArray> base;
        ChangedSink(FileSink& f, const QByteArray& printed) : file(f)
        {
            for (const QByteArray& l : printed.split('\n'))
                base.insert(l);
        }
        bool same(const QString& sec, const QString& key, const QString& value) const
        {
            return base.contains(lineOf(sec, key, value));
        }
        bool text(const QString& sec, const QString& key, const Text& t, const QString& def)
        {
            return same(sec, key, textValue(t, def)) || file.text(sec, key, t, def);
        }
        bool number(const QString& sec, const QString& key, Integer v)
        {
            return same(sec, key, QString::number(v)) || file.number(sec, key, v);
        }
        bool pin(const QString& sec, const QString& key, const Text& t)
        {
            return same(sec, key, pinValue(t)) || file.pin(sec, key, t);
        }
    };

    // The print of what the file holds as read: each key the file has with
    // its text there, each one it lacks as the record took it (its
    // default). A load that changed a value (defaults applied, a number cut
    // to 16 bits, a flag read as -1, a text cut) differs from this base, so
    // the next save writes what the configuration runs on. A PIN the file
    // holds in plain digits never matches: the next save seals it.
    struct FileBaseSink {
        PrintSink print;
        const mirla::ini::Snapshot& file;
        bool raw(const QString& sec, const QString& key, const QString& loaded)
        {
            print.line(sec, key, file.hasKey(sec, key) ? file.readString(sec, key) : loaded);
            return true;
        }
        bool text(const QString& sec, const QString& key, const Text& t, const QString& def)
        {
            return raw(sec, key, textValue(t, def));
        }
        bool number(const QString& sec, const QString& key, Integer v) { return raw(sec, key, QString::number(v)); }
        bool pin(const QString& sec, const QString& key, const Text& t)
        {
            const bool plain =
                !t.keepStored && !t.value.isEmpty() && file.hasKey(sec, key) && file.readString(sec, key) == t.value;
            print.line(sec, key, plain ? QStringLiteral("\x1e(plain)") : pinValue(t));
            return true;
        }
    };

    static Text getPin(const mirla::ini::Snapshot& file, const QString& sec, const QString& key,
                       const QString& fileName)
    {
        Text t;
        t.assigned = true;
        if (!file.hasKey(sec, key)) {
            t.value = QStringLiteral("");
            return t;
        }
        pin::ReadResult how = pin::ReadResult::Plain;
        t.value = pin::unprotect(file.readString(sec, key), &how);
        if (t.value.isNull())
            t.value = QStringLiteral("");
        t.keepStored = how == pin::ReadResult::Damaged;
        if (how == pin::ReadResult::Damaged)
            deps::writeLog(QStringLiteral("Konfiguration: ") + key + QStringLiteral(" in ") + fileName +
                           QStringLiteral(" cannot be read; it is taken as empty"));
        return t;
    }

    // Every key of the file in Save's order, to `out`; false at the first
    // key `out` refused.
    template <typename Sink> static bool put(const clsConfig& c, Sink& out)
    {
        for (int i = 1; i <= kRows; ++i) {
            const Row& r = c.rows_[static_cast<std::size_t>(i - 1)];
            for (const RowKey& k : kRowKeys) {
                const QString key = QString::fromUtf8(k.name) + QString::number(i);
                bool ok = true;
                if (k.kind == Kind::Text)
                    ok = out.text(kSecMSN, key, r.*std::get<Text Row::*>(k.member), QString::fromUtf8(k.textDefault));
                else
                    ok = out.number(kSecMSN, key, r.*std::get<Integer Row::*>(k.member));
                if (!ok)
                    return false;
            }
        }
        if (!out.pin(kSecMSN, QStringLiteral("strCAPIPIN"), c.strCAPIPIN_))
            return false;
        for (int k = 0; k <= kMaxKey; ++k) {
            const Key& z = c.keys_[static_cast<std::size_t>(k)];
            const QString n = QString::number(k);
            if (!out.text(kSecZiel, QStringLiteral("strZielwahl") + n, z.strZielwahl, QString()) ||
                !out.number(kSecZiel, QStringLiteral("exZielwahl") + n, z.exZielwahl))
                return false;
        }
        for (const Scalar& s : scalars()) {
            const QString valueKey = QString::fromUtf8(s.value);
            bool ok = true;
            if (s.number)
                ok = out.number(kSecSonst, valueKey, c.*s.number);
            else if (s.isPin)
                ok = out.pin(kSecSonst, valueKey, c.*s.text);
            else
                ok = out.text(kSecSonst, valueKey, c.*s.text, QString());
            if (!ok || !out.number(kSecSonst, QString::fromUtf8(s.exists), c.*s.ex))
                return false;
        }
        return true;
    }

    static QByteArray print(const clsConfig& c)
    {
        PrintSink p;
        put(c, p);
        return p.out;
    }

    static bool save(const clsConfig& c)
    {
        if (c.fileName_.isEmpty())
            return false;
        // All keys go into the file with one atomic rewrite: a failed save
        // leaves the file as it was.
        mirla::ini::Editor file(deps::programFolder() + c.fileName_);
        FileSink sink{file, c.fileName_};
        // A file as this copy last read or wrote it gets only what changed
        // since; a new one (or one not read yet) every key.
        bool put_ = false;
        if (file.state() == mirla::ini::FileState::Ok && !c.base_.isEmpty()) {
            ChangedSink changed(sink, c.base_);
            put_ = put(c, changed);
        } else {
            put_ = put(c, sink);
        }
        if (!put_ || !file.commit())
            return false;
        c.stored_ = print(c);
        c.base_ = c.stored_;
        c.unread_ = false;
        return true;
    }

    static bool load(clsConfig& c)
    {
        if (c.fileName_.isEmpty())
            return false;
        // One reading of the file for all its keys.
        const mirla::ini::Snapshot file(deps::programFolder() + c.fileName_);
        const auto state = file.state();
        // A file that cannot be read gives nothing, so the configuration runs
        // on the defaults a missing file gives (what the user is told), never
        // on a record left empty: a switch to an empty one would leave the
        // answering machine deaf. The file stays as it is until the user
        // changes what the configuration holds now.
        const bool unread = state == mirla::ini::FileState::Unreadable || state == mirla::ini::FileState::Damaged;
        if (unread)
            deps::writeLog(QStringLiteral("Konfiguration: cannot read ") + c.fileName_);
        // A file cut short (empty, or ending inside a line: every save
        // writes whole lines) runs on what could be read, but counts as not
        // read: it is told and never made the telephone's configuration.
        const bool cut = state == mirla::ini::FileState::Ok && cutShort(deps::programFolder() + c.fileName_);
        if (cut)
            deps::writeLog(QStringLiteral("Konfiguration: ") + c.fileName_ + QStringLiteral(" is cut short"));
        auto number = [&](const QString& sec, const QString& key, int def) {
            return low16(file.readInt(sec, key, def));
        };
        auto flag = [&](const QString& sec, const QString& key) {
            return file.readInt(sec, key, 0) != 0 ? kTrue : kFalse;
        };
        auto text = [&](const QString& sec, const QString& key, const QString& def) {
            Text t;
            t.store(readText(file, sec, key, def));
            return t;
        };
        for (int i = 1; i <= kRows; ++i) {
            Row& r = c.rows_[static_cast<std::size_t>(i - 1)];
            for (const RowKey& k : kRowKeys) {
                const QString key = QString::fromUtf8(k.name) + QString::number(i);
                switch (k.kind) {
                case Kind::Text:
                    r.*std::get<Text Row::*>(k.member) = text(kSecMSN, key, QString::fromUtf8(k.textDefault));
                    break;
                case Kind::Number:
                    r.*std::get<Integer Row::*>(k.member) = number(kSecMSN, key, k.numDefault);
                    break;
                case Kind::Flag:
                    r.*std::get<Integer Row::*>(k.member) = flag(kSecMSN, key);
                    break;
                }
            }
        }
        c.strCAPIPIN_ = getPin(file, kSecMSN, QStringLiteral("strCAPIPIN"), c.fileName_);
        for (int k = 0; k <= kMaxKey; ++k) {
            Key& z = c.keys_[static_cast<std::size_t>(k)];
            const QString n = QString::number(k);
            z.strZielwahl = text(kSecZiel, QStringLiteral("strZielwahl") + n, QString());
            z.exZielwahl = flag(kSecZiel, QStringLiteral("exZielwahl") + n);
        }
        for (const Scalar& s : scalars()) {
            const QString valueKey = QString::fromUtf8(s.value);
            if (s.number)
                c.*s.number = number(kSecSonst, valueKey, 0);
            else if (s.isPin)
                c.*s.text = getPin(file, kSecSonst, valueKey, c.fileName_);
            else
                c.*s.text = text(kSecSonst, valueKey, QString());
            c.*s.ex = flag(kSecSonst, QString::fromUtf8(s.exists));
        }
        QByteArray base;
        if (state == mirla::ini::FileState::Ok) {
            FileBaseSink asRead{{}, file};
            put(c, asRead);
            base = asRead.print.out;
        }
        if (c.rows_[0].exMSN == kFalse)
            c.SetDefaultCAPI();
        c.unread_ = unread || cut;
        // A file that was read gets at the next save whatever the load
        // changed. One that could not be read, or was cut short, is written
        // only once the user changes what the configuration runs on
        // (stored_); a missing one at the end (Konfiguration).
        const bool read = state == mirla::ini::FileState::Ok;
        c.base_ = read ? base : print(c);
        c.stored_ = read && !cut ? c.base_ : print(c);
        return !unread;
    }
};

bool clsConfig::Save() const { return ConfigFile::save(*this); }
bool clsConfig::SavedAsIs() const { return ConfigFile::print(*this) == stored_; }
void clsConfig::MarkSavedAsIs() const { stored_ = ConfigFile::print(*this); }
QByteArray clsConfig::Printed() const { return ConfigFile::print(*this); }
bool clsConfig::Load() { return ConfigFile::load(*this); }

} // namespace mirla::config
