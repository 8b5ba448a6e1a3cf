/*
 * Moves frames between stacks and scripted peers in fake time, without threads or real waits.
 * WriteFrames hands each frame to Transmit, which applies the impairments; a frame that passes
 * goes to PutOnBus, which traces it, queues it at the other ports and may fire the next script
 * step. Replies and delayed frames wait in m_scheduled until Run reaches their time. The clock is
 * shared by the whole process, so keep one cTestBus alive at a time, and longer than its ports are
 * used.
 */
#include "support/TestBus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "kelvornStatus.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/j1939/J1939Clock.h"
#include "plugin/j1939/cTask.h"

namespace j1939test {

namespace {
std::atomic<uint64_t> g_now{0};
constexpr uint32_t kRecordBytes = 24;
}  // namespace

uint64_t FakeNow() { return g_now.load(); }
void SetFakeNow(uint64_t milliseconds) { g_now.store(milliseconds); }

tBusFrame Frame29(uint32_t id29, std::array<uint8_t, 8> data) {
    tBusFrame frame;
    frame.Id = id29 | kelvrnpi::kExtendedIdFlag;
    frame.Data = data;
    return frame;
}

std::string FormatTraceLine(const tTraceEntry& entry) {
    // The longest line fits: 20 digits of time, a space, 8 identifier digits and 8 times 3 data
    // characters make 53, plus the terminator.
    char line[64];
    int n = std::snprintf(line, sizeof line, "%llu %08X", static_cast<unsigned long long>(entry.Time),
                          entry.Frame.Id & 0x1FFFFFFFu);
    for (uint8_t i = 0; i < entry.Frame.Length && i < 8; ++i) {
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02X", entry.Frame.Data[i]);
    }
    return line;
}

tMatch IdIs(uint32_t id29, int firstByte) {
    return [id29, firstByte](const tBusFrame& frame) {
        return (frame.Id & 0x1FFFFFFFu) == id29 && (firstByte < 0 || frame.Data[0] == firstByte);
    };
}

int32_t cBusPort::ReadFrames(uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout&, uint32_t* bytesRead) {
    ++Reads;
    *bytesRead = 0;
    if (ReadStatus != 0) return ReadStatus;
    // Only whole records are handed over: with 24-byte records and room for 60 bytes, two are
    // copied and the third stays queued.
    while (!m_inbox.empty() && *bytesRead + m_inbox.front().size() <= size) {
        std::memcpy(buffer + *bytesRead, m_inbox.front().data(), m_inbox.front().size());
        *bytesRead += static_cast<uint32_t>(m_inbox.front().size());
        m_inbox.pop_front();
    }
    if (AfterRead) AfterRead();
    // An empty read leaves the one-time status armed for a later read that does return records.
    return *bytesRead > 0 ? std::exchange(ReadStatusWithRecords, 0) : 0;
}

int32_t cBusPort::WriteFrames(const uint8_t* buffer, uint32_t size, const kelvrnpi::cTimeout&) {
    // The hook is cleared before it is called, so a write made from inside it does not run it
    // again.
    if (const auto hook = std::exchange(BeforeWrite, nullptr)) hook();
    if (WriteStatus != 0) return WriteStatus;
    ++Writes;
    // Refused writes count too, so retries move past the range: with FullFrom 2 and FullTo 3,
    // calls two and three send nothing and call four goes through.
    if (Writes >= FullFrom && Writes <= FullTo) return kelvornErrQueueNoRoom;
    for (uint32_t offset = 0; offset + kRecordBytes <= size;) {
        const uint8_t* record = buffer + offset;
        const uint32_t length = kelvrnpi::GetRawPayloadLength(record);
        tBusFrame frame;
        std::memcpy(&frame.Id, record + kelvrnpi::kRawOffIdentifier, 4);
        frame.Length = static_cast<uint8_t>(std::min<uint32_t>(length, 8));
        frame.Flags = record[kelvrnpi::kRawOffFlags];
        std::memcpy(frame.Data.data(), record + kelvrnpi::kRawFrameHeaderSize, frame.Length);
        m_bus->Transmit(this, frame);
        offset += kelvrnpi::RawFrameSize(length);
    }
    return 0;
}

int32_t cBusPort::GetPendingFrameCount(uint32_t* count) {
    *count = static_cast<uint32_t>(m_inbox.size());
    return 0;
}

int32_t cBusPort::WaitForTransmitComplete(const kelvrnpi::cTimeout&) { return 0; }

cTestBus::cTestBus() {
    SetFakeNow(0);
    qvJ1939::SetClockSource(&FakeNow);
}

cTestBus::~cTestBus() { qvJ1939::SetClockSource(nullptr); }

std::shared_ptr<cBusPort> cTestBus::AddPort() {
    m_ports.push_back(std::make_shared<cBusPort>(this));
    return m_ports.back();
}

void cTestBus::SendAfter(uint64_t delay, const tBusFrame& frame) {
    m_scheduled.push_back({FakeNow() + delay + frame.After, nullptr, frame});
}

void cTestBus::Then(tMatch match, uint64_t delay, tReply reply) {
    m_script.push_back({std::move(match), delay, std::move(reply)});
}

void cTestBus::Then(tMatch match, uint64_t delay, std::vector<tBusFrame> replies) {
    Then(std::move(match), delay, [replies](const tBusFrame&) { return replies; });
}

void cTestBus::Drop(tMatch match, int times) { m_impairments.push_back({std::move(match), times, 0, 0, {}}); }

void cTestBus::Delay(tMatch match, uint64_t delay, int times) {
    m_impairments.push_back({std::move(match), times, 1, delay, {}});
}

void cTestBus::Corrupt(tMatch match, std::function<void(tBusFrame&)> change, int times) {
    m_impairments.push_back({std::move(match), times, 2, 0, std::move(change)});
}

// Impairments are tried in the order they were added, and later ones match the frame as already
// corrupted. A drop or delay ends the walk; a dropped frame is not traced and cannot advance the
// script.
void cTestBus::Transmit(cBusPort* from, const tBusFrame& sent) {
    tBusFrame frame = sent;
    for (auto& impairment : m_impairments) {
        if (impairment.Times == 0 || !impairment.Match(frame)) continue;
        --impairment.Times;
        if (impairment.Kind == 0) return;
        if (impairment.Kind == 1) {
            // The sender is kept so that the frame does not come back to its own port. When due,
            // it goes straight to PutOnBus and is not impaired again.
            m_scheduled.push_back({FakeNow() + impairment.Delay, from, frame});
            return;
        }
        impairment.Change(frame);
    }
    PutOnBus(from, frame);
}

void cTestBus::PutOnBus(cBusPort* from, const tBusFrame& frame) {
    m_trace.push_back({FakeNow(), frame, from == nullptr});
    std::vector<uint8_t> record(kRecordBytes, 0);
    const uint64_t stamp = FakeNow();
    std::memcpy(record.data(), &stamp, 8);
    std::memcpy(record.data() + kelvrnpi::kRawOffIdentifier, &frame.Id, 4);
    record[kelvrnpi::kRawOffFlags] = frame.Flags;
    record[kelvrnpi::kRawOffLength] = frame.Length;
    std::memcpy(record.data() + kelvrnpi::kRawFrameHeaderSize, frame.Data.data(), frame.Length);
    for (auto& port : m_ports) {
        if (port.get() != from) port->Receive(record);
    }
    // Peer frames never advance the script. Only the front step is tested, so one frame fires at
    // most one step.
    if (from != nullptr && !m_script.empty() && m_script.front().Match(frame)) {
        tStep step = std::move(m_script.front());
        m_script.pop_front();
        // Run has already collected the frames due in this tick, so the reply to a stack frame
        // sent at 10 goes out at 11 with a delay of 0 or 1 alike.
        for (const tBusFrame& reply : step.Reply(frame)) m_scheduled.push_back({FakeNow() + step.Delay + reply.After, nullptr, reply});
    }
}

void cTestBus::Run(uint64_t milliseconds) {
    for (uint64_t tick = 0; tick < milliseconds; ++tick) {
        std::vector<tScheduled> due;
        // Due frames are moved out, in the order they were scheduled, before the first is sent,
        // because PutOnBus can append to m_scheduled.
        auto split = std::stable_partition(m_scheduled.begin(), m_scheduled.end(),
                                           [](const tScheduled& s) { return s.Time > FakeNow(); });
        due.assign(split, m_scheduled.end());
        m_scheduled.erase(split, m_scheduled.end());
        for (const tScheduled& item : due) PutOnBus(item.From, item.Frame);
        for (const auto& weak : m_stacks) {
            if (const auto task = weak.lock()) {
                // Reading before transmitting lets a stack answer within the same tick. A frame
                // from a stack added earlier can also reach a later one in this tick, while the
                // opposite direction waits for the next.
                task->Tp.ProcessReceivedFrames(kelvrnpi::cTimeout(0.0));
                task->Tp.ProcessTransmit();
            }
        }
        SetFakeNow(FakeNow() + 1);
    }
}

std::vector<std::string> cTestBus::TraceLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : m_trace) lines.push_back(FormatTraceLine(entry));
    return lines;
}

// Comments, blank lines and extra spaces are removed so that the lines compare directly with
// TraceLines. Letter case is kept, so hex digits must be upper case. A file that cannot be opened
// gives an empty list.
std::vector<std::string> ReadGoldenTrace(const std::string& name) {
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/tests/plugin/j1939/golden/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        std::string normal;
        while (words >> word) normal += (normal.empty() ? "" : " ") + word;
        if (!normal.empty()) lines.push_back(normal);
    }
    return lines;
}

}  // namespace j1939test
