// Starts a program of the benchmarks (build/bin/mirla, or a reference) in a
// folder of its own, as the program tests do: offscreen, with HOME, the
// runtime and configuration folders and the registry file inside it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace mirla::bench {

// The child's pid (-1 when none could be made).
inline pid_t StartInFolder(const std::string& exe, const std::vector<std::string>& args, const std::string& dir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("MIRLA_REGISTRY", (dir + "/Mirla.reg").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<std::string> all{exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace mirla::bench
