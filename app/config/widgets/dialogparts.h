// Pieces the configuration windows share: named child widgets, the one
// instance of a window, the F1/Escape keys and the layout of an entry dialog
// and a configuration kept by a modeless dialog.
//
// Thread: user-interface thread.
#pragma once

#include "config/clsconfig.h"

#include <common/language.h>
#include <common/services.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <type_traits>

namespace mirla::config::dialogparts {

// A child widget with its object name (the tests find controls by it). A
// label shows its text as written: MSN texts and names are data.
template <typename W> W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromUtf8(name));
    if constexpr (std::is_base_of_v<QLabel, W>)
        w->setTextFormat(Qt::PlainText);
    return w;
}

// The one window of type W, created (owned by owner, deleted on close) when it
// does not exist.
template <typename W> W* oneInstance(QWidget* owner)
{
    static QPointer<W> one;
    if (!one) {
        one = new W(owner);
        one->setAttribute(Qt::WA_DeleteOnClose);
    }
    return one;
}

// F1 shows the dialog's help page, Escape cancels; true when the key was one
// of them.
template <typename Cancel> bool helpOrCancelKey(QWidget* dialog, const QKeyEvent* e, int helpContext, Cancel&& cancel)
{
    if (e->key() == Qt::Key_F1) {
        modLanguage::ShowHelpContext(dialog, helpContext);
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return false;
}

// The layout of the entry dialogs: the wrapped description (when there is
// one) above the grid of fields, OK and Cancel at the bottom right, the size
// fixed by the contents.
inline void gridLayout(QWidget* dialog, QLabel* description, QGridLayout* grid, QPushButton* ok, QPushButton* cancel)
{
    auto* outer = new QVBoxLayout(dialog);
    if (description) {
        description->setWordWrap(true);
        outer->addWidget(description);
    }
    outer->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

// A closing entry dialog hands the focus back to the configuration editor
// (when one is open); a failure there never stops the dialog closing.
inline void focusBackToEditor()
{
    try {
        if (auto* editor = mirla::Services().configEditor)
            editor->setFocus();
    } catch (...) { }
}

// A configuration a modeless dialog edits: null once the configuration is
// destroyed (removed from Configs while the dialog is open), so the dialog
// never writes into a configuration that is gone.
class KeptConfig {
public:
    void reset(clsConfig* config = nullptr)
    {
        config_ = config;
        alive_ = config ? config->lifetime() : std::weak_ptr<const void>{};
    }
    clsConfig* get() const { return alive_.expired() ? nullptr : config_; }

private:
    clsConfig* config_ = nullptr;
    std::weak_ptr<const void> alive_;
};

} // namespace mirla::config::dialogparts
