#pragma once
// A simulated installation per test: the maker's shared folder below a
// fresh simulated root, with error-text files written by the test.
#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"

namespace xlatortest {

class SimulatedInstallation {
public:
    SimulatedInstallation() : m_root(), m_sysroot("KELVORN_SYSROOT", m_root.path()), m_tmp("TMPDIR", std::nullopt) {}

    std::string SharedDir() const { return m_root.path() + "/usr/local/kelware/share"; }
    std::string ErrorsDir() const { return SharedDir() + "/errors"; }
    std::string Folder(const std::string& relative) const { return m_root.file(relative); }

    // An error-text file with one entry per code.
    void WriteErrors(const std::string& path, std::initializer_list<std::pair<int, std::string>> entries) const {
        std::string text = "<?xml version=\"1.0\">\n<keldocument>\n";
        for (const auto& [code, description] : entries)
            text += "<kelerror code=\"" + std::to_string(code) + "\">\n" + description + "\n</kelerror>\n";
        keltest::writeFile(path, text + "</keldocument>\n");
    }

private:
    keltest::TempDir m_root;
    keltest::ScopedEnv m_sysroot;
    keltest::ScopedEnv m_tmp;
};

// A status with a code set at a location of the client library.
inline kelerr::Status MakeStatus(int32_t code, const std::string& extraMembers = "") {
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{"stack.cpp", 12, "kelvrnipstack", "((int32_t)code)"});
    if (!extraMembers.empty()) {
        std::string json = status.GetJson();
        json.pop_back();
        status.SetJson((json + "," + extraMembers + "}").c_str());
    }
    return status;
}

}  // namespace xlatortest
