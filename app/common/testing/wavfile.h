// WAV files for tests in the form the program records and plays by default:
// 8000 Hz, 16-bit, mono PCM with a plain 44-byte header.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirla::testing {

// A whole file holding the given 16-bit little-endian samples.
inline QByteArray WavBytes(const QByteArray& pcm16)
{
    QByteArray b;
    auto u32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b.append("RIFF");
    u32(36 + static_cast<std::uint32_t>(pcm16.size()));
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    b.append("data");
    u32(static_cast<std::uint32_t>(pcm16.size()));
    b.append(pcm16);
    return b;
}

// Samples of a sine of hz at the given amplitude, at 8000 Hz.
inline QByteArray TonePcm(int samples, double hz, int amplitude)
{
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<std::int16_t>(amplitude * std::sin(i * 2 * 3.14159265 * hz / 8000));
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    return pcm;
}

// A WAV file at path holding the 8 kHz 16-bit samples pcm16.
inline bool WriteWav(const QString& path, const QByteArray& pcm16)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(WavBytes(pcm16)) > 0;
}

// Two seconds of a 600 Hz tone: a voice or announcement the line carries.
inline bool WriteToneWav(const QString& path) { return WriteWav(path, TonePcm(16000, 600, 9000)); }

// Announcement files no player can play, each named: random bytes, a data size
// far beyond the file, a header cut short, format fields all 0, an empty file,
// and two seconds of sound whose header says 8 Hz (33 minutes at that rate,
// a rate no converter takes to the line's).
struct DamagedWav {
    const char* name;
    QByteArray bytes;
};

inline std::vector<DamagedWav> DamagedWavs()
{
    const QByteArray good = WavBytes(TonePcm(16000, 600, 9000));
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    QByteArray huge = good;
    const std::uint32_t big = 0x7fffff00;
    huge.replace(40, 4, reinterpret_cast<const char*>(&big), 4);
    QByteArray zeroFormat = good;
    zeroFormat.replace(22, 14, QByteArray(14, '\0'));
    QByteArray slow = good;
    const std::uint32_t rate = 8, bytesPerSecond = 16;
    slow.replace(24, 4, reinterpret_cast<const char*>(&rate), 4);
    slow.replace(28, 4, reinterpret_cast<const char*>(&bytesPerSecond), 4);
    return {{"random", noise},          {"huge", huge}, {"short", good.left(30)},
            {"zeroformat", zeroFormat}, {"empty", {}},  {"8hz", slow}};
}

} // namespace mirla::testing
