// The ordered set of configurations and the program's one instance Configs.
//
// Position 1 is the telephone's own configuration ("KonfMirla"), positions
// 2.. the stored ones ("Konfig<n>.txt"). Item and Remove throw IndexError for
// a position outside 1..Count. The set owns its configurations.
//
// Thread: user-interface thread. The call engine must not touch the set; it
// reads configuration 1 as last published (configview.h): the set publishes
// it when a configuration is added or removed, Konfig_create once all are
// loaded, and whoever changes configurations once the change is whole.
#pragma once

#include "clsconfig.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace mirla::config {

class colConfig {
public:
    colConfig() = default;
    ~colConfig();
    colConfig(const colConfig&) = delete;
    colConfig& operator=(const colConfig&) = delete;

    // A new configuration (all zero, nothing loaded or saved), appended. sKey
    // is accepted for the callers' sake; positions are the only addresses.
    clsConfig* Add(const QString& Name, const QString& FileName, const QString& sKey = {});
    clsConfig* Item(int position) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Remove(int position);

    // "Konfig<n>.txt" with the smallest n that no configuration uses and no
    // file in the program folder has (a new configuration never overwrites a
    // file on disk). Time linear in Count.
    QString GetNewFileName() const;

    // Copies between two configurations, through the destination's setters;
    // nothing when either is null.
    static void CopyAllFromKonfToKonf(const clsConfig* src, clsConfig* dst);
    static void CopyExFromKonfToKonf(const clsConfig* src, clsConfig* dst);
    static void CopyMSNfromKonfToKonf(const clsConfig* src, clsConfig* dst, int srcRow, int dstRow);
    static void CopyZielfromKonfToKonf(const clsConfig* src, clsConfig* dst, int srcKey, int dstKey);

    // The name to show for an MSN given as a number or a letter A..E; the
    // trimmed text is written back into strMSN.
    QString trlMSNName(QString& strMSN, bool AllowWildCard) const;
    // The same for a caller that does not keep the trimmed text.
    QString trlMSNName(const QString& strMSN, bool AllowWildCard) const
    {
        QString copy = strMSN;
        return trlMSNName(copy, AllowWildCard);
    }

private:
    void republish();
    std::vector<std::unique_ptr<clsConfig>> items_;
};

} // namespace mirla::config

using mirla::config::colConfig;

// The program-wide set: exists between Konfig_create and Konfig_destroy.
extern std::unique_ptr<mirla::config::colConfig> Configs;

namespace Konfiguration {
// Creates Configs: configuration 1 and the stored ones of [Konfig]. Errors of
// a step are logged and the next step runs.
void Konfig_create();
// Saves at once what changed since the last load or save: the files of the
// configurations that do not hold what their file has (only the keys that
// changed), and the list when this copy changed it (merged into the list the
// settings file holds now, so that another copy of the program in the same
// folder keeps its configurations), each file in one rewrite as the end
// writes it. A file that could not be read at start is not tried while its
// configuration still holds the defaults it ran on (and is never written
// over: a change to it is answered as not written). The files that could not
// be written (the settings file while it was not read at start: nothing is
// written then); empty when everything is stored.
QStringList Konfig_save();
// The position that configuration `position` of Configs has in the list the
// settings file holds now (another copy of the program in the same folder
// may have changed it); `position` itself when the list does not name its
// file.
int PositionInList(int position);
// Saves as Konfig_save does (a missing file of a configuration is written
// too), then releases
// Configs; a file that
// could not be read at start is kept as Konfig_save keeps it. A failing
// configuration is logged and the others are still saved; false when any
// save failed. While the settings file could not be read at start nothing is
// written (logged), as the settings save writes nothing then.
bool Konfig_destroy();
} // namespace Konfiguration
