// Helpers shared by the tests of wavduo.so and of the CAPI library's audio
// part: running sox/soxi, reading files whole, and pointing ALSA's "default"
// devices at files in a private HOME.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundtest {

// Runs a shell command (its stderr discarded) and returns its output without
// trailing newlines and blanks; empty when it cannot be started.
inline std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// sox's RMS amplitude of `input` (file name, optionally preceded by format
// options), after the `effects` (e.g. "sinc 400-500"), as sox prints it; empty
// when sox fails.
inline std::string soxRms(const std::string& input, const std::string& effects = "")
{
    return run("sox " + input + " -n " + effects + " stat 2>&1 | grep 'RMS     amplitude' | awk '{print $3}'");
}

inline std::vector<uint8_t> readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes `home`/.asoundrc: ALSA's "default" plays raw into `home`/play.raw and
// records from `home`/in.raw. ALSA reads it from $HOME on first use.
inline void writeAsoundrc(const std::filesystem::path& home)
{
    std::ofstream rc(home / ".asoundrc");
    rc << "pcm.!default {\n type asym\n"
       << " playback.pcm { type file slave.pcm \"null\" file \"" << (home / "play.raw").string()
       << "\" format \"raw\" }\n"
       << " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << (home / "in.raw").string()
       << "\" format \"raw\" }\n}\n";
}

} // namespace soundtest
