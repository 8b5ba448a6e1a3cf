/*
 * Works out from a program's own path which text files, stack process and version file belong to
 * it. A program in the build folder gets the build outputs. For others, the parent folders are
 * tried in turn as the installation root, nearest first, and the first whose launch folder has a
 * "lib" leading to the program's library folder is taken.
 */
#include "simulation/kelsim/InstalledFiles.h"

#include <filesystem>
#include <system_error>

namespace kelsim {
namespace {

namespace fs = std::filesystem;

// The same file or folder, both present.
bool Same(const fs::path& a, const fs::path& b) {
    // With an error code, a missing path gives false instead of an exception. Links are followed,
    // so different spellings of one folder match.
    std::error_code failed;
    return fs::equivalent(a, b, failed);
}

// A fixed absolute path below `root`.
fs::path Below(const fs::path& root, const char* fixed) { return root / fs::path(fixed).relative_path(); }

}  // namespace

bool FindInstallationFiles(const std::string& program, kelexample::tInstallationFiles& files,
                           std::string& error) {
    const fs::path folder = fs::path(program).parent_path();
    if (Same(folder, KEL_BUILD_PROGRAM_DIR)) {
        files = kelexample::BuildOutputs(folder.string());
        return true;
    }
    const fs::path libraries = (folder / KEL_INSTALL_BIN_TO_LIB).lexically_normal();
    for (fs::path root = folder.parent_path();; root = root.parent_path()) {
        const fs::path launch = Below(root, KEL_INSTALL_LAUNCH_DIR);
        if (Same(launch / "lib", libraries)) {
            const fs::path texts = Below(root, KEL_INSTALL_TEXT_DIR);
            files = {(texts / "kelvornStatus.txt").string(), (texts / "kelvrnipstack.txt").string(),
                     (launch / "kelvrnipstackp").string(),
                     (Below(root, KEL_INSTALL_VERSION_DIR) / "kelvrncfg.ini").string()};
            return true;
        }
        // The top folder is its own parent, so the search ends after trying it.
        if (root == root.parent_path()) break;
    }
    error = "no installation found for " + program + ": missing the stack process " +
            KEL_INSTALL_LAUNCH_DIR "/kelvrnipstackp with its link \"lib\" leading to " + libraries.string() +
            " below any parent folder (not installed without the \"simulation\" component? another prefix"
            " installed into the same root since?)";
    return false;
}

}  // namespace kelsim
