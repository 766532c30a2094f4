// Phonebooks as another program writes them, and the tone of what a caller
// heard, for tests that tell the callers' own announcements apart from the
// row's by their tones. Thread: the test's thread.
#pragma once

#include "tabstore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace mirla::testing {

struct BookEntry {
    const char* name;
    const char* number;
    const char* announcement;
    const char* key = nullptr; // INDEX written over by another program
};

// A phonebook table at `file` as another program writes it: the entries in
// order, keys written over afterwards where an entry names one, no side
// files.
inline void WriteBook(const QString& file, const std::vector<BookEntry>& entries)
{
    const QByteArray f = QFile::encodeName(file);
    PDB_Init();
    int32_t h = 0;
    ASSERT_EQ(PDB_Create(f.constData(), 1, PDB_TYPE_PHB_LIST), 0);
    ASSERT_EQ(PDB_Open(&h, f.constData(), PDB_TYPE_PHB_LIST), 0);
    for (const BookEntry& e : entries) {
        PHB_RECORD r = {};
        std::snprintf(r.NAME, sizeof r.NAME, "%s", e.name);
        std::snprintf(r.NUMMER1, sizeof r.NUMMER1, "%s", e.number);
        std::snprintf(r.ANSAGE, sizeof r.ANSAGE, "%s", e.announcement);
        ASSERT_EQ(PDB_PutRecordPHB(h, &r), 0);
    }
    for (int n = 1; n <= static_cast<int>(entries.size()); ++n)
        if (const char* key = entries[static_cast<size_t>(n - 1)].key) {
            ASSERT_EQ(PDB_GetRecord(h, n), 0);
            ASSERT_EQ(PDB_PutField(h, PDB_PHB_INDEX, key), 0);
            ASSERT_EQ(PDB_PutRecord(h, n), 0);
        }
    PDB_Exit();
    for (const char* side : {"i0.ndx", "i1.nde"})
        QFile::remove(file.chopped(4) + QLatin1String(side));
}

// Of `tones`, the one strongest in 8 kHz 16-bit sound (0 for silence).
inline double StrongestTone(const QByteArray& pcm16, std::initializer_list<double> tones)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm16.constData());
    const qsizetype n = pcm16.size() / 2;
    double best = 0, bestPower = 1e3 * static_cast<double>(n);
    for (const double hz : tones) {
        // Goertzel's filter at the tone.
        const double w = 2 * 3.14159265358979 * hz / 8000;
        double a = 0, b = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double c = samples[i] + 2 * std::cos(w) * a - b;
            b = a;
            a = c;
        }
        const double power = (a * a + b * b - 2 * std::cos(w) * a * b) / static_cast<double>(n);
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

} // namespace mirla::testing
