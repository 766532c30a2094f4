#include "modab.h"

namespace modAB {

void ABInit() { }
void ABExit() { }
void ABTimer() { }
void ABReset(mirla::calls::clsCti&) { }
void ABConnected(mirla::calls::clsCti&) { }
void ABDtmf(mirla::calls::clsCti&) { }
void ABPlayDone(mirla::calls::clsCti&) { }

} // namespace modAB
