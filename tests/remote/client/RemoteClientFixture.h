#pragma once
// The simulated system of the end-to-end fixture (a CAN board, a corpus
// DBC) with the stand-in server serving it on this process's address.
#include <memory>
#include <string>
#include <vector>

#include "kelvornc.h"
#include "support/RemoteTestSupport.h"
#include "support/RpcdProcess.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace remotetest {

// A DBC of the corpus, read in place.
std::string CorpusDbc();

class RemoteClientFixture : public e2etest::SimulatedBusFixture {
protected:
    void TearDown() override;

    // Starts a server with the given switches (stopping the previous one).
    keltest::RpcdProcess& StartServer(const std::vector<std::string>& switches = {});
    // A remote session on the running server; the test fails when none.
    uint32_t Connect();
    // Disconnected after the test.
    uint32_t Track(uint32_t handle);

    std::unique_ptr<keltest::RpcdProcess> m_server;
    std::vector<uint32_t> m_handles;
};

}  // namespace remotetest
