// The phonebook's list interface over a QTreeWidget: one top-level row per
// item, the row text in column 0 and sub-item n in column n. Without an
// image list no icons are set. The adapter does not own the widget.
//
// Thread: user-interface thread.
#pragma once

#include <entrylist.h>

#include <QPointer>
#include <QTreeWidget>

#include <deque>
#include <memory>

namespace mirla::phonelink {

// Indexes are 1-based, as item and setSelectedIndex use them, and 0 means no selection. items_
// follows the tree's rows in the order they were added.
class TreeEntryList final : public EntryListView {
public:
    explicit TreeEntryList(QTreeWidget* tree) : tree_(tree) { }

    bool hasSmallIcons() const override { return false; }
    void clear() override
    {
        // The wrappers are dropped before the tree deletes its rows.
        items_.clear();
        if (tree_)
            tree_->clear();
    }
    EntryListItem* addItem() override
    {
        // If the tree is gone, an item with no row is still stored, so count and indexes stay in
        // step. Its text calls then do nothing.
        auto* row = tree_ ? new QTreeWidgetItem(tree_) : nullptr;
        items_.push_back(std::make_unique<Item>(row));
        return items_.back().get();
    }
    int count() const override { return static_cast<int>(items_.size()); }
    EntryListItem* item(int index) override
    {
        // With three items, item(0) and item(4) give nullptr, and item(3) gives items_[2].
        return index >= 1 && index <= count() ? items_[static_cast<std::size_t>(index - 1)].get() : nullptr;
    }
    int selectedIndex() const override
    {
        if (!tree_ || !tree_->currentItem())
            return 0;
        return tree_->indexOfTopLevelItem(tree_->currentItem()) + 1;
    }
    void setSelectedIndex(int index) override
    {
        if (tree_)
            tree_->setCurrentItem(index >= 1 ? tree_->topLevelItem(index - 1) : nullptr);
    }
    void refresh() override
    {
        if (tree_)
            tree_->viewport()->update();
    }

private:
    class Item final : public EntryListItem {
    public:
        explicit Item(QTreeWidgetItem* row) : row_(row) { }
        void setText(const QString& t) override { setSubItem(0, t); }
        QString text() const override { return subItem(0); }
        void setSubItem(int n, const QString& t) override
        {
            // Only columns 0 to 7 are written. Any other n is ignored, and subItem gives an empty
            // string for it.
            if (row_ && n >= 0 && n <= 7)
                row_->setText(n, t);
        }
        QString subItem(int n) const override { return row_ && n >= 0 && n <= 7 ? row_->text(n) : QString(); }
        // The icon key is only stored, never drawn, matching hasSmallIcons being false.
        void setIcon(const QString& k) override { icon_ = k; }
        QString icon() const override { return icon_; }
        void setTag(double k) override { key_ = k; }
        double tag() const override { return key_; }
        void setMarked(bool on) override
        {
            if (row_)
                row_->setSelected(on);
        }
        bool marked() const override { return row_ && row_->isSelected(); }

    private:
        QTreeWidgetItem* row_;
        QString icon_;
        double key_ = 0;
    };

    QPointer<QTreeWidget> tree_;
    // Each Item lives on the heap, so the pointers addItem returns stay valid as more items are
    // added.
    std::deque<std::unique_ptr<Item>> items_;
};

} // namespace mirla::phonelink
