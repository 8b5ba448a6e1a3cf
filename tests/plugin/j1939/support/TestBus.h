#pragma once
// A simulated CAN bus for J1939 stacks on a fake millisecond clock. Stacks
// reach it through ports that implement the stack's four callbacks; scripted
// peers answer frames ("on frame X, after t ms, send Y"). The bus keeps a
// time-stamped trace and can drop, delay or corrupt frames.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/j1939/iJ1939Callbacks.h"

namespace qvJ1939 {
class cTask;
}

namespace j1939test {

// The fake clock every J1939 stopwatch reads while a cTestBus exists.
uint64_t FakeNow();
void SetFakeNow(uint64_t milliseconds);

struct tBusFrame {
    uint32_t Id = 0;  // identifier word, bit 29 for 29-bit identifiers
    uint8_t Length = 8;
    std::array<uint8_t, 8> Data{};
    uint8_t Flags = 0;
    // Scripted replies: extra delay in milliseconds.
    uint64_t After = 0;
};

// The frame sent `after` ms later than the reply's step delay.
inline tBusFrame Later(tBusFrame frame, uint64_t after) {
    frame.After = after;
    return frame;
}

// A classic 29-bit frame of 8 bytes.
tBusFrame Frame29(uint32_t id29, std::array<uint8_t, 8> data);

struct tTraceEntry {
    uint64_t Time;
    tBusFrame Frame;
    bool FromPeer;  // put on the bus by the test, not by a stack
};

// "time identifier b0 ... b7" with the 29-bit identifier in 8 hex digits.
std::string FormatTraceLine(const tTraceEntry& entry);

class cTestBus;

class cBusPort : public kelvrnpi::iJ1939Callbacks {
public:
    explicit cBusPort(cTestBus* bus) : m_bus(bus) {}

    int32_t ReadFrames(uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout& timeout, uint32_t* bytesRead) override;
    int32_t WriteFrames(const uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout& timeout) override;
    int32_t GetPendingFrameCount(uint32_t* count) override;
    int32_t WaitForTransmitComplete(const kelvrnpi::cTimeout& timeout) override;

    // Records waiting to be read.
    void Receive(const std::vector<uint8_t>& record) { m_inbox.push_back(record); }
    // Status codes the port answers instead of reading or writing.
    int32_t ReadStatus = 0;
    // Answered once by the next read that finds records, with them (as a
    // port whose input queue overflowed answers).
    int32_t ReadStatusWithRecords = 0;
    int32_t WriteStatus = 0;
    uint32_t Reads = 0;
    // Writes numbered from 1 in this range find the port's queue full
    // (kelvornErrQueueNoRoom, nothing sent).
    uint32_t FullFrom = 0;
    uint32_t FullTo = 0;
    uint32_t Writes = 0;
    // Runs once, before the next write is carried out, as another thread's
    // call would.
    std::function<void()> BeforeWrite;
    // Runs after every read, as frames coming in while the reader works.
    std::function<void()> AfterRead;

private:
    cTestBus* m_bus;
    std::deque<std::vector<uint8_t>> m_inbox;
};

using tMatch = std::function<bool(const tBusFrame&)>;
using tReply = std::function<std::vector<tBusFrame>(const tBusFrame&)>;

// Matches a frame by its 29-bit identifier and, when given, its first byte.
tMatch IdIs(uint32_t id29, int firstByte = -1);

class cTestBus {
public:
    // Installs the fake clock at time 0; the destructor restores the real one.
    cTestBus();
    ~cTestBus();
    cTestBus(const cTestBus&) = delete;
    cTestBus& operator=(const cTestBus&) = delete;

    std::shared_ptr<cBusPort> AddPort();
    // A stack the bus steps (reader, then writer) on every tick.
    void AddStack(const std::shared_ptr<qvJ1939::cTask>& task) { m_stacks.push_back(task); }

    // A peer frame put on the bus `delay` ms from now.
    void SendAfter(uint64_t delay, const tBusFrame& frame);
    // Scripted conversation: the steps wait in order; each fires once on
    // the first bus frame it matches and sends its replies after `delay` ms.
    void Then(tMatch match, uint64_t delay, tReply reply);
    void Then(tMatch match, uint64_t delay, std::vector<tBusFrame> replies);
    bool ScriptDone() const { return m_script.empty(); }

    // Impairments of frames written by the stacks, each used `times` times.
    void Drop(tMatch match, int times = 1);
    void Delay(tMatch match, uint64_t delay, int times = 1);
    void Corrupt(tMatch match, std::function<void(tBusFrame&)> change, int times = 1);

    // Ticks: peer frames due now go out, every stack is stepped, then the
    // clock moves one millisecond.
    void Run(uint64_t milliseconds);
    void RunUntil(uint64_t time) { Run(time > FakeNow() ? time - FakeNow() : 0); }

    // Called by the ports.
    void Transmit(cBusPort* from, const tBusFrame& frame);

    const std::vector<tTraceEntry>& Trace() const { return m_trace; }
    std::vector<std::string> TraceLines() const;
    void ClearTrace() { m_trace.clear(); }

private:
    struct tImpairment {
        tMatch Match;
        int Times;
        int Kind;  // 0 drop, 1 delay, 2 corrupt
        uint64_t Delay;
        std::function<void(tBusFrame&)> Change;
    };
    struct tScheduled {
        uint64_t Time;
        cBusPort* From;
        tBusFrame Frame;
    };
    struct tStep {
        tMatch Match;
        uint64_t Delay;
        tReply Reply;
    };

    void PutOnBus(cBusPort* from, const tBusFrame& frame);

    std::vector<std::shared_ptr<cBusPort>> m_ports;
    std::vector<std::weak_ptr<qvJ1939::cTask>> m_stacks;
    std::vector<tScheduled> m_scheduled;
    std::deque<tStep> m_script;
    std::vector<tImpairment> m_impairments;
    std::vector<tTraceEntry> m_trace;
};

// Reads a golden trace: lines "time identifier b0 ... b7", '#' comments.
std::vector<std::string> ReadGoldenTrace(const std::string& name);

}  // namespace j1939test
