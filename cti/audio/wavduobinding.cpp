/*
 * Finds wavduo.so at run time and binds four of its functions by name. Wavduo builds that table
 * once, in a function-local static, looking first in the executable's folder and then in the
 * folder of the module that holds Wavduo. BindWavduo sets `loaded` only when every lookup
 * succeeded.
 */
#include "wavduobinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace cti::audio {

namespace {

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void* openBeside(const std::string& folder)
{
    const std::string p = folder + "/wavduo.so";
    return access(p.c_str(), R_OK) == 0 ? dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

WavduoApi bind()
{
    void* h = nullptr;
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept back for the terminator set
    // below. On failure it returns -1 and this folder is skipped.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        h = openBeside(folderOf(exe));
    }
    Dl_info info{};
    if (!h && dladdr(reinterpret_cast<void*>(&Wavduo), &info) && info.dli_fname)
        h = openBeside(folderOf(info.dli_fname));
    return BindWavduo(h);
}

} // namespace

WavduoApi BindWavduo(void* h)
{
    WavduoApi api;
    if (!h)
        return api;
    api.GetWaveFormat = reinterpret_cast<decltype(api.GetWaveFormat)>(dlsym(h, "wavduo_GetWaveFormat"));
    api.X2aLaw = reinterpret_cast<decltype(api.X2aLaw)>(dlsym(h, "wavduo_X2aLaw"));
    api.GetInDevCaps = reinterpret_cast<decltype(api.GetInDevCaps)>(dlsym(h, "wavduo_GetInDevCaps"));
    api.GetOutDevCaps = reinterpret_cast<decltype(api.GetOutDevCaps)>(dlsym(h, "wavduo_GetOutDevCaps"));
    api.loaded = api.GetWaveFormat && api.X2aLaw && api.GetInDevCaps && api.GetOutDevCaps;
    return api;
}

const WavduoApi& Wavduo()
{
    static const WavduoApi api = bind();
    return api;
}

} // namespace cti::audio
