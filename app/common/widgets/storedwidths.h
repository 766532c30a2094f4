// The stored widths of a list's columns: whose width each one is, and a
// column's width fitted again wherever it is the program's.
//
// Each column keeps its width under a key of its own (twips, decimal text),
// and beside it, under the key and "_Fit", the width the program gave it when
// it was last stored. A stored width equal to that one is the program's: the
// next opening fits the column again to what it has to show in the language,
// locale and layout of that run. A width that differs was set by the user
// (dragged or double-clicked on the header) and is kept. A width stored
// without its companion (by an earlier build) may be a user's: it is widened
// where it cuts what the column shows, never made narrower, and stored as the
// user's where it is wider than the program's.
//
// Thread: user-interface thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTreeView;

namespace mirla::columns {

// One column of the list, by position.
struct Column {
    // The key of its stored width; empty: its width is not stored.
    QString key;
    // The width in twips when none is stored (also read so), and the least
    // one the program gives it.
    int designTwips = 900;
    // The width in pixels the column needs for what it can hold beyond its
    // title and the rows it holds now (a whole number, a date with its
    // seconds); none when it holds nothing known in advance.
    std::function<int()> needs;
};

class StoredWidths : public QObject {
public:
    // Watches the list's header for the user's resizes from now on.
    StoredWidths(QTreeView* list, QString file, QString section);
    // Where the widths are read and written from now on.
    void setPlace(const QString& file, const QString& section);

    // The columns the list shows now (it may show other ones later: a list
    // whose columns change with its content). Their widths are set by load().
    void setColumns(const QList<Column>& columns);
    // Reads each column's stored width and sets it: the user's as stored,
    // the program's fitted to what the column shows now.
    void load();
    // The program's widths fitted again, narrower too (titles changed with
    // the language).
    void fit();
    // The program's widths widened to the rows the list holds now (after a
    // fill): never narrower, so the list does not jump while the user reads.
    void grow();
    // Writes each width that changed since it was read or written, with its
    // companion. False when the file refused one (the caller logs).
    bool save();
    // Whether the column's width is the user's (tests).
    bool usersWidth(int column) const;
    // The width in pixels the program gives the column now.
    int fittedWidth(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct State {
        Column column;
        bool user = false;
        bool known = false; // read or written: the values below are on file
        int storedTwips = 0;
        int fitTwips = 0;
        // An earlier build's width (stored without its companion): the
        // program's width never goes below it; 0: none.
        int floorTwips = 0;
    };
    void setWidth(int column, int pixels);
    void sectionResized(int column);

    QTreeView* list_;
    QString file_;
    QString section_;
    QList<State> states_;
    bool pressed_ = false;
    int settingWidth_ = 0;
};

// The companion key of a stored width (tests and old folders).
QString FitKey(const QString& key);

// The list's stored widths in the file's section, made on first use (a
// window's list keeps them while the window object lives).
StoredWidths* WidthsOf(QTreeView* list, const QString& file, const QString& section);
// Those already made for the list; null before.
StoredWidths* MadeWidthsOf(const QTreeView* list);

} // namespace mirla::columns
