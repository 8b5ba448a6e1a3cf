#pragma once
// Helpers shared by the configuration-store tests.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/settings/iFileReaderWriter.h"

namespace hwconfigtest {

// A file object in memory: counts the rewrites and keeps the last text.
class tMemoryFile : public iFileReaderWriter {
public:
    int Read(std::ostream& out) override {
        out << text;
        return EOF;
    }
    int Write(std::istream& in) override {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ++writes;
        return 0;
    }

    std::string text;
    int writes = 0;
};

// The status word a throwing call leaves; empty when it returns.
inline cEnsStatus StatusOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const nZOVURA000::cExceptionBase& failure) {
        return failure.GetStatus();
    }
    return {};
}

inline constexpr uint32_t kComponent = 10;

// The configuration file of the store's own layout.
inline constexpr const char kSampleFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<KEL-Vorn_Hardware_Configuration version =\"1.0\" magnum=\"7\">\n"
    "  <Device serialnumber=\"0x1A2B3C\" alias=\"Bench,3\">\n"
    "    <Port protocol=\"1\" portindex=\"1\">\n"
    "      <Property portnumber=\"1\"/>\n"
    "    </Port>\n"
    "    <Port protocol=\"3\" portindex=\"2\">\n"
    "      <Property portnumber=\"4\"/>\n"
    "    </Port>\n"
    "  </Device>\n"
    "</KEL-Vorn_Hardware_Configuration>\n";

}  // namespace hwconfigtest
