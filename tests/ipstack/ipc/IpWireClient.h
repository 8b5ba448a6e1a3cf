#pragma once
// python3-thrift as an independent client of an "ip" handler: code generated
// from the interface definition, run by ip_wire_client.py over the
// NUL-padded abstract address; every method with boundary values. The
// including target defines KEL_THRIFT_COMPILER, KEL_IPSTACK_IDL and
// KEL_IP_WIRE_CLIENT.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ipstack/idl/IpcEndpoint.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace ipwire {

// Generates the python3-thrift client code into `folder`; false (with a
// test failure) when the compiler fails.
inline bool GeneratePythonClient(const std::string& folder) {
    std::string output;
    const int generated =
        keltest::RunProgram({KEL_THRIFT_COMPILER, "--gen", "py", "-out", folder, KEL_IPSTACK_IDL}, &output);
    EXPECT_EQ(generated, 0) << output;
    return generated == 0;
}

// The abstract address of `endpointName`, NUL byte first, in hexadecimal.
inline std::string HexAddress(const std::string& endpointName) {
    static const char digits[] = "0123456789abcdef";
    std::string address;
    for (unsigned char c : nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(endpointName)) {
        address += digits[c >> 4];
        address += digits[c & 15];
    }
    return address;
}

// The answers of the client run against the server of `endpointName`, one
// JSON object keyed by call; an empty object after a failure of the test.
// `finiteSelect` makes select and recv_tcp_high_level wait 0.2 s instead of
// without end (a real stack with nothing to read would never answer).
inline nlohmann::json RunIpWireClient(const std::string& endpointName, bool finiteSelect = false) {
    keltest::TempDir folder;
    if (!GeneratePythonClient(folder.path())) return nlohmann::json::object();
    std::string output;
    const int run = keltest::RunProgram({"/usr/bin/python3", KEL_IP_WIRE_CLIENT, folder.path(),
                                         HexAddress(endpointName), finiteSelect ? "finite" : "infinite"},
                                        &output, 120000);
    EXPECT_EQ(run, 0) << output;
    const size_t start = output.find('{');
    if (run != 0 || start == std::string::npos) return nlohmann::json::object();
    return nlohmann::json::parse(output.substr(start));
}

}  // namespace ipwire
