// The XML reader's scanner of plain documents against Expat without
// namespace processing on the same bytes: what the scanner takes Expat must
// parse, with the same elements, attributes, texts and offsets.
#include <cstdint>
#include <string>

#include "support/FuzzSandbox.h"
#include "tests/database/xmldom/QuickScanEvents.h"

namespace {

std::string joined(const keltest::xmlscan::Events& events) {
    std::string out;
    for (const std::string& line : events.lines) out += line + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    keltest::xmlscan::Recorder scanned;
    if (!keltest::xmlscan::scan(bytes, scanned)) return 0;
    keltest::xmlscan::Events expected;
    if (!keltest::xmlscan::expatEvents(bytes, expected))
        kelfuzz::Fail("the scanner took a document Expat refuses:\n%s", joined(scanned.events).c_str());
    if (scanned.events.lines != expected.lines)
        kelfuzz::Fail("the scanner's events differ from Expat's:\n%s\n-- Expat --\n%s", joined(scanned.events).c_str(),
                      joined(expected).c_str());
    return 0;
}
