// Konfig_create with a long list in [Konfig] whose file names are all missing,
// so every configuration takes its name from the free-name search, beside the
// same start with every file name given. The reference is the search that
// compares every candidate "Konfig<n>.txt" with every configuration (time
// growing with the cube of the count), run on the same list of names in
// memory, for counts up to 2000 (beyond that it would take hours).
//
// Usage: konfig_create_bench [configurations ...] (default 1000 2000 32767)
#include "colconfig.h"

#include <common/inifile.h>
#include <common/settings.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The quadratic-per-name search, as a start with all names missing runs it.
double referenceSeconds(int count)
{
    const auto t = Clock::now();
    std::vector<QString> names{QStringLiteral("KonfMirla")};
    for (int i = 2; i <= count; ++i) {
        const int c = static_cast<int>(names.size());
        for (int n = 1; n <= c + 1; ++n) {
            const QString name = QStringLiteral("Konfig") + QString::number(n) + QStringLiteral(".txt");
            bool used = false;
            for (const QString& taken : names)
                if (taken == name) {
                    used = true;
                    break;
                }
            if (!used) {
                names.push_back(name);
                break;
            }
        }
    }
    return secondsSince(t);
}

// Konfig_create on a fresh program folder with "Anzahl" = count; the file
// names are written when withNames is set. Returns seconds, -1 on a wrong
// result.
double createSeconds(int count, bool withNames)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Settings().ProgramFolder = folder;
    Settings().SettingsFile = folder + QStringLiteral("Mirla.ini");
    Settings().SettingsFileLoaded = true;
    {
        mirla::ini::Editor ini(Settings().SettingsFile);
        ini.writeInt(QStringLiteral("Konfig"), QStringLiteral("Anzahl"), count);
        if (withNames)
            for (int i = 2; i <= count; ++i)
                ini.writeString(QStringLiteral("Konfig"), QStringLiteral("KonfigName") + QString::number(i),
                                QStringLiteral("Konfig") + QString::number(i - 1) + QStringLiteral(".txt"));
        ini.commit();
    }
    const auto t = Clock::now();
    Konfiguration::Konfig_create();
    const double s = secondsSince(t);
    const bool right = Configs && Configs->Count() == count &&
        Configs->Item(count)->FileName() == QStringLiteral("Konfig%1.txt").arg(count - 1);
    Configs.reset();
    return right ? s : -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 2000, 32767};
    std::printf("%12s %16s %16s %22s\n", "configs", "names missing s", "names given s", "reference search s");
    for (int count : counts) {
        if (count < 2 || count > 32767)
            continue;
        const double missing = createSeconds(count, false);
        const double given = createSeconds(count, true);
        if (count <= 2000)
            std::printf("%12d %16.3f %16.3f %22.3f\n", count, missing, given, referenceSeconds(count));
        else
            std::printf("%12d %16.3f %16.3f %22s\n", count, missing, given, "(hours)");
    }
    return 0;
}
