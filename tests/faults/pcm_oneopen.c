/* An ALSA PCM device that admits one open at a time per direction, as a
 * card's own device without mixing does: a second open gets EBUSY until the
 * first is closed, in this process or another. It plays at its rate by the
 * clock (what is written goes to an optional file) and records silence.
 *
 *   pcm_type.oneopen { lib "/path/libasound_module_pcm_oneopen.so" }
 *   pcm.!default { type oneopen lock "/dir/lock" file "/dir/played.raw" log "/dir/opens.log" }
 *
 * `lock` is the prefix of the lock files (".playback", ".capture" appended);
 * `file` (optional) takes the bytes played; `log` (optional) gets one line per
 * open ("<direction> busy" or "<direction> open") and per close
 * ("<direction> close <rate> <bytes>": the rate the device was set to and
 * the bytes played or recorded). */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int lockFd;
    int outFd;
    int timerFd;
    char* log;
    int running;
    struct timespec started;
    snd_pcm_uframes_t startHw;
    unsigned frameBytes;
    unsigned long long bytes;
} OneOpen;

static const char* direction(snd_pcm_stream_t stream)
{
    return stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture";
}

static void logLine(const char* log, const char* line)
{
    if (!log)
        return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static snd_pcm_sframes_t elapsedFrames(const OneOpen* d)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = (double)(now.tv_sec - d->started.tv_sec) + (double)(now.tv_nsec - d->started.tv_nsec) / 1e9;
    return (snd_pcm_sframes_t)(seconds * d->io.rate);
}

/* The device's position: its rate's worth of frames since the start, never
 * past what was written (playback) or a buffer ahead of what was read
 * (capture), and less than a buffer beyond the last position told, so the
 * plugin layer never loses count of a wrap. */
static snd_pcm_sframes_t onePointer(snd_pcm_ioplug_t* io)
{
    OneOpen* d = io->private_data;
    snd_pcm_uframes_t hw = io->hw_ptr;
    if (d->running) {
        snd_pcm_uframes_t target = d->startHw + (snd_pcm_uframes_t)elapsedFrames(d);
        const snd_pcm_uframes_t limit =
            io->stream == SND_PCM_STREAM_PLAYBACK ? io->appl_ptr : io->appl_ptr + io->buffer_size;
        if (target > limit)
            target = limit;
        if (target > io->hw_ptr + io->buffer_size - 1)
            target = io->hw_ptr + io->buffer_size - 1;
        if (target > hw)
            hw = target;
    }
    return (snd_pcm_sframes_t)(hw % io->buffer_size);
}

static int oneStart(snd_pcm_ioplug_t* io)
{
    OneOpen* d = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &d->started);
    d->startHw = io->hw_ptr;
    d->running = 1;
    return 0;
}

static int oneStop(snd_pcm_ioplug_t* io)
{
    OneOpen* d = io->private_data;
    d->running = 0;
    return 0;
}

static int onePrepare(snd_pcm_ioplug_t* io)
{
    OneOpen* d = io->private_data;
    d->running = 0;
    return 0;
}

static int oneHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params)
{
    (void)params;
    OneOpen* d = io->private_data;
    d->frameBytes = (unsigned)snd_pcm_format_physical_width(io->format) / 8 * io->channels;
    return 0;
}

static snd_pcm_sframes_t oneTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    OneOpen* d = io->private_data;
    char* at = (char*)areas->addr + (areas->first + areas->step * offset) / 8;
    const size_t n = size * d->frameBytes;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        if (d->outFd >= 0) {
            const ssize_t ignored = write(d->outFd, at, n);
            (void)ignored;
        }
    } else {
        memset(at, 0, n);
    }
    d->bytes += n;
    return (snd_pcm_sframes_t)size;
}

static int onePollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    OneOpen* d = io->private_data;
    (void)pfd;
    (void)nfds;
    uint64_t ticks;
    const ssize_t ignored = read(d->timerFd, &ticks, sizeof ticks);
    (void)ignored;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    *revents = 0;
    if (avail < 0 || (snd_pcm_uframes_t)avail >= io->period_size)
        *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    return 0;
}

static int oneClose(snd_pcm_ioplug_t* io)
{
    OneOpen* d = io->private_data;
    char line[128];
    snprintf(line, sizeof line, "%s close %u %llu\n", direction(io->stream), io->rate, d->bytes);
    logLine(d->log, line);
    if (d->outFd >= 0)
        close(d->outFd);
    close(d->timerFd);
    close(d->lockFd); /* lets the next open in */
    free(d->log);
    free(d);
    return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = oneStart,
    .stop = oneStop,
    .pointer = onePointer,
    .transfer = oneTransfer,
    .close = oneClose,
    .hw_params = oneHwParams,
    .prepare = onePrepare,
    .poll_revents = onePollRevents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(oneopen)
{
    (void)root;
    const char *lock = NULL, *file = NULL, *log = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        const char** into = !strcmp(id, "lock") ? &lock
            : !strcmp(id, "file")               ? &file
            : !strcmp(id, "log")                ? &log
                                                : NULL;
        if (!into || snd_config_get_string(n, into) < 0) {
            SNDERR("oneopen: unknown or malformed field %s", id);
            return -EINVAL;
        }
    }
    if (!lock) {
        SNDERR("oneopen: no lock");
        return -EINVAL;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s.%s", lock, direction(stream));
    const int lockFd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return -errno;
    char line[64];
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd);
        snprintf(line, sizeof line, "%s busy\n", direction(stream));
        logLine(log, line);
        return -EBUSY;
    }
    OneOpen* d = calloc(1, sizeof *d);
    if (!d) {
        close(lockFd);
        return -ENOMEM;
    }
    d->lockFd = lockFd;
    d->outFd = -1;
    d->log = log ? strdup(log) : NULL;
    if (file && stream == SND_PCM_STREAM_PLAYBACK)
        d->outFd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    /* Waits come back every 10 ms to look at the position again. */
    d->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const struct itimerspec tick = {{0, 10000000}, {0, 10000000}};
    if (d->timerFd < 0 || timerfd_settime(d->timerFd, 0, &tick, NULL) != 0) {
        const int err = -errno;
        d->io.private_data = d;
        oneClose(&d->io);
        return err;
    }
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "one open at a time";
    d->io.callback = &kCallbacks;
    d->io.private_data = d;
    d->io.poll_fd = d->timerFd;
    d->io.poll_events = POLLIN;
    d->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        close(d->timerFd);
        if (d->outFd >= 0)
            close(d->outFd);
        close(lockFd);
        free(d->log);
        free(d);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 65536)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 1 << 20)) < 0) {
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    snprintf(line, sizeof line, "%s open\n", direction(stream));
    logLine(log, line);
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(oneopen);
