// The small list the call log fills and the export and printout read: the
// call log window's list and the main window's new-calls list adapt their
// widgets to it; tests and the benchmark use MemoryCallList.
//
// Thread: user-interface thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

namespace mirla::calllog {

struct CallListColumn {
    QString title;
    int widthTwips = 0;
    // The width the column has when none is stored.
    int designTwips = 0;
};

struct CallListRow {
    QString text;         // the row's first column
    std::int32_t tag = 0; // record number in the call log table
    QStringList subItems; // sub-items 1..n at indexes 0..n-1
    QString iconKey;      // small-icon key ("SIN", "NSOUT", "S10" ...)
    bool selected = false;
    double amount = 0;   // the amount column as a number
    double duration = 0; // the duration column in days
    // The call that record held when the row was read (see ezgdb.h): a row
    // acts on its record only while the record still holds that call.
    QByteArray call;

    QString subItem(int n) const { return n >= 1 && n <= subItems.size() ? subItems.at(n - 1) : QString(); }
};

class CallListView {
public:
    virtual ~CallListView() = default;
    // The control's name, as the debug log shows it.
    virtual QString name() const = 0;

    virtual void clearColumns() = 0;
    virtual void addColumn(const CallListColumn& column) = 0;
    virtual int columnCount() const = 0;
    virtual CallListColumn column(int index) const = 0; // 0-based

    virtual void clear() = 0;
    // Inserts at position 1 (the top). The list keeps the row it is given:
    // a fill hands each one over rather than copying it.
    virtual void insertTop(CallListRow row) = 0;
    virtual int rowCount() const = 0;
    virtual CallListRow row(int index) const = 0; // 0-based, top first
    // Makes the row the selected one (the others keep their selection state).
    virtual void select(int index) = 0;
};

// A plain in-memory list.
class MemoryCallList final : public CallListView {
public:
    explicit MemoryCallList(QString name = QStringLiteral("lvListView")) : name_(std::move(name)) { }
    QString name() const override { return name_; }
    void clearColumns() override { columns.clear(); }
    void addColumn(const CallListColumn& c) override { columns.append(c); }
    int columnCount() const override { return static_cast<int>(columns.size()); }
    CallListColumn column(int i) const override { return columns.value(i); }
    void clear() override
    {
        rows.clear();
        selectedIndex = -1;
    }
    void insertTop(CallListRow r) override
    {
        rows.prepend(std::move(r));
        if (selectedIndex >= 0)
            ++selectedIndex;
    }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    CallListRow row(int i) const override { return rows.value(i); }
    void select(int i) override
    {
        if (i < 0 || i >= rows.size())
            return;
        rows[i].selected = true;
        selectedIndex = i;
    }

    QList<CallListColumn> columns;
    QList<CallListRow> rows;
    int selectedIndex = -1;

private:
    QString name_;
};

} // namespace mirla::calllog
