/*
 * Keeps at most one window of each configuration editor, each in a function-local QPointer that Qt
 * clears when the window deletes itself on close. load hands back the slot's window while it is
 * visible; otherwise it builds a new one and returns null when Form_Load refuses. Editors passes
 * the service calls on to the windows. Each call runs only while the window's open flag is 1 and
 * its pointer is set, and ConfigEditors hands out the one static instance.
 */
#include "editors.h"

#include "frmkonfig.h"
#include "frmkonfige22.h"

#include <QPointer>

namespace mirla::configeditor {

namespace {

QPointer<frmKonfig>& konfig()
{
    static QPointer<frmKonfig> w;
    return w;
}
QPointer<frmKonfigE22>& konfigE22()
{
    static QPointer<frmKonfigE22> w;
    return w;
}

template <typename W> W* load(QPointer<W>& slot)
{
    // A window that is kept but hidden is deleted and replaced, so a caller always gets a window
    // that has just been through Form_Load. Deleting a null slot does nothing.
    if (slot && slot->isVisible())
        return slot;
    delete slot.data();
    auto* w = new W(nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The slot is already null here, because deleting its window above cleared the QPointer, so a
    // refused load leaves nothing behind.
    if (!w->Form_Load()) {
        delete w;
        return nullptr;
    }
    slot = w;
    return w;
}

class Editors final : public mirla::ConfigEditorServices {
public:
    void refresh() override
    {
        if (KonfigOpen == 1 && konfig())
            konfig()->mnuViewRefresh_Click();
    }
    void refreshE22() override
    {
        if (KonfigE22Open == 1 && konfigE22())
            konfigE22()->mnuViewRefresh_Click();
    }
    bool konfigOpen() const override { return KonfigOpen == 1; }
    bool konfigE22Open() const override { return KonfigE22Open == 1; }
    void setFocus() override
    {
        if (KonfigOpen == 1 && konfig()) {
            konfig()->activateWindow();
            konfig()->raise();
        }
    }
    void initLists() override { }
    void editSelectedEntry() override
    {
        if (KonfigOpen == 1 && konfig())
            konfig()->mnuEintragBearbeiten_Click();
    }
    // The position goes to both windows, each only while it is open.
    void changedUnderneath(int position) override
    {
        if (KonfigOpen == 1 && konfig())
            konfig()->changedUnderneath(position);
        if (KonfigE22Open == 1 && konfigE22())
            konfigE22()->changedUnderneath(position);
    }
};

} // namespace

frmKonfig* ShowKonfig()
{
    frmKonfig* w = load(konfig());
    if (w) {
        w->show();
        w->raise();
        w->activateWindow();
    }
    return w;
}

frmKonfigE22* LoadKonfigE22() { return load(konfigE22()); }

frmKonfig* KonfigWindow() { return KonfigOpen == 1 ? konfig().data() : nullptr; }
frmKonfigE22* KonfigE22Window() { return KonfigE22Open == 1 ? konfigE22().data() : nullptr; }

void UnloadKonfig()
{
    if (konfig())
        konfig()->close();
}

void UnloadKonfigE22()
{
    if (konfigE22())
        konfigE22()->close();
}

mirla::ConfigEditorServices& ConfigEditors()
{
    static Editors e;
    return e;
}

} // namespace mirla::configeditor
