// Configuration 1 as the call engine reads it: one immutable value, taken
// where a change of the configurations is whole (their load, the editor's
// store, a switch of configuration 1, a removal), never setter by setter, so
// a call never meets a half-copied configuration.
//
// Thread: the readers any; the publishers the user-interface thread.
#pragma once

#include "clsconfig.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace mirla::config {

struct ConfigView {
    // What the calls read of one MSN row.
    struct Row {
        QString msn;
        QString msnText;
        QString ringFile;
        Integer abOn = 0;
        Integer abRings = 0;
        Integer abTime = 0;
        Integer abListen = 0;
        QString abFile;
        bool operator==(const Row&) const = default;
    };
    std::array<Row, kRows> rows{};
    // The remote query's PIN as configuration 1 holds it.
    QString pin;
    bool operator==(const ConfigView&) const = default;

    // Row 1..10; an empty row for any other number.
    const Row& row(int nr) const;
    // The row 1..10 that serves the called number, 0 when none.
    Integer match(const QString& number, bool wildCardAllowed) const;
};

// The values of a configuration (user-interface thread).
std::shared_ptr<const ConfigView> viewOf(const clsConfig& c);

// The name to show for an MSN given as a number or a letter A..E, on the
// rows of `first` (null: there is no configuration); the trimmed text is
// written back into msn.
QString msnName(const ConfigView* first, QString& msn, bool allowWildCard);

// Configuration 1 as the calls read it: the published view once the call
// engine runs on a thread of its own; until then (the calls' tests, which
// run everything on one thread) the live configuration 1 of Configs. Null
// when there is none.
std::shared_ptr<const ConfigView> Config1();
// Publishes configuration 1 of Configs and what configuration 1 becomes when
// the time control switches to each configuration it names
// (user-interface thread).
void PublishConfig1();
// From now on Config1 gives the published view (publishing one at once);
// with false, the live configuration again (tests that ran an engine).
void UsePublishedConfig1(bool on = true);
// What configuration 1 becomes when switched to configuration `index`, as
// last published; null when that switch would leave it as it is (a file
// that could not be read) or the index is not one the time control names.
std::shared_ptr<const ConfigView> Config1SwitchedTo(int index);
// The calls answer as `view` says from now on: the time control's switch
// numbered `seq` (numbers rise with each switch decided) is decided on the
// engine, ahead of the full switch on the windows' thread. It holds until
// that switch or a later one has run there (SwitchRan): a publish of
// configuration 1 before that (the switch's own copy, an earlier switch
// that ends late) never undoes it, so what the calls answer with moves only
// forward.
void AnswerWith(std::shared_ptr<const ConfigView> view, std::uint64_t seq);
// The switch numbered seq has run on the windows' thread (switched, failed
// or found nothing to do): configuration 1 as published from now on is what
// it left (user-interface thread).
void SwitchRan(std::uint64_t seq);

} // namespace mirla::config
