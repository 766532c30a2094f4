// The exchange named by the environment. libcapi20 finds its configuration
// only in $HOME/.capi20rc and /etc/capi20.conf; a program that runs with the
// user's own home but must reach another exchange (the run command's
// simulator) names a file of the same form in MIRLA_CAPI_CONFIG instead.
// Its REMOTE line ("REMOTE driver host port") is handed to libcapi20 before
// its first call. libcapi20 reads its own configuration at that call all the
// same: where the machine has one, that one decides.
// Thread: the library's load, before any other thread uses libcapi20.
#ifndef MIRLA_CTI_CAPICONFIG_H
#define MIRLA_CTI_CAPICONFIG_H

#include <string>

namespace cti {

struct RemoteExchange {
    std::string driver; // libcapi20's remote module, as "rcapi"
    std::string host;
    int port = 0;
};

// The REMOTE line of a configuration in libcapi20's form (the last one, as
// libcapi20 takes it; '#' starts a comment line; a port of 0 or none is
// libcapi20's 2662). False, with why, when the file cannot be read, holds no
// such line or its port is not one.
bool ReadRemoteExchange(const std::string& path, RemoteExchange& exchange, std::string& why);

// Hands the file named by MIRLA_CAPI_CONFIG, when that is set, to libcapi20;
// a file it cannot use is told on standard error and changes nothing.
void UseNamedCapiConfiguration();

} // namespace cti

#endif
