// J1939 dispatcher: the input is a sequence of steps for a stack at 0x21
// (a queued output to 0x30, an input stream, a monitoring stream and an ECU)
// on the simulated bus: frames from peers, messages the output sends, and
// clock steps. After the output stops and a final long step every transfer
// must have ended.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/j1939/J1939Stack.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cECU.h"
#include "plugin/j1939/cTask.h"
#include "support/TestBus.h"

namespace {

constexpr uint8_t kFormats[] = {0xEC, 0xEB, 0xEE, 0xEA, 0xEF, 0xFE};
constexpr uint8_t kAddresses[] = {0x21, 0x30, 0xFF, 0x42};
constexpr uint32_t kOutputId = 0x18EF3021u;
// Longer than every time-out with its repeats.
constexpr uint64_t kFinalStepMs = 3000;

class cReader {
public:
    cReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_offset < m_size; }
    uint8_t Byte() { return More() ? m_data[m_offset++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

std::shared_ptr<qvJ1939::cDriverObj> Stream(const std::shared_ptr<qvJ1939::cTask>& task, uint8_t address,
                                            cEnsStatus& status) {
    auto driverObj = qvJ1939::CreateDriverObj(task, false, qvJ1939::kKindStream, 0, 1785, 1, nullptr, 0, status);
    if (driverObj) {
        driverObj->SourceAddress = address;
        qvJ1939::Start(driverObj, status);
    }
    return driverObj;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    j1939test::cTestBus bus;
    auto port = bus.AddPort();
    cEnsStatus status;
    auto task = qvJ1939::CreateStackWithoutThreads(port, status);
    if (!task) std::abort();
    bus.AddStack(task);
    const uint32_t words[2] = {kOutputId | 0x20000000u, 0};
    auto output = qvJ1939::CreateDriverObj(task, true, qvJ1939::kKindQueued, 0, 1785, 1, words, sizeof words, status);
    qvJ1939::Start(output, status);
    auto input = Stream(task, 0x21, status);
    auto monitor = Stream(task, 254, status);
    auto ecu = std::make_shared<qvJ1939::cECU>("fuzz", task);
    ecu->SetName(0x8000000000001234ull);
    task->AddEcu(ecu);
    ecu->StartClaim(0x21, false);
    if (status.IsFatal()) std::abort();

    cReader in(data, size);
    std::vector<uint8_t> buffer(4096);
    while (in.More()) {
        const uint8_t op = in.Byte();
        if (op % 4 == 0) {
            bus.Run(1 + in.Byte() * 8u);
        } else if (op % 4 == 1) {
            const uint16_t length = static_cast<uint16_t>((in.Byte() | in.Byte() << 8) % 1786);
            std::vector<uint8_t> record(kelvrnpi::RawFrameSize(length), 0);
            qvJ1939::SetRecordId(record.data(), kOutputId | 0x20000000u);
            record[12] = 0xC0;
            kelvrnpi::SetRawPayloadLength(record.data(), length);
            cEnsStatus write;
            qvJ1939::WriteFrames(task, output, record.data(), static_cast<uint32_t>(record.size()),
                                 kelvrnpi::cTimeout(0.0), write);
        } else {
            j1939test::tBusFrame frame;
            const uint8_t format = kFormats[in.Byte() % sizeof kFormats];
            const uint8_t destination = kAddresses[in.Byte() % sizeof kAddresses];
            const uint8_t source = in.Byte();
            frame.Id = 0x20000000u | 0x1C000000u | format << 16 | destination << 8 | source;
            frame.Length = static_cast<uint8_t>(in.Byte() % 9);
            for (auto& b : frame.Data) b = in.Byte();
            bus.SendAfter(0, frame);
            if (op % 8 == 3) bus.Run(1);
        }
        uint32_t bytes = 0, frames = 0;
        cEnsStatus read;
        qvJ1939::ReadFrames(input, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 100, &frames, read);
        qvJ1939::ReadFrames(monitor, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 100, &frames, read);
    }
    // Queued messages would each wait out their own time-out: the output stops.
    qvJ1939::Stop(task, output);
    bus.Run(kFinalStepMs);
    if (!task->Tp.Connections.empty()) std::abort();
    for (const auto& d : {output, input, monitor}) qvJ1939::DetachDriverObj(task, d);
    return 0;
}
