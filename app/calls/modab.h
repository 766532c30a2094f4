// The answering machine's steps that call handling runs. Until the answering
// machine is built they do nothing.
// Thread: user-interface thread, except ABPlayDone (cti's worker thread).
#pragma once

namespace mirla::calls {
class clsCti;
}

namespace modAB {

void ABInit();
void ABExit();
void ABTimer();
void ABReset(mirla::calls::clsCti& channel);
void ABConnected(mirla::calls::clsCti& channel);
void ABDtmf(mirla::calls::clsCti& channel);
void ABPlayDone(mirla::calls::clsCti& channel);

} // namespace modAB
