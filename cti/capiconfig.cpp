/*
 * Reads a libcapi20-style configuration file named by MIRLA_CAPI_CONFIG and hands its REMOTE
 * driver, host and port to libcapi20's setters. ReadRemoteExchange loads the file through
 * ReadRegular with a size cap, scans every line, and keeps the fields of the last REMOTE line.
 * UseNamedCapiConfiguration writes any failure to standard error and then leaves libcapi20's
 * settings untouched.
 */
#include "capiconfig.h"

#include "regularfile.h"

#include <capi20.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace cti {
namespace {

// libcapi20 reads lines into 1024 bytes and keeps driver and host in as
// many; a longer line is not one it would take either.
constexpr std::size_t kLineLimit = 1023;
constexpr std::size_t kFileLimit = 64 * 1024;
constexpr int kDefaultPort = 2662;

void SetText(void (*set)(char*), const std::string& text)
{
    // The setters take a non-const char*, so the text is copied into a writable, NUL-terminated
    // buffer.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    set(bytes.data());
}

} // namespace

bool ReadRemoteExchange(const std::string& path, RemoteExchange& exchange, std::string& why)
{
    std::string bytes;
    switch (mirla::files::ReadRegular(path.c_str(), kFileLimit, bytes)) {
    case mirla::files::ReadResult::kRead:
        break;
    case mirla::files::ReadResult::kTooLarge:
        why = path + ": larger than a CAPI configuration";
        return false;
    default:
        why = path + ": cannot be read";
        return false;
    }
    std::istringstream lines(bytes);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        if (line.size() > kLineLimit)
            continue;
        std::istringstream words(line);
        std::string keyword, driver, host, port;
        words >> keyword >> driver >> host >> port;
        if (keyword != "REMOTE")
            continue;
        int number = 0;
        // A missing port leaves number at 0, which becomes kDefaultPort below; an explicit "0"
        // does the same. "70000", "-1" or "26a" fails the whole read.
        if (!port.empty()) {
            const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
            if (error != std::errc() || end != port.data() + port.size() || number < 0 || number > 65535) {
                why = path + ": \"" + port + "\" is no port";
                return false;
            }
        }
        exchange.driver = driver;
        exchange.host = host;
        exchange.port = number == 0 ? kDefaultPort : number;
        found = true;
    }
    // A later REMOTE line overwrites the fields of earlier ones, so one without a host empties
    // host, and this check then fails even though found is set.
    if (!found || exchange.driver.empty() || exchange.host.empty()) {
        why = path + ": no line \"REMOTE driver host port\"";
        return false;
    }
    return true;
}

void UseNamedCapiConfiguration()
{
    const char* path = std::getenv("MIRLA_CAPI_CONFIG");
    if (!path || !*path)
        return;
    RemoteExchange exchange;
    std::string why;
    if (!ReadRemoteExchange(path, exchange, why)) {
        std::fprintf(stderr, "cti: MIRLA_CAPI_CONFIG: %s\n", why.c_str());
        return;
    }
    SetText(capi20ext_set_driver, exchange.driver);
    SetText(capi20ext_set_host, exchange.host);
    capi20ext_set_port(exchange.port);
}

} // namespace cti
