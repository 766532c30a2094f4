// Screenshots of the telephone link's phonebook wizard, one per page.
#pragma once

class QString;

void transferShots(const QString& folder);
