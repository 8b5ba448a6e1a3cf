// Example: shows the folders the stack uses on a simulated system.
//
// Without KELVORN_SYSROOT it creates a temporary simulated system, runs
// itself again inside it (the standard folders are fixed when a process
// starts) and removes it afterwards. With KELVORN_SYSROOT set it uses that
// system as it is.
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Show(const std::string& name, const std::function<std::string()>& getter) {
    try {
        std::printf("  %-18s %s\n", name.c_str(), getter().c_str());
    } catch (const kelerr::ExceptionBase& failure) {
        std::printf("  %-18s (failed: %d)\n", name.c_str(), failure.GetCode());
    } catch (const nZOVURA000::cExceptionBase& failure) {
        std::printf("  %-18s (failed: 0x%08X)\n", name.c_str(), static_cast<unsigned>(failure.GetStatus().GetCode()));
    }
}

int ShowFolders() {
    std::printf("Simulated system: %s\n\nStandard folders:\n", kelsysroot::Root().c_str());
    qvpath::cSysqWrapper wrapper;
    using W = kelsysq::SysqWrapper_Linux;
    const std::pair<const char*, std::string (W::*)()> table[] = {
        {"prefixdir", &W::GetPrefixDir},         {"execprefixdir", &W::GetExecPrefixDir},
        {"bindir", &W::GetBinDir},               {"sbindir", &W::GetSbinDir},
        {"libdir", &W::GetLibDir},               {"lib32dir", &W::GetLib32Dir},
        {"lib64dir", &W::GetLib64Dir},           {"nativelibdir", &W::GetNativeLibDir},
        {"multiarchlibdir", &W::GetMultiarchLibDir}, {"libexecdir", &W::GetLibexecDir},
        {"sharedstatedir", &W::GetSharedStateDir}, {"datarootdir", &W::GetDataRootDir},
        {"datadir", &W::GetDataDir},             {"sysconfdir", &W::GetSysconfDir},
        {"localstatedir", &W::GetLocalStateDir}, {"runstatedir", &W::GetRunStateDir},
        {"includedir", &W::GetIncludeDir},       {"docdir", &W::GetDocDir},
        {"initddir", &W::GetInitdDir},
    };
    for (const auto& [key, getter] : table)
        Show(key, [&, getter = getter] { return (static_cast<W&>(wrapper).*getter)(); });
    Show("run", [&] { return wrapper.GetRunDir(); });
    Show("maker local state", [&] { return wrapper.GetKelLocalStateDir(); });
    Show("maker shared", [&] { return wrapper.GetKelSharedDir(); });
    Show("temporary", [&] { return wrapper.GetTempDir(); });
    Show("user config", [&] { return wrapper.GetUserConfigDir(false); });

    std::printf("\nProduct folders:\n");
    for (unsigned kind = 0; kind <= qvpath::kMaxFolderKind; ++kind) {
        Show("kind " + std::to_string(kind), [&] {
            qvpath::cSysqWrapper perPath;
            return qvpath::cPath(static_cast<int>(kind), perPath).GetPath();
        });
    }
    return 0;
}

// Lays out a simulated system below `root`: a home folder, a temporary
// folder, and the relocation file that points the library folder at the
// build's libraries.
void LayOutSystem(const fs::path& root, const fs::path& libraries) {
    fs::create_directories(root / "home/user");
    fs::create_directories(root / "tmp");
    std::ofstream relocations(root / "kelrelocations.conf");
    relocations << "# folders of the simulated installation\n";
    if (fs::is_directory(libraries)) relocations << "libdir=" << libraries.string() << "\n";
}

int RunInSimulatedSystem(const char* self) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kelvorn-example-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("kelvorn-example: cannot create a temporary simulated system");
        return 1;
    }
    const fs::path root = pattern;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path libraries = fs::weakly_canonical(program.parent_path() / "../lib", error);

    int result = 1;
    try {
        LayOutSystem(root, libraries);
        pid_t child = fork();
        if (child == 0) {
            setenv("KELVORN_SYSROOT", root.c_str(), 1);
            setenv("HOME", (root / "home/user").c_str(), 1);
            setenv("TMPDIR", (root / "tmp").c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            // Sanitizer builds lose the RUNPATH for libraries loaded by name.
            std::string path = libraries.string();
            if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) path += std::string(":") + old;
            setenv("LD_LIBRARY_PATH", path.c_str(), 1);
            execl(program.empty() ? self : program.c_str(), self, static_cast<char*>(nullptr));
            std::perror("kelvorn-example: exec");
            _exit(127);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result = WEXITSTATUS(status);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kelvorn-example: %s\n", failure.what());
    }
    fs::remove_all(root, error);
    return result;
}

}  // namespace

int main(int, char** argv) {
    if (kelsysroot::IsActive()) return ShowFolders();
    return RunInSimulatedSystem(argv[0]);
}
