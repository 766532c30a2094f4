// The exchange named by MIRLA_CAPI_CONFIG: what of such a file reaches
// libcapi20, and what is refused.
#include <gtest/gtest.h>

#include <capi20.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capiconfig.h"

using namespace cti;

namespace {

// A file in the test's own home folder.
std::string Write(const std::string& name, const std::string& text)
{
    const std::string path = (std::filesystem::path(std::getenv("HOME")) / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(CapiConfiguration, TheRemoteLineIsTakenAsLibcapi20TakesIt)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const std::string longLine = "REMOTE rcapi " + std::string(1100, 'h') + " 1\n";
    const Case cases[] = {
        {"REMOTE rcapi 127.0.0.1 15555\n", true, "127.0.0.1", 15555},
        {"# a comment\n\n  REMOTE\trcapi  ::1   40000  \n", true, "::1", 40000},
        {"REMOTE rcapi a 1\nREMOTE rcapi b 2\n", true, "b", 2},
        // libcapi20's own port where none or 0 is given.
        {"REMOTE rcapi exchange\n", true, "exchange", 2662},
        {"REMOTE rcapi exchange 0\n", true, "exchange", 2662},
        {"REMOTE rcapi exchange 65536\n", false, "", 0},
        {"REMOTE rcapi exchange 15555x\n", false, "", 0},
        {"REMOTE rcapi exchange -1\n", false, "", 0},
        {"REMOTE rcapi\n", false, "", 0},
        {"TRACELEVEL 5\n", false, "", 0},
        {"#REMOTE rcapi 127.0.0.1 15555\n", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        const std::string path = Write("capiconfig_test.conf", c.text);
        RemoteExchange exchange;
        std::string why;
        EXPECT_EQ(ReadRemoteExchange(path, exchange, why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(exchange.driver, "rcapi") << c.text;
            EXPECT_EQ(exchange.host, c.host) << c.text;
            EXPECT_EQ(exchange.port, c.port) << c.text;
        } else {
            EXPECT_NE(why.find(path), std::string::npos) << why;
        }
    }
    // A line longer than libcapi20 reads is none; a file far larger than a
    // configuration is not read at all.
    RemoteExchange exchange;
    std::string why;
    EXPECT_FALSE(ReadRemoteExchange(Write("capiconfig_test.conf", longLine), exchange, why));
    EXPECT_FALSE(ReadRemoteExchange(Write("capiconfig_test.conf", "REMOTE rcapi host 1\n" + std::string(1 << 20, '#')),
                                    exchange, why));
    EXPECT_FALSE(ReadRemoteExchange("/nonexistent/capi20.conf", exchange, why));
}

TEST(CapiConfiguration, TheNamedExchangeReachesLibcapi20)
{
    const char* const driver = capi20ext_get_driver();
    const std::string before = driver ? driver : "";
    // A file it cannot use changes nothing.
    setenv("MIRLA_CAPI_CONFIG", Write("capiconfig_test.conf", "REMOTE rcapi host 99999\n").c_str(), 1);
    UseNamedCapiConfiguration();
    EXPECT_EQ(capi20ext_get_driver(), before);

    setenv("MIRLA_CAPI_CONFIG", Write("capiconfig_test.conf", "REMOTE rcapi 127.0.0.2 15555\n").c_str(), 1);
    UseNamedCapiConfiguration();
    unsetenv("MIRLA_CAPI_CONFIG");
    EXPECT_STREQ(capi20ext_get_driver(), "rcapi");
    EXPECT_STREQ(capi20ext_get_host(), "127.0.0.2");
    EXPECT_EQ(capi20ext_get_port(), 15555);
}

} // namespace
