// Start-up wiring of the phonebook's exchange: the directory-CD link behind
// the main window's start-up, shutdown, 1000 ms tick and options dialog, and
// the import and export wizard.
// Thread: user-interface thread, once, before the main window loads.
#pragma once

namespace mirla::phonebook {

void InstallPhonebookExchange();

} // namespace mirla::phonebook
