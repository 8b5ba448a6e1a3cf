#pragma once
// Players of simulated FlexRay ports stepped by a test instead of the
// driver's threads: a cycle passes only when the test steps it, however
// late the test runs.
#include <cstdint>
#include <utility>
#include <vector>

#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimNodeFile.h"

namespace keltest {

// One bus of ports (board node, port): what one sends the others receive,
// and each is told the others' clocks.
class cHandBus final : public kelsim::iFrameRouter {
public:
    using tEnd = std::pair<kelsim::cMappedNode*, uint32_t>;
    explicit cHandBus(std::vector<tEnd> ends) : m_ends(std::move(ends)) {}
    void Transmit(const kelsim::cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size) override {
        for (const tEnd& end : m_ends)
            if (end.first != &source || end.second != port)
                kelsim::cSimBoard(*end.first).Receive(end.second, frames, size);
    }
    std::vector<kelsim::tFlexRayClock> FlexRayClocks(const kelsim::cMappedNode& source, uint32_t port) override {
        std::vector<kelsim::tFlexRayClock> clocks;
        kelsim::tFlexRayClock clock;
        for (const tEnd& end : m_ends)
            if ((end.first != &source || end.second != port) &&
                kelsim::cSimBoard(*end.first).FlexRayClockOf(end.second, clock))
                clocks.push_back(clock);
        return clocks;
    }

private:
    std::vector<tEnd> m_ends;
};

// A player of one port, stepped by the test at the times it names: what a
// step plays goes on the bus when the test delivers it (as the player does
// right after the step, unless its program is held up in between).
class cHandPlayer {
public:
    // Of no process: the port's player never counts as ended.
    static constexpr uint64_t kId = 0x7E57;
    cHandPlayer(kelsim::cMappedNode& node, uint32_t port, kelsim::iFrameRouter& router)
        : m_node(node), m_port(port), m_router(router) {}
    // Takes the port over from the player that plays it.
    bool Claim() { return kelsim::cSimBoard(m_node).FlexRayClaim(m_port, kId); }
    // Plays the cycles ended at `nowNs`; false when the port is not this
    // player's (or does not run).
    bool Step(uint64_t nowNs) {
        m_frames.clear();
        uint64_t dueNs = 0;
        return kelsim::cSimBoard(m_node).FlexRayStep(m_port, kId, nowNs, m_router, m_frames, dueNs);
    }
    void Deliver() {
        kelsim::cSimBoard board(m_node);
        if (!m_frames.empty()) {
            m_router.Transmit(m_node, m_port, m_frames.data(), uint32_t(m_frames.size()));
            board.Receive(m_port, m_frames.data(), uint32_t(m_frames.size()));
        }
        board.FlexRayDelivered(m_port, kId);
        m_frames.clear();
    }

private:
    kelsim::cMappedNode& m_node;
    uint32_t m_port;
    kelsim::iFrameRouter& m_router;
    std::vector<uint8_t> m_frames;
};

}  // namespace keltest
