#include "installexchange.h"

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
}

} // namespace mirla::phonebook
