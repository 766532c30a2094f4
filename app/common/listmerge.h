// Lists and keys that several copies of the program in one folder keep in the
// same file (the settings file's lists, the configuration files): a copy
// writes only what it changed since it last read or wrote them, into what the
// file holds now, so that it never drops or reverts what another copy wrote
// meanwhile.
//
// Thread: any (no state).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace mirla::merge {

// One list entry: its fields as the file stores them.
using Entry = QStringList;
using List = QList<Entry>;

enum class NewEntries {
    Last,  // entries this copy added go to the end
    First, // ... to the front, newest first (the last-used numbers)
};

// The list to write: `disk` (what the file holds now) with this copy's
// changes from `base` (what it last read or wrote) to `mine` applied. An
// entry this copy removed is removed from disk (its first equal entry); one
// it changed replaces its old form where that still is, else is added; one
// it added is added unless disk holds it as often as mine does. Entries of
// disk that this copy never had stay where they are.
List Merged(const List& base, const List& mine, const List& disk, NewEntries where = NewEntries::Last);

// The keys of a file as a copy last read or wrote them ("section/key" ->
// value as stored), for writing only what changed.
class Keys {
public:
    void clear() { values_.clear(); }
    void set(const QString& section, const QString& key, const QString& value);
    // Whether the copy has to write the value: it changed since the last
    // read or write, or the file lacks the key (then writing it takes
    // nothing from anybody: a first start fills the file in).
    bool mustWrite(const QString& section, const QString& key, const QString& value, bool fileHasKey) const;
    bool isEmpty() const { return values_.isEmpty(); }

private:
    static QString id(const QString& section, const QString& key);
    QHash<QString, QString> values_;
};

} // namespace mirla::merge
