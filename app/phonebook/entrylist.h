// The list the phonebook fills: rows of eight texts (the row text and
// sub-items 1..7), an icon key and the entry's key as a double, with a
// current ("selected item") and marked items. The phonebook window adapts it
// to its widget; tests and the telephone link use MemoryEntryList.
//
// Thread: user-interface thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

class EntryListItem {
public:
    virtual ~EntryListItem() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
    // n = 1..7.
    virtual void setSubItem(int n, const QString& text) = 0;
    virtual QString subItem(int n) const = 0;
    // "" = no icon.
    virtual void setIcon(const QString& key) = 0;
    virtual QString icon() const = 0;
    virtual void setTag(double key) = 0;
    virtual double tag() const = 0;
    virtual void setMarked(bool on) = 0;
    virtual bool marked() const = 0;

    // What the entry held when the row was read (clsEintrag::Identity): an
    // action on the row acts on the key's entry only while it still holds
    // that, since the book's file may have been replaced meanwhile.
    void setEntry(QByteArray entry) { entry_ = std::move(entry); }
    const QByteArray& entry() const { return entry_; }
    // The number of the record the row was read from (0: not known): two
    // records of one key are two rows, each acting on its own record.
    void setRecord(std::int32_t record) { record_ = record; }
    std::int32_t record() const { return record_; }

private:
    QByteArray entry_;
    std::int32_t record_ = 0;
};

class EntryListView {
public:
    virtual ~EntryListView() = default;
    // True when the list shows small icons (an image list is attached).
    virtual bool hasSmallIcons() const = 0;
    virtual void clear() = 0;
    // A new empty row at the end; owned by the list.
    virtual EntryListItem* addItem() = 0;
    virtual int count() const = 0;
    // index 1..count; null outside.
    virtual EntryListItem* item(int index) = 0;
    // The current item's index, 0 when there is none.
    virtual int selectedIndex() const = 0;
    virtual void setSelectedIndex(int index) = 0;
    virtual void refresh() = 0;
};

// A plain in-memory list.
class MemoryEntryList final : public EntryListView {
public:
    class Item final : public EntryListItem {
    public:
        void setText(const QString& t) override { texts[0] = t; }
        QString text() const override { return texts[0]; }
        void setSubItem(int n, const QString& t) override
        {
            if (n >= 1 && n <= 7)
                texts[static_cast<std::size_t>(n)] = t;
        }
        QString subItem(int n) const override
        {
            return n >= 1 && n <= 7 ? texts[static_cast<std::size_t>(n)] : QString();
        }
        void setIcon(const QString& k) override { iconKey = k; }
        QString icon() const override { return iconKey; }
        void setTag(double k) override { key = k; }
        double tag() const override { return key; }
        void setMarked(bool on) override { isMarked = on; }
        bool marked() const override { return isMarked; }

        std::array<QString, 8> texts;
        QString iconKey;
        double key = 0;
        bool isMarked = false;
    };

    bool smallIcons = true;
    int refreshes = 0;

    bool hasSmallIcons() const override { return smallIcons; }
    void clear() override
    {
        items_.clear();
        selected_ = 0;
    }
    EntryListItem* addItem() override
    {
        items_.push_back(std::make_unique<Item>());
        return items_.back().get();
    }
    int count() const override { return static_cast<int>(items_.size()); }
    EntryListItem* item(int index) override
    {
        return index >= 1 && index <= count() ? items_[static_cast<std::size_t>(index - 1)].get() : nullptr;
    }
    Item* row(int index) { return static_cast<Item*>(item(index)); }
    int selectedIndex() const override { return selected_; }
    void setSelectedIndex(int index) override { selected_ = index >= 1 && index <= count() ? index : 0; }
    void refresh() override { ++refreshes; }
    // Removes row index (1-based), as the window does after a delete.
    void removeRow(int index)
    {
        if (index < 1 || index > count())
            return;
        items_.erase(items_.begin() + (index - 1));
        if (selected_ > count())
            selected_ = count();
    }

private:
    std::deque<std::unique_ptr<Item>> items_;
    int selected_ = 0;
};
