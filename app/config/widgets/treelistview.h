// The list fillers' view over a report-style QTreeWidget: column 0 holds the
// item text (and its small icon), the tag in Qt::UserRole, the sub-items in
// columns 1.. . Rows count from 1.
#pragma once

#include "config/clsconfig.h"

#include <QHash>
#include <QIcon>

class QTreeWidget;
class QTreeWidgetItem;

namespace mirla::config {

class TreeListView : public ListView {
public:
    explicit TreeListView(QTreeWidget* tree, QHash<QString, QIcon> icons = {}) : tree_(tree), icons_(std::move(icons))
    { }
    void clearItems() override;
    void addItem(const ListItem& item) override;
    int itemCount() const override;
    int selectedRow() const override;
    void selectRow(int row) override;

private:
    QTreeWidget* tree_;
    QHash<QString, QIcon> icons_;
};

// A row of such a list as the item dialogs take it (text, tag, sub-items).
ListItem listItemOf(const QTreeWidgetItem* row);

} // namespace mirla::config
