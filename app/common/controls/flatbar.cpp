/*
 * Switches auto-raise on every tool button found anywhere under a toolbar widget, logging each
 * call. A null widget is ignored and nothing is logged for it.
 */
#include "flatbar.h"

#include "common/log.h"

#include <QToolBar>
#include <QToolButton>

namespace Flatbar {

bool ComctlVersionOk() { return true; }

void SetFlatBar(QWidget* toolbar, bool flat)
{
    if (!toolbar)
        return;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                        QStringLiteral("FlatBar SetFlatBar Begin") + toolbar->objectName());
    if (!ComctlVersionOk())
        return;
    const auto buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* b : buttons)
        b->setAutoRaise(flat);
    toolbar->update();
}

} // namespace Flatbar
