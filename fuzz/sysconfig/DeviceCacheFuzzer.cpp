// The expert's device cache file: the input is read as the model reads it
// at start. A file the reader takes is written again; that text must read
// back to the same records and write the same text once more.
#include <cstdint>
#include <string>

#include "support/FuzzSandbox.h"
#include "sysconfig/cache/DeviceCacheFile.h"
#include "sysconfig/device/cVornDevice.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::shared_ptr<kelvornsae::iConfigurationSession> session;
    kelvornsae::tDeviceRecords devices;
    if (!kelvornsae::ReadDeviceCacheText(text, session, devices)) {
        if (!devices.empty()) kelfuzz::Fail("a rejected file left records");
        return 0;
    }
    const std::string written = kelvornsae::DeviceCacheText(devices);
    kelvornsae::tDeviceRecords again;
    if (!kelvornsae::ReadDeviceCacheText(written, session, again)) kelfuzz::Fail("a written file is rejected");
    if (again.size() != devices.size()) kelfuzz::Fail("a written file reads back another device count");
    if (kelvornsae::DeviceCacheText(again) != written) kelfuzz::Fail("a written file does not write back the same");
    return 0;
}
