#pragma once
// Tests against kelsim-stackp in a fresh network namespace: the fake, and
// a shared-memory connection to it on an initialised stack.
#include <gtest/gtest.h>

#include <memory>

#include "FakeStackProcess.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "ipstack/ipc/utilities.h"
#include "support/NetNamespace.h"

namespace ipctest {

// Numbers of the API that the requests carry.
inline constexpr int kInet = 2;
inline constexpr int kInet6 = 10;
inline constexpr int kStream = 1;
inline constexpr int kDatagram = 2;

// The namespace is entered before the program starts a thread.
inline const bool kInNamespace = keltest::EnterNetworkNamespace().entered;

class FakeStackTest : public ::testing::Test {
protected:
    void SetUp() override { KEL_REQUIRE_NETNS(); }

    // Starts the fake, connects with shared memory and initialises the stack
    // with `configuration`.
    void StartInitialised(const nlohmann::json& configuration = nlohmann::json::object()) {
        fake = std::make_unique<tFakeStackProcess>(UniqueStackName());
        connection = std::make_unique<nKELVRNIPSTACK_LIB_23_8::tIpcStackConnection>(fake->IpcName(), false, true);
        ip().InitializeIpStack(configuration.dump());
    }
    nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStack& ip() { return *connection->GetIpStack(); }
    size_t region() { return ip().RegionSize(); }

    std::unique_ptr<tFakeStackProcess> fake;
    std::unique_ptr<nKELVRNIPSTACK_LIB_23_8::tIpcStackConnection> connection;
};

}  // namespace ipctest
