#include "installexchange.h"

#include "frmexp_imp.h"
#include "frmphone.h"
#include "moddirquery.h"
#include "windowslots.h"

namespace mirla::phonebook {

void InstallPhonebookExchange()
{
    modDirquery::InstallHooks();
    auto& shell = mirla::mainwindow::Slots();
    shell.dinfoInit = modDirquery::DINFO_Init;
    shell.dinfoExit = modDirquery::DINFO_Exit;
    shell.dinfoPollResult = modDirquery::DINFO_PollResult;
    shell.dinfoExists = modDirquery::DINFO_Exists;
    shell.dinfoGetVersion = modDirquery::DINFO_GetVersion;
    // The export writes the phonebook window's list, which exists only while
    // that window is loaded.
    frmExp_Imp::ExportList() = []() -> EntryListView* {
        frmPhone* w = frmPhone::Existing();
        return w && PhoneOpen == 1 ? w->lvListView() : nullptr;
    };
}

} // namespace mirla::phonebook
