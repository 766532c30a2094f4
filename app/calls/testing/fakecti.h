// A scripted stand-in for cti.so: journals every call ("cti_Connect 0"),
// answers with scripted codes, keeps the configuration records it was given,
// and delivers status records to the registered status callback on a thread
// of its own, as the library's worker does.
// Thread: calls from any thread; deliver() waits for the callback to return.
#pragma once

#include "calls/ctiapi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirla::calls::testing {

class FakeCti final : public CtiApi {
public:
    // Scripted results by export name; an export not named returns 0, except
    // cti_Init, which returns 1 (started).
    std::map<std::string, std::int32_t> codes;
    // Runs inside cti_Register once the records are taken (the real library
    // listens, and may report a call, before it returns).
    std::function<void()> duringRegister;
    // Runs inside cti_IcaSetAlert (which the status function calls).
    std::function<void()> duringAlert;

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
    // The last configuration handed over (register or set).
    IcaConfig config() const
    {
        std::lock_guard<std::mutex> l(m_);
        return config_;
    }
    SndConfig sound() const
    {
        std::lock_guard<std::mutex> l(m_);
        return sound_;
    }

    // Runs the status callback with the record on a new thread and waits.
    void deliver(const CtiStatus& record)
    {
        CtiStatusCallback cb;
        {
            std::lock_guard<std::mutex> l(m_);
            cb = config_.StatusCallback;
        }
        if (!cb)
            return;
        CtiStatus copy = record;
        std::thread t([&] { cb(&copy, copy.Type); });
        t.join();
    }

    // The record cti.so sends when the connection to the exchange is gone
    // (here with CAPI's "message queue empty" code as the cause).
    static CtiStatus exchangeLost(std::int32_t id)
    {
        CtiStatus r;
        std::memset(&r, 0, sizeof r);
        r.Type = CTI_STATUS_ERROR;
        r.ConnectionId = id;
        r.ErrNum = 0x1108;
        std::strncpy(r.ErrMsg, CTI_ERRMSG_EXCHANGE_LOST, sizeof r.ErrMsg - 1);
        return r;
    }

    // A connection-state record.
    static CtiStatus connection(std::int32_t id, const char* state, std::int32_t orgination, std::int32_t plci,
                                const char* called = "", const char* calling = "", std::int32_t reason = 0,
                                std::uint8_t screening = 0)
    {
        CtiStatus r;
        std::memset(&r, 0, sizeof r);
        r.Type = CTI_STATUS_CONNECTION;
        r.ConnectionId = id;
        r.Plci = plci;
        r.Orgination = orgination;
        r.Reason = reason;
        r.NumScreening = screening;
        std::strncpy(r.ConnectionState, state, sizeof r.ConnectionState - 1);
        // The network's numbers fill their 20 bytes without a zero when long.
        std::memcpy(r.CalledPartyNumber, called, std::min(std::strlen(called), sizeof r.CalledPartyNumber));
        std::memcpy(r.CallingPartyNumber, calling, std::min(std::strlen(calling), sizeof r.CallingPartyNumber));
        return r;
    }
    static CtiStatus dtmf(std::int32_t id, char key)
    {
        CtiStatus r;
        std::memset(&r, 0, sizeof r);
        r.Type = CTI_STATUS_DTMF;
        r.ConnectionId = id;
        r.DtmfChar = static_cast<std::uint8_t>(key);
        return r;
    }

    std::int32_t cti_Init() override { return call("cti_Init", {}, 1); }
    std::int32_t cti_Exit() override { return call("cti_Exit", {}); }
    std::int32_t cti_Register(const IcaConfig* ica, const SndConfig* snd) override
    {
        {
            std::lock_guard<std::mutex> l(m_);
            if (ica)
                config_ = *ica;
            if (snd)
                sound_ = *snd;
        }
        if (duringRegister)
            duringRegister();
        return call("cti_Register", {});
    }
    std::int32_t cti_Release(std::int32_t id) override { return call("cti_Release", {id}); }
    std::int32_t cti_IcaSetConfig(std::int32_t id, const IcaConfig* ica) override
    {
        {
            std::lock_guard<std::mutex> l(m_);
            if (ica)
                config_ = *ica;
        }
        return call("cti_IcaSetConfig", {id});
    }
    std::int32_t cti_IcaGetConfig(std::int32_t id, IcaConfig* ica) override
    {
        {
            std::lock_guard<std::mutex> l(m_);
            if (ica)
                *ica = config_;
        }
        return call("cti_IcaGetConfig", {id});
    }
    std::int32_t cti_SndSetConfig(std::int32_t id, const SndConfig*) override { return call("cti_SndSetConfig", {id}); }
    std::int32_t cti_SndGetConfig(std::int32_t id, SndConfig*) override { return call("cti_SndGetConfig", {id}); }
    std::int32_t cti_IcaSetAlert(std::int32_t id, std::int32_t alert) override
    {
        if (duringAlert)
            duringAlert();
        return call("cti_IcaSetAlert", {id, alert});
    }
    std::int32_t cti_Connect(std::int32_t id) override { return call("cti_Connect", {id}); }
    std::int32_t cti_AnswerCall(std::int32_t id, std::int32_t plci) override
    {
        return call("cti_AnswerCall", {id, plci});
    }
    std::int32_t cti_Disconnect(std::int32_t id) override { return call("cti_Disconnect", {id}); }
    std::int32_t cti_SndInStart(std::int32_t id) override { return call("cti_SndInStart", {id}); }
    std::int32_t cti_SndInStop(std::int32_t id) override { return call("cti_SndInStop", {id}); }
    std::int32_t cti_SndOutStart(std::int32_t id) override { return call("cti_SndOutStart", {id}); }
    std::int32_t cti_SndOutStop(std::int32_t id) override { return call("cti_SndOutStop", {id}); }
    std::int32_t cti_SndInFileStart(std::int32_t id, const char* fileName, std::int16_t format) override
    {
        return call("cti_SndInFileStart", {id, format}, 0, fileName);
    }
    std::int32_t cti_SndInFileStop(std::int32_t id) override { return call("cti_SndInFileStop", {id}); }
    std::int32_t cti_SndOutFileStart(std::int32_t id, const char* fileName) override
    {
        return call("cti_SndOutFileStart", {id}, 0, fileName);
    }
    std::int32_t cti_SndOutFileStop(std::int32_t id) override { return call("cti_SndOutFileStop", {id}); }
    std::int32_t cti_SendData(std::int32_t a, std::int32_t b, std::int32_t c) override
    {
        return call("cti_SendData", {a, b, c});
    }
    std::int32_t cti_SetDebugFlag(std::int32_t flag) override { return call("cti_SetDebugFlag", {flag}); }
    std::int32_t cti_GetCapiProfile(std::int32_t id, std::int32_t controller, std::uint8_t*) override
    {
        return call("cti_GetCapiProfile", {id, controller});
    }
    std::int32_t cti_GetCapiManufacturer(std::int32_t id, std::int32_t, std::uint8_t*) override
    {
        return call("cti_GetCapiManufacturer", {id});
    }
    std::int32_t cti_GetCapiSerialNumber(std::int32_t id, std::int32_t, std::uint8_t*) override
    {
        return call("cti_GetCapiSerialNumber", {id});
    }
    std::int32_t cti_GetCapiVersion(std::int32_t id, std::int32_t, std::uint8_t*) override
    {
        return call("cti_GetCapiVersion", {id});
    }

private:
    std::int32_t call(const std::string& name, std::vector<std::int32_t> args, std::int32_t def = 0,
                      const char* text = nullptr)
    {
        std::string line = name;
        for (std::int32_t a : args)
            line += " " + std::to_string(a);
        if (text)
            line += std::string(" ") + text;
        std::lock_guard<std::mutex> l(m_);
        journal_.push_back(line);
        auto it = codes.find(name);
        return it == codes.end() ? def : it->second;
    }

    mutable std::mutex m_;
    std::vector<std::string> journal_;
    IcaConfig config_{};
    SndConfig sound_{};
};

} // namespace mirla::calls::testing
