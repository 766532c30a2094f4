// First cut of the exports: every entry point exists with its final signature;
// the sound work follows.
#include "wavduo.h"

extern "C" {
int32_t wavduo_Init(void) { return 0; }
int32_t wavduo_Exit(void) { return 0; }
int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup*) { return 0; }
int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup*) { return 0; }
int32_t wavduo_WaveOutExit(void) { return 0; }
int32_t wavduo_WaveInExit(void) { return 0; }
int32_t wavduo_WaveOutStart(const char*) { return WAVDUO_ERR_STATE; }
int32_t wavduo_WaveOutLoopStart(const char*, int32_t) { return WAVDUO_ERR_STATE; }
int32_t wavduo_WaveOutStop(void) { return 0; }
int32_t wavduo_WaveInStart(const char*, int32_t) { return WAVDUO_ERR_STATE; }
int32_t wavduo_WaveInStop(void) { return 0; }
int32_t wavduo_GetWaveFormat(Wavduo_Format*, const char*) { return -1; }
int32_t wavduo_AddToFile(const char*, const char*) { return WAVDUO_ERR_STATE; }
int32_t wavduo_GetInVolume(void) { return 0; }
int32_t wavduo_SetInVolume(int32_t) { return 0; }
int32_t wavduo_GetInDevCaps(int32_t device, Wavduo_InCaps*) { return device == -2 ? 0 : -1; }
int32_t wavduo_GetOutDevCaps(int32_t device, Wavduo_OutCaps*) { return device == -2 ? 0 : -1; }
int32_t wavduo_X2aLaw(uint8_t*, int32_t* length, const Wavduo_Format*)
{
    if (length)
        *length = 0;
    return WAVDUO_ERR_FORMAT;
}
}
