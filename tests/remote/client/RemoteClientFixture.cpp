/*
 * Runs a server process per test and records the sessions opened on it, so that teardown can close
 * them before the server stops.
 */
#include "RemoteClientFixture.h"

#include <gtest/gtest.h>

namespace remotetest {

std::string CorpusDbc() {
    return std::string(KEL_SHARED_DIR) + "/corpus/dbc/cantools_abs.dbc";
}

void RemoteClientFixture::TearDown() {
    // Needs the server still running, so this precedes the reset below.
    for (const uint32_t handle : m_handles) EXPECT_EQ(qvcDisconnect(handle), 0);
    m_handles.clear();
    m_server.reset();
    e2etest::SimulatedBusFixture::TearDown();
}

keltest::RpcdProcess& RemoteClientFixture::StartServer(const std::vector<std::string>& switches) {
    // Assignment alone would start the new process before destroying the old one.
    m_server.reset();
    m_server = std::make_unique<keltest::RpcdProcess>(switches);
    return *m_server;
}

uint32_t RemoteClientFixture::Connect() {
    uint32_t handle = 0;
    const tApiStatus status = qvcConnect(m_server->address().c_str(), &handle);
    EXPECT_EQ(status, 0) << e2etest::StatusText(status);
    EXPECT_GE(handle, 2u);
    // A failed connect yields 0 and is not tracked, so teardown skips it.
    return status == 0 ? Track(handle) : 0;
}

uint32_t RemoteClientFixture::Track(uint32_t handle) {
    m_handles.push_back(handle);
    return handle;
}

}  // namespace remotetest
