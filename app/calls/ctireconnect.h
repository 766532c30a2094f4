// When the exchange goes away: cti.so reports that the channel's registration
// receives nothing more (an error record, CTI_ERRMSG_EXCHANGE_LOST). Once the
// records queued before that report have been handled, the call in progress
// ends as cleared (its record written, with the answering machine's message),
// the main window's status bar tells of the loss, and the channel registers
// again as soon as the exchange answers.
//
// The old registration is released and the new one made on a thread of their
// own, so an exchange that does not answer never holds up the window. From the
// loss until a registration succeeds the channel counts as not registered, so
// every operation that needs the exchange fails. An attempt that fails is
// followed by the next after a pause that doubles from 1 s up to 30 s. A
// registration that fails at start is handled the same way.
//
// Thread: user-interface thread, except NoteExchangeLost (cti's worker).
#pragma once

#include <cstdint>

namespace modCti {

// The status function saw the report (worker thread).
void NoteExchangeLost(std::int32_t capiCode);
// The registration at start failed with `result` (an exchange that is not
// up yet): from here on as after a loss, the next attempt after the first
// pause; the user is told once, in the program's message window.
void RegisterLater(std::int32_t result);
// True from the handled loss (or the failed registration at start) until
// the channel is registered.
bool ExchangeLost();
// One step: handles a reported loss, or starts or completes an attempt to
// register. The queue step runs it when no record is waiting.
void ExchangeStep();
// Ends the reconnecting (shutdown): waits for an attempt that runs and
// forgets the loss. A registration the attempt made stays with the channel.
void StopReconnecting();

} // namespace modCti
