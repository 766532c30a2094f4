/* A stand-in for the sound library's device listing, as the telephony
 * library asks it: the count of the wave-in devices, which begins a walk
 * over them, takes MIRLA_SLOW_LISTING_MS milliseconds (ALSA's listing
 * parses its whole configuration and probes every card: seconds on a loaded
 * machine), all but the first count, which the telephony library asks at
 * its own start to make the listing before anything else; a question about
 * one device is answered at once (the list is kept a while). It names one
 * device. Put as "wavduo.so" beside the telephony library.
 *
 * Only for tests; the program never loads it. */
#include "wavduo.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static atomic_int g_counts;

static void takeTheListingsTime(void)
{
    if (atomic_fetch_add(&g_counts, 1) == 0)
        return;
    const char* ms = getenv("MIRLA_SLOW_LISTING_MS");
    const long wait = ms ? atol(ms) : 0;
    const struct timespec pause = {wait / 1000, (wait % 1000) * 1000000L};
    if (wait > 0)
        nanosleep(&pause, NULL);
}

int32_t wavduo_GetInDevCaps(int32_t device, Wavduo_InCaps* caps)
{
    if (device == -2) {
        takeTheListingsTime();
        return 1;
    }
    if (device > 0 || !caps)
        return -1;
    memset(caps, 0, sizeof *caps);
    strcpy(caps->szPname, "slow");
    return 0;
}

int32_t wavduo_GetOutDevCaps(int32_t device, Wavduo_OutCaps* caps)
{
    if (device == -2)
        return 1;
    if (device > 0 || !caps)
        return -1;
    memset(caps, 0, sizeof *caps);
    strcpy(caps->szPname, "slow");
    return 0;
}
