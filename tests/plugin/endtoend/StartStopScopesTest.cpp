// qvStart and qvStop scopes on every session type: both answer a scope
// alike, and any scope beyond 0-2 acts as 1, the session only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvorn.h"
#include "kelvornStatus.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// Opens one session after another, calls qvStart and then qvStop with known and unknown scopes,
// and compares both answers with one expected status. A table supplies the session types, and the
// Ethernet rows expect a refusal for every scope but 0. A second test reads the running state
// back, to show that an unknown scope has an effect and not just a good answer. Both tests use
// this DBC: frame 291 (0x123) named Out, 8 bytes long, with the unsigned 8-bit signal Value in its
// first byte.
constexpr char kDbc[] =
    "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
    "BO_ 291 Out: 8 NODE\n"
    " SG_ Value : 0|8@1+ (1,0) [0|255] \"\" NODE\n\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_DEF_  \"BusType\" \"CAN\";\n"
    "BA_DEF_  \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n";

constexpr uint32_t kStateFramesRunning = 0x00130004;

class StartStopScopes : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for before more is built on it.
        if (HasFatalFailure()) return;
        UseEthernetBoard();
        m_dbc = WriteDatabase("scopes.dbc", kDbc);
    }
    std::string m_dbc;
};

TEST_F(StartStopScopes, StartAndStopAnswerEveryScopeAlike) {
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* name;
        bool database;
        const char* list;
        const char* port;
        uint32_t mode;
        tApiStatus otherScopes;  // the answer to scopes 1, 2, 3 and 99
    } sessions[] = {
        {"CAN frame input stream", false, "", "CAN2", qvMode_FrameInStream, 0},
        {"CAN frame output stream", false, "", "CAN1", qvMode_FrameOutStream, 0},
        {"CAN frame input queued", true, "Out", "CAN2", qvMode_FrameInQueued, 0},
        {"CAN frame output queued", true, "Out", "CAN1", qvMode_FrameOutQueued, 0},
        {"CAN frame input single point", true, "Out", "CAN2", qvMode_FrameInSinglePoint, 0},
        {"CAN frame output single point", true, "Out", "CAN1", qvMode_FrameOutSinglePoint, 0},
        {"CAN signal input single point", true, "Out.Value", "CAN2", qvMode_SignalInSinglePoint, 0},
        {"CAN signal output single point", true, "Out.Value", "CAN1", qvMode_SignalOutSinglePoint, 0},
        {"CAN signal input waveform", true, "Out.Value", "CAN2", qvMode_SignalInWaveform, 0},
        {"CAN signal output waveform", true, "Out.Value", "CAN1", qvMode_SignalOutWaveform, 0},
        {"CAN signal input XY", true, "Out.Value", "CAN2", qvMode_SignalInXY, 0},
        {"CAN signal output XY", true, "Out.Value", "CAN1", qvMode_SignalOutXY, 0},
        {"Ethernet input stream", false, "", "ENET2", qvMode_FrameInStream, kelvornErrNotSupported},
        {"Ethernet output stream", false, "", "ENET1", qvMode_FrameOutStream, kelvornErrNotSupported},
    };
    // Scope 0 comes first, then the scopes that share `otherScopes`, up to the largest value the
    // parameter can hold.
    const uint32_t scopes[] = {0, 1, 2, 3, 99, 0xFFFFFFFFu};
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.name);
        // Rows without the DBC are told apart by the port's first letter: "CAN2" gives ":memory:",
        // "ENET2" gives an empty database name.
        const std::string database = s.database ? m_dbc : s.port[0] == 'C' ? ":memory:" : "";
        const tSessionRef session = Open(database, "", s.list, s.port, s.mode);
        ASSERT_NE(session, 0u);
        for (uint32_t scope : scopes) {
            SCOPED_TRACE(testing::Message() << "scope " << scope);
            // For "Ethernet input stream", scope 0 expects 0 and scope 99 expects
            // kelvornErrNotSupported; a CAN row expects 0 for both.
            const tApiStatus expected = scope == 0 ? 0 : s.otherScopes;
            const tApiStatus start = qvStart(session, scope);
            EXPECT_EQ(start, expected) << StatusText(start);
            // Stop is called even where the start was refused, since it must give the same answer.
            // Where both succeed, the next scope begins with a stopped session.
            const tApiStatus stop = qvStop(session, scope);
            EXPECT_EQ(stop, expected) << StatusText(stop);
        }
        // Closed inside the loop because the rows reuse the same few ports; otherwise each session
        // would stay open until TearDown.
        EXPECT_EQ(Close(session), 0);
    }
}

// An unknown scope starts and stops the session's frames, as scope 1 does.
TEST_F(StartStopScopes, AnUnknownScopeStartsAndStopsTheFrames) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef session = Open(m_dbc, "", "Out", "CAN2", qvMode_FrameInQueued);
    ASSERT_NE(session, 0u);
    // Scope 1 is the reference, and 3 and 99 must show the same two states.
    for (uint32_t scope : {1u, 3u, 99u}) {
        SCOPED_TRACE(testing::Message() << "scope " << scope);
        // Starts at 7, which is neither expected state, so a read that leaves the variable alone
        // cannot pass as running.
        uint32_t running = 7;
        int32_t fault = 0;
        ASSERT_EQ(qvStart(session, scope), 0);
        ASSERT_EQ(qvReadState(session, kStateFramesRunning, sizeof running, &running, &fault), 0);
        EXPECT_EQ(running, 1u);
        ASSERT_EQ(qvStop(session, scope), 0);
        ASSERT_EQ(qvReadState(session, kStateFramesRunning, sizeof running, &running, &fault), 0);
        EXPECT_EQ(running, 0u);
    }
}

}  // namespace
}  // namespace e2etest
