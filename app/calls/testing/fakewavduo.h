// A journalling stand-in for wavduo.so: records every call ("wavduo_WaveOutStart
// /snd/frei.wav") and answers with scripted codes (0 when none is scripted).
// Thread: any; the journal is locked.
#pragma once

#include "calls/wavduoapi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirla::calls::testing {

// Each WavduoApi export goes through call, which journals the name and its text arguments and
// returns the scripted code; the two device-caps queries instead answer from outDevices and are
// neither journaled nor scripted.
class FakeWavduo final : public WavduoApi {
public:
    // The scripted result for each export name; a name missing from the map makes call return 0.
    std::map<std::string, std::int32_t> codes;
    Wavduo_Format format{}; // what wavduo_GetWaveFormat fills in
    int outDevices = 0;     // devices 0..outDevices-1 answer their caps
    // The last setup handed to wavduo_WaveOutInit; wavduo_WaveInInit takes a setup but does not
    // store it here.
    Wavduo_DeviceSetup setup{};

    std::vector<std::string> journal() const
    {
        std::lock_guard<std::mutex> l(m_);
        return journal_;
    }
    void clearJournal()
    {
        std::lock_guard<std::mutex> l(m_);
        journal_.clear();
    }

    std::int32_t wavduo_Init() override { return call("wavduo_Init"); }
    std::int32_t wavduo_Exit() override { return call("wavduo_Exit"); }
    std::int32_t wavduo_WaveOutInit(const Wavduo_DeviceSetup* s) override
    {
        // A null setup keeps the previous value, but the call is still journaled.
        if (s)
            setup = *s;
        return call("wavduo_WaveOutInit");
    }
    std::int32_t wavduo_WaveInInit(const Wavduo_DeviceSetup*) override { return call("wavduo_WaveInInit"); }
    std::int32_t wavduo_WaveOutExit() override { return call("wavduo_WaveOutExit"); }
    std::int32_t wavduo_WaveInExit() override { return call("wavduo_WaveInExit"); }
    std::int32_t wavduo_WaveOutStart(const char* f) override { return call("wavduo_WaveOutStart", f); }
    std::int32_t wavduo_WaveOutLoopStart(const char* f, std::int32_t n) override
    {
        // The count is journaled in decimal after the file, so a file "/snd/frei.wav" with n 3
        // gives "wavduo_WaveOutLoopStart /snd/frei.wav 3".
        return call("wavduo_WaveOutLoopStart", f, std::to_string(n));
    }
    std::int32_t wavduo_WaveOutStop() override { return call("wavduo_WaveOutStop"); }
    std::int32_t wavduo_WaveInStart(const char* f, std::int32_t code) override
    {
        return call("wavduo_WaveInStart", f, std::to_string(code));
    }
    std::int32_t wavduo_WaveInStop() override { return call("wavduo_WaveInStop"); }
    std::int32_t wavduo_GetWaveFormat(Wavduo_Format* fmt, const char* f) override
    {
        if (fmt)
            *fmt = format;
        return call("wavduo_GetWaveFormat", f);
    }
    std::int32_t wavduo_AddToFile(const char* t, const char* s) override { return call("wavduo_AddToFile", t, s); }
    std::int32_t wavduo_GetInVolume() override { return call("wavduo_GetInVolume"); }
    std::int32_t wavduo_SetInVolume(std::int32_t v) override { return call("wavduo_SetInVolume", std::to_string(v)); }
    std::int32_t wavduo_GetInDevCaps(std::int32_t d, Wavduo_InCaps* c) override
    {
        // Device -2 asks for the count; with outDevices 2, -2 returns 2, devices 0 and 1 return 0
        // and are named "in 0" and "in 1", and device 2 returns -1.
        if (d == -2)
            return outDevices;
        if (d >= outDevices)
            return -1;
        std::memset(c, 0, sizeof *c);
        std::snprintf(c->szPname, sizeof c->szPname, "in %d", d);
        return 0;
    }
    std::int32_t wavduo_GetOutDevCaps(std::int32_t d, Wavduo_OutCaps* c) override
    {
        if (d == -2)
            return outDevices;
        if (d >= outDevices)
            return -1;
        std::memset(c, 0, sizeof *c);
        std::snprintf(c->szPname, sizeof c->szPname, "out %d", d);
        return 0;
    }

private:
    // An empty argument is left out of the line, so an empty file name journals the export name
    // alone; the line is built before locking, and only the journal push and the code lookup hold
    // m_.
    std::int32_t call(const std::string& name, const std::string& a = {}, const std::string& b = {})
    {
        std::string line = name;
        if (!a.empty())
            line += " " + a;
        if (!b.empty())
            line += " " + b;
        std::lock_guard<std::mutex> l(m_);
        journal_.push_back(line);
        auto it = codes.find(name);
        return it == codes.end() ? 0 : it->second;
    }

    mutable std::mutex m_;
    std::vector<std::string> journal_;
};

} // namespace mirla::calls::testing
