// Start-up wiring of the phonebook window, the entry dialog and the number
// routines' show-and-search.
#include "frmeintrag.h"
#include "frmphone.h"

#include "mainwindow/windowslots.h"
#include "phonebooks.h"

#include <QCoreApplication>

namespace mirla::phonebook {

namespace {

// The books reach the dialog through this; the dialog itself is made when
// it is first needed.
class EntryDialogForwarder final : public Phonebook::EntryDialog {
public:
    void SetEintrag(std::shared_ptr<clsPhonebook> XBook, double dblEntryKey, EntryListItem* Xitem,
                    EntryListView* XListView, int IsNewEntry) override
    {
        frmEintrag::Instance()->SetEintrag(std::move(XBook), dblEntryKey, Xitem, XListView, IsNewEntry);
    }
};

} // namespace

void InstallPhonebookWindows(mirla::mainwindow::WindowSlot& slot)
{
    slot.show = [](QWidget*) { frmPhone::Instance()->ShowWindow(); };
    slot.unload = [] {
        if (frmPhone* w = frmPhone::Existing())
            w->Unload();
    };
    slot.loaded = [] { return PhoneOpen == 1; };
    slot.setLanguage = [] {
        if (frmPhone* w = frmPhone::Existing(); w && PhoneOpen == 1)
            w->Me_Set_Language();
    };

    static EntryDialogForwarder forwarder;
    Phonebook::Env().entryDialog = &forwarder;
    Phonebook::ServiceImpl().showAndSearchHook = [](const QString& number) {
        frmPhone* w = frmPhone::Instance();
        w->ShowWindow();
        QString n = number;
        w->Search(n);
        w->raise();
        w->activateWindow();
    };

    // The windows go before the application object does.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            frmEintrag::Release();
            frmPhone::Release();
        });
}

} // namespace mirla::phonebook
