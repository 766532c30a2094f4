// The telephone link's call-event lines: four translators (by telephone model
// and firmware) turn the lines the telephone reports into changes of the call
// in progress, show them, and write the call's record at its end; they also
// take the phonebook entry lines of a running phonebook load and, for the
// oldest firmware, the "OK" reply. The link's dispatcher chooses the
// translator; a line that matches nothing changes nothing.
//
// Thread: user-interface thread. Exceptions from the steps inside reach the
// caller (the dispatcher ignores them).
#pragma once

#include <QString>

namespace Zadad30 {

// First eight characters "[CALL_I]" or "[CALL_O]".
bool IsOldCallLine(const QString& line);
// First eight characters "[CALL_I_" or "[CALL_O_".
bool IsNewCallLine(const QString& line);

void Translate30old(const QString& line);
void Zadad_Translate_i_2030new(const QString& line);
void Translate40(const QString& line);
void Translate22(const QString& line);

} // namespace Zadad30
