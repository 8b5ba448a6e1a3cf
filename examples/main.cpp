// Example: shows the folders the stack uses on a simulated system, then
// through the public API moves frames from CAN1 to CAN2 (two ports of one
// simulated board wired to one bus), converts signals of the bundled
// database ("vehicle.dbc") to frames and back without a bus, and sends
// signal values from CAN1 to CAN2; then frames from ENET1 to ENET2 (an
// automotive-Ethernet board wired port to port) are logged to a pcapng file
// (KELVORN_EXAMPLE_CAPTURE names it; by default it lies in the simulated
// system's temporary folder).
//
// Without KELVORN_SYSROOT it creates a temporary simulated system (folders,
// board images, the board and a copy of the database), runs itself again
// inside it (the standard folders are fixed when a process starts) and
// removes it afterwards. With KELVORN_SYSROOT set it uses that system as it
// is, and the database where it lies.
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "examples/EthernetCapture.h"
#include "examples/ExampleSupport.h"
#include "examples/IpStackEcho.h"
#include "examples/ProductIpStack.h"
#include "examples/SignalConversion.h"
#include "examples/SignalLoopback.h"
#include "examples/SimulatedInstallation.h"
#include "kelvorn.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Set in the run inside the example's own temporary system.
constexpr const char kOwnSystem[] = "KELVORN_EXAMPLE_OWN_SYSTEM";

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

// ---- frames from CAN1 to CAN2

using kelexample::Check;
using kelexample::Pack;
using kelexample::PrintFrames;
using kelexample::tFrame;

// An output stream session on CAN1 writes frames; an input stream session
// on CAN2 reads them back off the bus.
int MoveFrames() {
    std::printf("\nFrames from CAN1 to CAN2 (CAN FD with bit-rate switch):\n");
    tSessionRef input = 0;
    tSessionRef output = 0;
    bool ok = Check(qvCreateSession(":can_fd_brs:", "", "", "CAN2", qvMode_FrameInStream, &input),
                    "qvCreateSession(CAN2, frame input stream)") &&
              Check(qvCreateSession(":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream, &output),
                    "qvCreateSession(CAN1, frame output stream)") &&
              Check(qvStart(input, 0), "qvStart(CAN2)");
    const std::vector<tFrame> frames = {
        {0x123, 0x00, {0x11, 0x22, 0x33, 0x44}},
        {0x18FEF100 | 0x20000000, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x456, 0x18, std::vector<uint8_t>(20, 0xA5)},
        {0x7FF, 0x10, {}},
    };
    const std::vector<uint8_t> sent = Pack(frames);
    if (ok) {
        ok = Check(qvWriteFrame(output, sent.data(), static_cast<uint32_t>(sent.size()), 1.0), "qvWriteFrame");
        if (ok) PrintFrames("sent", sent.data(), static_cast<uint32_t>(sent.size()));
    }
    if (ok) {
        std::vector<uint8_t> received(sent.size());
        uint32_t bytes = 0;
        ok = Check(qvhdnReadFrame(input, received.data(), static_cast<uint32_t>(received.size()),
                                  static_cast<uint32_t>(frames.size()), 2.0, &bytes),
                   "qvReadFrame");
        if (ok) PrintFrames("received", received.data(), bytes);
        if (ok && bytes != sent.size()) {
            std::printf("  %u of %zu bytes arrived\n", bytes, sent.size());
            ok = false;
        }
    }
    if (output != 0) Check(qvClear(output), "qvClear(CAN1)");
    if (input != 0) Check(qvClear(input), "qvClear(CAN2)");
    return ok ? 0 : 1;
}

// ---- the bundled database and status texts

constexpr const char kDatabaseFile[] = "vehicle.dbc";

// A file installed next to the program; empty when there is none.
fs::path NextToProgram(const char* name) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path file = program.parent_path() / name;
    return !error && fs::is_regular_file(file, error) ? file : fs::path();
}

// The database installed next to the program, else the one in the sources.
fs::path BundledDatabase() {
    const fs::path installed = NextToProgram(kDatabaseFile);
    return installed.empty() ? fs::path(KEL_EXAMPLE_SOURCE_DIR) / kDatabaseFile : installed;
}

bool CopyInto(const fs::path& source, const fs::path& folder, const char* name) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (!failure) fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing, failure);
    if (failure) std::printf("cannot copy %s: %s\n", source.c_str(), failure.message().c_str());
    return !failure;
}

// In the example's own system: the installation, the board, the status
// texts and a copy of the database inside the system. Answers the database
// path, empty on failure.
std::string PrepareOwnSystem() {
    std::string error;
    if (!kelexample::LayOutInstallation(error) ||
        !kelexample::AddTwoPortBoard("can", "example-can", "example-bus", error) ||
        !kelexample::AddTwoPortEthernetBoard("example-ae", "example-ae-bus", error)) {
        std::printf("cannot lay out the simulated system: %s\n", error.c_str());
        return {};
    }
    std::error_code noProgram;
    const fs::path programFolder = fs::read_symlink("/proc/self/exe", noProgram).parent_path();
    if (noProgram || !kelexample::PlaceBuildOutputs(programFolder.string(), error)) {
        std::printf("cannot lay out the simulated system: %s\n", noProgram ? noProgram.message().c_str() : error.c_str());
        return {};
    }
    // The host stack's interfaces are the machine's own.
    if (!kelexample::LinkHostInterfaces(error)) std::printf("cannot show the host's interfaces: %s\n", error.c_str());
    const fs::path folder = fs::path(kelsysroot::Root()) / "databases";
    return CopyInto(BundledDatabase(), folder, kDatabaseFile) ? (folder / kDatabaseFile).string() : std::string();
}

// Where the Ethernet step writes its capture file: KELVORN_EXAMPLE_CAPTURE,
// else the simulated system's temporary folder.
std::string CapturePath() {
    const char* path = std::getenv("KELVORN_EXAMPLE_CAPTURE");
    if (path && *path) return path;
    std::string folder;
    kelsysq::GetTempDir(folder);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder + "/kelvorn-example-enet2.pcapng";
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
            setenv(kOwnSystem, "1", 1);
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
    if (kelsysroot::IsActive()) {
        const std::string database = std::getenv(kOwnSystem) ? PrepareOwnSystem() : BundledDatabase().string();
        if (database.empty()) return 1;
        int failed = ShowFolders();
        failed |= MoveFrames();
        failed |= kelexample::ConvertSignals(database);
        failed |= kelexample::LoopSignals(database);
        failed |= kelexample::LogEthernetFrames(CapturePath());
        failed |= kelexample::ShowHostIpStack();
        failed |= kelexample::RunProductIpStack(std::getenv(kOwnSystem) != nullptr);
        std::printf(failed ? "\nThe example failed.\n" : "\nDone.\n");
        return failed ? 1 : 0;
    }
    return RunInSimulatedSystem(argv[0]);
}
