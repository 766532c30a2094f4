// A sound system that never answers, for tests of whatever opens a sound
// device: a private ALSA configuration whose "default" PCM device (and
// control, so the mixer too) hangs in one of the ways real desktops show, or
// is held by an earlier open.
//   - Fifo: `type file` writing into a named pipe nobody reads, and reading
//     from one nobody writes. ALSA opens the file with a blocking open(),
//     the output at hw_params time, the input at the device's open: both
//     wait forever. The control is left to the system (no card: it fails).
//   - SilentServer: `type pulse` pointing at a Unix socket that listens and
//     never answers; the pulse plugin waits inside snd_pcm_open (and
//     snd_mixer_attach) for the server's first reply, whatever the
//     SND_PCM_NONBLOCK flag, until libpulse's own timeout (about 30 s).
//   - StallingReader: as Fifo, but the playback pipe has a reader that takes
//     the first moment of sound and then stops reading (StallingReader): the
//     open answers, a write soon waits forever.
//   - OneOpen: a device that answers but admits one open at a time per
//     direction, as a card's own device without mixing does (the test
//     plugin pcm_oneopen.c, MIRLA_ONEOPEN_PLUGIN names it); what it plays
//     goes to Played(), each open and close to OpensLog().
// Everything lives in a folder of the test's own. Use it either in the test's
// process (Use(): ALSA_CONFIG_PATH names this file alone, so neither the
// system's nor HOME's configuration has a say; ALSA reads its configuration
// again at its next open because the list of files changed) or for a program
// the test starts (ConfigPath() for its ALSA_CONFIG_PATH, or AsoundrcText()
// written to its HOME's .asoundrc).
// Release() (also run by the destructor) lets what waits go on: the socket
// is closed, so a pending connection fails, and a reader drains the pipe
// until its writer closes it (at most a few seconds).
// Thread: the test's thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace mirla::testing {

// The reader of a named pipe that takes what a sound device writes for a
// while and then stops reading, holding the pipe open: the writer's next
// write() into the full pipe waits for good. The pipe holds one page only, so
// the stall comes within a fraction of a second of sound once the reader
// stopped. Release() (also the destructor) reads on until the writer closes
// (at most a few seconds), so whatever waits in its write goes on.
class StallingReader {
public:
    StallingReader(const std::string& pipe, size_t bytesBeforeStall) : limit_(bytesBeforeStall)
    {
        fd_ = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        ::fcntl(fd_, F_SETPIPE_SZ, 4096);
        thread_ = std::thread([this] { readUntil([this] { return read_ >= limit_ || releasing_; }); });
    }
    ~StallingReader() { Release(); }
    StallingReader(const StallingReader&) = delete;
    StallingReader& operator=(const StallingReader&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Bytes taken before the stall.
    size_t Read() const { return read_; }

    void Release()
    {
        if (fd_ < 0)
            return;
        releasing_ = true;
        if (thread_.joinable())
            thread_.join();
        ::signal(SIGPIPE, SIG_IGN);
        const auto start = std::chrono::steady_clock::now();
        bool active = false;
        readUntil(
            [&] {
                const auto spent = std::chrono::steady_clock::now() - start;
                return spent > std::chrono::seconds(5) || (!active && spent > std::chrono::seconds(1));
            },
            &active);
        ::close(fd_);
        fd_ = -1;
    }

private:
    // Reads (and drops) what comes until `done`; a pipe without a writer is
    // looked at again every 20 ms. `active` is set once anything came.
    template <typename Done> void readUntil(Done done, bool* active = nullptr)
    {
        char buf[4096];
        while (!done()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n =
                ::read(fd_, buf, std::min(sizeof buf, active ? sizeof buf : limit_ - std::min(limit_, read_.load())));
            if (n > 0) {
                read_ += size_t(n);
                if (active)
                    *active = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // no writer: the pipe hangs up at once
            }
        }
    }

    size_t limit_;
    int fd_ = -1;
    std::atomic<size_t> read_{0};
    std::atomic<bool> releasing_{false};
    std::thread thread_;
};

enum class HungDevice { Fifo, SilentServer, StallingReader, OneOpen };

// For test names.
inline const char* HungDeviceName(HungDevice d)
{
    switch (d) {
    case HungDevice::Fifo:
        return "Fifo";
    case HungDevice::SilentServer:
        return "SilentServer";
    case HungDevice::StallingReader:
        return "StallingReader";
    case HungDevice::OneOpen:
        return "OneOpen";
    }
    return "";
}

// The plugin of the OneOpen device, "" where the test was built without it.
inline std::string OneOpenPlugin()
{
#ifdef MIRLA_ONEOPEN_PLUGIN
    return MIRLA_ONEOPEN_PLUGIN;
#else
    return {};
#endif
}

class HungSound {
public:
    // Makes `folder` (and the pipes or the socket in it) and writes its
    // configuration; ok() tells whether all of that worked.
    HungSound(HungDevice kind, const std::filesystem::path& folder) : kind_(kind), folder_(folder)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (ec)
            return;
        if (kind_ == HungDevice::OneOpen) {
            if (OneOpenPlugin().empty())
                return;
        } else if (kind_ == HungDevice::Fifo || kind_ == HungDevice::StallingReader) {
            playPipe_ = (folder_ / "play.fifo").string();
            recordPipe_ = (folder_ / "record.fifo").string();
            ::unlink(playPipe_.c_str());
            ::unlink(recordPipe_.c_str());
            if (::mkfifo(playPipe_.c_str(), 0600) != 0 || ::mkfifo(recordPipe_.c_str(), 0600) != 0)
                return;
            if (kind_ == HungDevice::StallingReader) {
                reader_.emplace(playPipe_, 8000); // half a second of the line's sound
                if (!reader_->ok())
                    return;
            }
        } else {
            socketPath_ = (folder_ / "pulse.socket").string();
            sockaddr_un sa{};
            if (socketPath_.size() >= sizeof sa.sun_path)
                return;
            ::unlink(socketPath_.c_str());
            socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sa.sun_family = AF_UNIX;
            std::memcpy(sa.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
            if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
                ::listen(socket_, 128) != 0)
                return;
        }
        std::ofstream(ConfigFile()) << AsoundrcText();
        ok_ = std::filesystem::is_regular_file(ConfigFile(), ec);
    }
    ~HungSound()
    {
        Release();
        Unuse();
    }
    HungSound(const HungSound&) = delete;
    HungSound& operator=(const HungSound&) = delete;

    bool ok() const { return ok_; }
    HungDevice kind() const { return kind_; }

    // The device definitions, as an .asoundrc holds them.
    std::string AsoundrcText() const
    {
        if (kind_ == HungDevice::OneOpen)
            return "pcm_type.oneopen { lib \"" + OneOpenPlugin() + "\" }\npcm.!default { type oneopen lock \"" +
                (folder_ / "lock").string() + "\" file \"" + Played() + "\" log \"" + OpensLog() + "\" }\n";
        if (kind_ != HungDevice::SilentServer)
            return "pcm.!default {\n type asym\n"
                   " playback.pcm { type file slave.pcm { type null } file \"" +
                playPipe_ +
                "\" format \"raw\" }\n"
                " capture.pcm { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
                recordPipe_ + "\" format \"raw\" }\n}\n";
        const std::string server = "server \"unix:" + socketPath_ + "\"";
        return "pcm.!default { type pulse " + server + " }\nctl.!default { type pulse " + server + " }\n";
    }
    std::string ConfigFile() const { return (folder_ / "asound.conf").string(); }
    // OneOpen: the file that takes what was played, and the log of opens.
    std::string Played() const { return (folder_ / "played.raw").string(); }
    std::string OpensLog() const { return (folder_ / "opens.log").string(); }
    // A value for ALSA_CONFIG_PATH: this configuration alone.
    std::string ConfigPath() const { return ConfigFile(); }

    // This process's ALSA uses the configuration from its next open on, until
    // Unuse() or the destructor puts the earlier value back.
    void Use()
    {
        if (!previous_) {
            const char* was = std::getenv("ALSA_CONFIG_PATH");
            previous_ = was ? std::string(was) : std::string();
            hadPrevious_ = was != nullptr;
        }
        ::setenv("ALSA_CONFIG_PATH", ConfigPath().c_str(), 1);
    }
    void Unuse()
    {
        if (!previous_)
            return;
        if (hadPrevious_)
            ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
        else
            ::unsetenv("ALSA_CONFIG_PATH");
        previous_.reset();
    }

    // Lets whatever waits on the device go on. The socket closes (a pending
    // connection fails at once). Each pipe gets a reader that discards what
    // comes until its writer closes, or a writer that closes at once so a
    // reader sees its end; neither waits more than a few seconds. A write
    // into a pipe whose reader left no longer kills the process (SIGPIPE is
    // ignored from the first release on).
    void Release()
    {
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
        if ((kind_ != HungDevice::Fifo && kind_ != HungDevice::StallingReader) || released_)
            return;
        released_ = true;
        if (reader_) {
            const int writer = ::open(recordPipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            reader_->Release();
            return;
        }
        ::signal(SIGPIPE, SIG_IGN);
        const int writer = ::open(recordPipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        const int reader = ::open(playPipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0)
            return;
        // A writer waiting in its open goes on now and shows within a moment;
        // its close is a hang-up. With none, the pipe stays quiet.
        const auto start = std::chrono::steady_clock::now();
        char buf[65536];
        for (bool active = false; std::chrono::steady_clock::now() - start < std::chrono::seconds(5);) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (!active && std::chrono::steady_clock::now() - start > std::chrono::seconds(1))
                    break;
                continue;
            }
            active = true;
            if (::read(reader, buf, sizeof buf) <= 0 && (p.revents & POLLHUP))
                break;
        }
        ::close(reader);
    }

private:
    HungDevice kind_;
    std::filesystem::path folder_;
    std::string playPipe_, recordPipe_, socketPath_;
    int socket_ = -1;
    bool ok_ = false;
    bool released_ = false;
    std::optional<StallingReader> reader_;
    std::optional<std::string> previous_;
    bool hadPrevious_ = false;
};

} // namespace mirla::testing
