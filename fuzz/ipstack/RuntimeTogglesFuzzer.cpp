// The client library's settings file of its feature toggles and the
// maker's shared-folder pointer file: any bytes give a toggle that is on
// only when read without failure, and a trimmed folder.
#include <cctype>
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/api/RuntimeToggles.h"
#include "ipstack/api/kelsysqFolders.h"
#include "support/FuzzSandbox.h"

namespace {

// Writes the input to both settings files, then checks what the readers make of it, calling Fail
// when a rule is broken. A toggle is read twice through one object: a failed first read must give
// the default, and the second read, asked with the opposite default, must succeed with the same
// value, which shows it came from the cache. The shared folder must be read without error and be
// empty or trimmed.
void CheckToggle(bool defaultValue) {
    runtime_toggles::SystemSettingsAccessor accessor;
    runtime_toggles::tStatus status;
    runtime_toggles::tBoolToggles toggles(accessor, "kelvrnipstack", "features.ini", "kelware", status);
    // Starts as the opposite of the default, so a failed read that leaves it untouched is noticed.
    bool value = !defaultValue;
    toggles.Get("debugInformation", defaultValue, value, status);
    if (status.code != 0 && value != defaultValue) kelfuzz::Fail("a failed read did not give the default");
    bool again = !value;
    runtime_toggles::tStatus second;
    toggles.Get("debugInformation", !defaultValue, again, second);
    if (again != value || second.code != 0) kelfuzz::Fail("the cached value changed");
}

void CheckSharedDir() {
    std::string folder;
    kelerr::Status status;
    kelsysq::GetSharedDir(folder, status);
    if (status.code != 0) kelfuzz::Fail("shared folder failed with %d", status.GetCode());
    // An empty folder is a valid result, and back() and front() below need at least one character.
    if (folder.empty()) return;
    // isspace is undefined for negative values, which a plain char above 0x7F can be.
    const unsigned char last = static_cast<unsigned char>(folder.back());
    if (last == '/' || last == '\0' || std::isspace(last)) kelfuzz::Fail("shared folder not trimmed at its end");
    if (std::isspace(static_cast<unsigned char>(folder.front()))) kelfuzz::Fail("shared folder not trimmed at its start");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::WriteFile(kelfuzz::InRoot("/var/local/kelware/systemsettings/kelvrnipstack_features.ini"), data, size);
    kelfuzz::WriteFile(kelfuzz::InRoot("/etc/kelware/share/share.dir"), data, size);
    // Both defaults are tried, each with a new toggles object.
    CheckToggle(false);
    CheckToggle(true);
    CheckSharedDir();
    return 0;
}
