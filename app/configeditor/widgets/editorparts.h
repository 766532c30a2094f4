// Small pieces of the editors' pages: named controls, number boxes with their
// up/down buttons, and moving the page values of konfiglogic.h between
// controls and plain values.
//
// Thread: user-interface thread.
#pragma once

#include "config/widgets/dialogparts.h"
#include "config/widgets/treelistview.h"
#include "configeditor/konfiglogic.h"

#include <common/language.h>
#include <common/log.h>

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <exception>

namespace mirla::configeditor::parts {

// The control's own enabled state, whatever its page's (a parked page is
// disabled as a whole).
inline bool ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

using mirla::config::dialogparts::named;

// A number box as wide as the given number of digits; maxLength 0 leaves
// the length open.
inline QLineEdit* numberBox(QWidget* page, const char* name, int chars, int maxLength = 0)
{
    auto* box = named<QLineEdit>(page, name);
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 16);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    return box;
}

// A grid page: rows of (label or nothing, control, extra).
inline QGridLayout* grid(QWidget* page)
{
    auto* g = new QGridLayout(page);
    g->setContentsMargins(8, 8, 8, 8);
    g->setHorizontalSpacing(8);
    g->setColumnStretch(3, 1);
    return g;
}

// The telephone's display languages.
inline void fillSprache(QComboBox* box)
{
    box->clear();
    for (int id = 5210; id <= 5213; ++id)
        box->addItem(modLanguage::GetLangString(id));
}

// Runs one step of setting texts; a step that fails leaves the others to run.
template <typename F> void quietStep(F&& f)
{
    try {
        f();
    } catch (...) { }
}

// Runs one step of filling the pages; a step that fails is logged and the
// others still run.
template <typename F> void loggedFillStep(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("frmKonfig Me_SetKonfig Error:") + QString::fromUtf8(e.what()));
    }
}

// The row a command on the list acts on: the current row when it is
// selected, else the first selected one; nullptr when none is selected.
inline QTreeWidgetItem* selectedRow(const QTreeWidget* list)
{
    QTreeWidgetItem* row = list->currentItem();
    if (row && row->isSelected())
        return row;
    const auto sel = list->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

// Opens the entry dialog for the list's selected row of the configuration;
// nothing when no row is selected.
template <typename Dialog> void editSelectedRow(QWidget* owner, clsConfig* config, const QTreeWidget* list)
{
    QTreeWidgetItem* row = selectedRow(list);
    if (!row)
        return;
    auto* d = Dialog::Instance(owner);
    d->Set_Values(config, mirla::config::listItemOf(row));
    d->show();
    d->raise();
    d->activateWindow();
}

// The up and down buttons beside a number box: each press steps the box's
// number by one within lower..upper and gives the box the focus.
class SpinButtons : public QWidget {
public:
    SpinButtons(QWidget* parent, const char* name, QLineEdit* box, int lower, int upper) : QWidget(parent)
    {
        setObjectName(QString::fromUtf8(name));
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        up = new QToolButton(this);
        up->setObjectName(QStringLiteral("up"));
        up->setArrowType(Qt::UpArrow);
        down = new QToolButton(this);
        down->setObjectName(QStringLiteral("down"));
        down->setArrowType(Qt::DownArrow);
        l->addWidget(up);
        l->addWidget(down);
        auto step = [box, lower, upper](bool raise) {
            if (auto text = spinStep(box->text(), raise, lower, upper))
                box->setText(*text);
            box->setFocus();
        };
        connect(up, &QToolButton::clicked, this, [step] { step(true); });
        connect(down, &QToolButton::clicked, this, [step] { step(false); });
    }
    QToolButton* up;
    QToolButton* down;
};

inline void put(QCheckBox* box, const Check& c)
{
    box->setEnabled(c.enabled);
    box->setVisible(c.visible);
    box->setChecked(c.checked);
}
inline Check take(const QCheckBox* box) { return {ownEnabled(box), !box->isHidden(), box->isChecked()}; }

inline void put(QLineEdit* box, const Text& t)
{
    box->setEnabled(t.enabled);
    box->setText(t.text);
}
inline Text take(const QLineEdit* box) { return {ownEnabled(box), box->text()}; }

// A list that cannot show the stored value shows no entry and keeps the value
// until the user chooses one.
inline void put(QComboBox* box, const Choice& c)
{
    box->setEnabled(c.enabled);
    box->setProperty("held", c.held);
    if (c.held)
        box->setCurrentIndex(-1);
    else
        box->setCurrentIndex(c.position);
}
inline Choice take(const QComboBox* box)
{
    return {ownEnabled(box), box->currentIndex(), box->property("held").toBool()};
}
// The user's choice ends the holding.
inline void releaseOnChoice(QComboBox* box)
{
    QObject::connect(box, &QComboBox::activated, box, [box] { box->setProperty("held", false); });
}

inline void put(QAbstractSlider* s, const Choice& c)
{
    s->setEnabled(c.enabled);
    s->setProperty("held", c.held);
    if (!c.held)
        s->setValue(c.position);
}
inline Choice take(const QAbstractSlider* s) { return {ownEnabled(s), s->value(), s->property("held").toBool()}; }
inline void releaseOnChoice(QAbstractSlider* s)
{
    QObject::connect(s, &QAbstractSlider::actionTriggered, s, [s] { s->setProperty("held", false); });
}

} // namespace mirla::configeditor::parts
