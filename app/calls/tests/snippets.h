// Tiny prompt snippets for tests: 8 kHz 16-bit mono WAV files, each holding a
// few samples of one constant value, so a joined prompt's data chunk shows
// which snippets it holds and in which order.
#pragma once

#include "common/testing/wavfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

namespace mirla::calls::testing {

inline QStringList AllSnippetNames()
{
    QStringList names{
        QStringLiteral("help.wav"),        QStringLiteral("willkommen.wav"),  QStringLiteral("Siehaben.wav"),
        QStringLiteral("neueNt.wav"),      QStringLiteral("neueNn.wav"),      QStringLiteral("04help.wav"),
        QStringLiteral("allelöschen.wav"), QStringLiteral("oklöschen1.wav"),  QStringLiteral("oklöschen2.wav"),
        QStringLiteral("noanrufe.wav"),    QStringLiteral("nachrichtnr.wav"), QStringLiteral("fMSN.wav"),
        QStringLiteral("von.wav"),         QStringLiteral("AnrufNummer.wav"), QStringLiteral("deleted.wav"),
        QStringLiteral("empty.wav"),       QStringLiteral("anrgelöscht.wav"), QStringLiteral("1e.wav"),
        QStringLiteral("hundert.wav")};
    for (int i = 0; i <= 12; ++i)
        names << QString::number(i) + QStringLiteral(".wav");
    for (int t = 20; t <= 90; t += 10)
        names << QString::number(t) + QStringLiteral(".wav");
    return names;
}

// The sample value of a snippet: its position in AllSnippetNames, times 100.
inline std::int16_t SnippetValue(const QString& name)
{
    return static_cast<std::int16_t>((AllSnippetNames().indexOf(name) + 1) * 100);
}

inline constexpr int kSnippetSamples = 40;

using mirla::testing::WavBytes;

inline QByteArray SnippetData(const QString& name)
{
    QByteArray pcm;
    const std::int16_t v = SnippetValue(name);
    for (int i = 0; i < kSnippetSamples; ++i)
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    return pcm;
}

inline QByteArray JoinedData(const QStringList& names)
{
    QByteArray all;
    for (const QString& n : names)
        all += SnippetData(n);
    return all;
}

// Writes the snippets into the folder (created), except those left out.
inline void WriteSnippets(const QString& folder, const QStringList& leaveOut = {})
{
    QDir().mkpath(folder);
    for (const QString& n : AllSnippetNames()) {
        if (leaveOut.contains(n))
            continue;
        QFile f(folder + QLatin1Char('/') + n);
        if (f.open(QIODevice::WriteOnly))
            f.write(WavBytes(SnippetData(n)));
    }
}

// The "data" chunk of a WAV file; empty when there is none.
inline QByteArray DataChunk(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        std::uint32_t len = 0;
        std::memcpy(&len, b.constData() + pos + 4, 4);
        if (b.mid(pos, 4) == "data")
            return b.mid(pos + 8, len);
        pos += 8 + len + (len & 1);
    }
    return {};
}

} // namespace mirla::calls::testing
