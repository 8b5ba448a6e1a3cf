// kelsim-sysconfig: drives the system-configuration expert plug-in the way
// the framework does, one command per run, and prints JSON lines.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "simulation/sysconfighost/Commands.h"
#include "simulation/sysconfighost/PluginHost.h"

namespace {

// build/bin/kelsim-sysconfig -> build/lib/libvorn.so.1
std::string DefaultPlugin() {
    char self[4096];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libvorn.so.1";
    std::string path(self, size_t(n));
    // Two cuts at the last slash: /w/build/bin/kelsim-sysconfig becomes /w/build/bin, then
    // /w/build, to which the library path is added.
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/lib/libvorn.so.1";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string plugin = DefaultPlugin();
    // The option counts only as the first argument and with a value after it; otherwise it stays
    // in args and is taken as the command name.
    if (args.size() >= 2 && args[0] == "--plugin") {
        plugin = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << kelsimsysconfig::Usage();
        return args.empty() ? 2 : 0;
    }

    kelsimsysconfig::cPluginHost host(std::cout);
    HRESULT result = host.Create(plugin);
    if (result >= 0) result = host.QueryInterfaces();
    if (result >= 0) result = host.Initialize();
    bool referencesOk = true;
    if (result >= 0) {
        const HRESULT command = kelsimsysconfig::RunCommand(host, args, std::cout, referencesOk);
        host.ReportCall("result", command);
        result = command;
    }
    // Close is called directly, even after a failed step, because the destructor would discard its
    // result.
    if (!host.Close()) referencesOk = false;
    std::cout << "{\"check\":\"references\",\"ok\":" << (referencesOk ? "true" : "false") << "}\n";
    // A leaked reference outranks the command's result: E_INVALIDARG with a leak exits with 3, not
    // 2.
    if (!referencesOk) return 3;
    if (result == E_INVALIDARG) return 2;
    return result < 0 ? 1 : 0;
}
