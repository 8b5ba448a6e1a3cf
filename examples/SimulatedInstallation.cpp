/*
 * Prepares a simulated installation: it creates folders, writes firmware image files, copies
 * status texts and the version file, links the stack program and the host's network interfaces,
 * and adds two-port boards wired to a bus. Folders are checked to lie below the simulated root
 * before they are created. The steps that place files turn exceptions into false with a text in
 * `error`. Boards already present are left as they are.
 */
#include "examples/SimulatedInstallation.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "foundation/kelsysq/StandardPathTable.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace kelexample {
namespace {

namespace fs = std::filesystem;

constexpr int kDatabaseCacheFolderKind = 1;
constexpr int kFirmwareFolderKind = 4;
// Home of the version file ("kelvrncfg.ini").
constexpr int kProductDataFolderKind = 5;
constexpr int kDataFolderKind = 6;
constexpr int kEnglishTextFolderKind = 7;
// Home of the automotive-Ethernet port settings ("kelvrnae.ini").
constexpr int kEthernetSettingsFolderKind = 18;
// PCI device id of the two-port automotive-Ethernet board of the hardware
// manager's catalogue.
constexpr uint32_t kTwoPortEthernetBoard = 31261;
// Versions the simulated boards report and their images carry.
constexpr uint32_t kFpgaVersion = 0x00070001;
constexpr uint32_t kFirmwareVersion = 0x00030002;

std::string FolderOfKind(int kind) {
    qvpath::cSysqWrapper wrapper;
    return qvpath::cPath(kind, wrapper).GetPath();
}

void PutBigEndian(std::string& bytes, size_t at, uint32_t value) {
    // Most significant byte first, whatever the host's byte order: 0x00070001 is stored as 00 07
    // 00 01. The caller provides four bytes from `at` on.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// An image file: header (data offset, image version, firmware version, byte
// sum of the data), then the data.
std::string ImageFile(uint32_t imageVersion, uint32_t firmwareVersion, size_t dataSize) {
    std::string bytes(16 + dataSize, '\0');
    uint32_t sum = 0;
    for (size_t i = 0; i < dataSize; ++i) {
        // A fixed pattern cut to one byte: 3, 10, 17 and so on, with index 37 giving 262 - 256 =
        // 6. The same size thus gives the same data and sum.
        const auto byte = static_cast<uint8_t>(i * 7 + 3);
        bytes[16 + i] = static_cast<char>(byte);
        sum += byte;
    }
    // The data offset, 16, is the header's own length: four fields of four bytes.
    PutBigEndian(bytes, 0, 16);
    PutBigEndian(bytes, 4, imageVersion);
    PutBigEndian(bytes, 8, firmwareVersion);
    // The sum must cover exactly the data bytes written above, so it is stored after the loop.
    PutBigEndian(bytes, 12, sum);
    return bytes;
}

// A simulated installation never reaches outside its simulated root.
void RequireBelowRoot(const fs::path& folder) {
    const std::string root = kelsysroot::Root();
    // The slash keeps a sibling such as /sim/root2 from passing for /sim/root; the root itself
    // does not pass either. An empty root is refused, or every absolute path would match.
    if (root.empty() || folder.string().rfind(root + "/", 0) != 0)
        throw std::runtime_error("not below the simulated root (KELVORN_SYSROOT): " + folder.string());
}

bool WriteFile(const fs::path& path, const std::string& content, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) error = "cannot write " + path.string();
    return static_cast<bool>(out);
}

constexpr const char kStackProgram[] = "kelvrnipstackp";
constexpr const char kVersionFile[] = "kelvrncfg.ini";

// Where the IP-stack library starts the stack process: the multi-arch
// library folder, then "kel-vorn".
fs::path StackProgramFolder() {
    kelerr::Status status;
    std::string folder;
    kelsysq::StandardPathTable::Instance(status).Lookup("multiarchlibdir", folder, status);
    // A failed lookup is thrown, so that Place reports it like a file system error.
    if (status.IsFatal()) throw std::runtime_error(std::string("no multi-arch library folder: ") + status.GetJson());
    return fs::path(folder) / "kel-vorn";
}

}  // namespace

tInstallationFiles BuildOutputs(const std::string& programFolder) {
    // Only names the files; whether they exist is left to Place. The values are matched to the
    // struct's fields by position.
    const fs::path from(programFolder);
    return {(from / "kelvorn-example-status.txt").string(), (from / "kelvrnipstack-status.txt").string(),
            (from / kStackProgram).string(), (from / kVersionFile).string()};
}

namespace {

// PlaceInstallationFiles; a missing file fails when `required`, else it is
// left out.
bool Place(const tInstallationFiles& files, bool required, std::string& error) {
    // The files are checked before the first copy, so a missing one leaves the installation
    // untouched.
    if (required)
        for (const std::string& file : {files.publicTexts, files.ipStackTexts, files.stackProgram, files.versionFile})
            if (!fs::is_regular_file(file)) {
                error = "missing: " + file;
                return false;
            }
    try {
        const fs::path texts = FolderOfKind(kEnglishTextFolderKind);
        RequireBelowRoot(texts);
        fs::create_directories(texts);
        const fs::path data = FolderOfKind(kProductDataFolderKind);
        RequireBelowRoot(data);
        fs::create_directories(data);
        for (const auto& [from, to] : {std::pair{files.publicTexts, texts / "kelvornStatus.txt"},
                                       std::pair{files.ipStackTexts, texts / "kelvrnipstack.txt"},
                                       std::pair{files.versionFile, data / kVersionFile}}) {
            // If the target does not exist yet, equivalent sets `absent` and answers false, and
            // the copy goes ahead. A file that is its own target is skipped, as copying it onto
            // itself would fail.
            std::error_code absent;
            if (!fs::is_regular_file(from) || fs::equivalent(from, to, absent)) continue;
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
            // Every user reads them.
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        }
        if (!fs::is_regular_file(files.stackProgram)) return true;
        const fs::path folder = StackProgramFolder();
        RequireBelowRoot(folder);
        const fs::path target = folder / kStackProgram;
        fs::create_directories(folder);
        // An old link is replaced, even a dangling one, so that it points to the present program;
        // a regular file at that place is kept.
        if (fs::is_symlink(target)) fs::remove(target);
        // The link text must be absolute, since a relative one would be resolved from the link's
        // folder.
        if (!fs::exists(target)) fs::create_symlink(fs::absolute(files.stackProgram), target);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

}  // namespace

bool PlaceInstallationFiles(const tInstallationFiles& files, std::string& error) { return Place(files, true, error); }

bool PlaceBuildOutputs(const std::string& programFolder, std::string& error) {
    return Place(BuildOutputs(programFolder), false, error);
}

bool LinkHostInterfaces(std::string& error) {
    try {
        // With an empty root this is the relative path sys/class, which RequireBelowRoot refuses
        // before anything is created.
        const fs::path classes = fs::path(kelsysroot::Root()) / "sys" / "class";
        RequireBelowRoot(classes);
        fs::create_directories(classes);
        // symlink_status does not follow the link, so a dangling `net` counts as present and is
        // not created twice.
        if (!fs::exists(fs::symlink_status(classes / "net"))) fs::create_directory_symlink("/sys/class/net", classes / "net");
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

bool LayOutInstallation(std::string& error) {
    try {
        // All four folders are checked before the first is created.
        for (const int kind : {kDataFolderKind, kDatabaseCacheFolderKind, kEthernetSettingsFolderKind, kFirmwareFolderKind})
            RequireBelowRoot(FolderOfKind(kind));
        fs::create_directories(FolderOfKind(kDataFolderKind));
        fs::create_directories(FolderOfKind(kDatabaseCacheFolderKind));
        fs::create_directories(FolderOfKind(kEthernetSettingsFolderKind));
        const fs::path firmware = FolderOfKind(kFirmwareFolderKind);
        fs::create_directories(firmware);
        // The FPGA images carry only the image version and the firmware images below only the
        // firmware version; the other field is 0. With the header the files are 5016 and 2516
        // bytes long.
        for (const char* name :
             {"ensCan1PortFpga.enb", "ensCan2PortsFpga.enb", "ensLin2PortsFpga.enb", "ensFlexRay2PortsFpga.enb"})
            if (!WriteFile(firmware / name, ImageFile(kFpgaVersion, 0, 5000), error)) return false;
        for (const char* name : {"vornPciCanFirmware.enb", "vornPciLinFirmware.enb", "vornFlexRayFirmware.enb"})
            if (!WriteFile(firmware / name, ImageFile(0, kFirmwareVersion, 2500), error)) return false;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

bool AddTwoPortBoard(const std::string& kind, const std::string& name, const std::string& bus, std::string& error) {
    kelsim::cSimSystem system;
    kelsim::tBoardInfo info;
    std::string notFound;
    // A board of that name counts as done before `kind` and `bus` are looked at; `notFound` keeps
    // the lookup's text out of `error`.
    if (system.FindBoard(name, info, notFound)) return true;
    if (kind == "ae") {
        kelsim::ae::tAeBoardSetup setup;
        setup.name = name;
        setup.ports = 2;
        setup.pciDeviceId = kTwoPortEthernetBoard;
        std::string created;
        if (!kelsim::ae::CreateAeBoard(system, setup, created, error)) return false;
    } else {
        kelsim::tBoardParams def;
        def.kind = kind;
        def.name = name;
        def.ports = 2;
        // The same versions as in the images of LayOutInstallation, so board and image agree.
        def.fpgaVersion = kFpgaVersion;
        def.firmwareVersion = kFirmwareVersion;
        if (!system.CreateBoard(def, info, error)) return false;
    }
    // Ports 0 and 1 join the same bus; if the first connect fails, the second is not tried.
    return system.Connect(name, 0, bus, error) && system.Connect(name, 1, bus, error);
}

// Does the same as the "ae" case of AddTwoPortBoard: find by name, else create with two ports and
// connect both.
bool AddTwoPortEthernetBoard(const std::string& name, const std::string& bus, std::string& error) {
    kelsim::cSimSystem system;
    kelsim::tBoardInfo info;
    std::string notFound;
    if (system.FindBoard(name, info, notFound)) return true;
    kelsim::ae::tAeBoardSetup setup;
    setup.name = name;
    setup.ports = 2;
    setup.pciDeviceId = 31261;  // a board of the hardware manager's catalogue
    std::string created;
    return kelsim::ae::CreateAeBoard(system, setup, created, error) && system.Connect(name, 0, bus, error) &&
           system.Connect(name, 1, bus, error);
}

}  // namespace kelexample
