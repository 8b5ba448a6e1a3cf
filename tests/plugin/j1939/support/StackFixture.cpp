/*
 * Connects stacks to the simulated bus and gives tests short ways to open driver objects, build
 * records and drain inputs. A test calls AddNode first, passes the node to MakeDriverObj or
 * MakeStream, and hands the resulting objects to TakeCommState and ReadAll. The stacks have no
 * threads, so they make progress as the bus steps them.
 */
#include "support/StackFixture.h"

#include <gtest/gtest.h>

#include "plugin/j1939/DriverObjProperties.h"
#include "plugin/j1939/J1939Frames.h"

namespace j1939test {

tNode AddNode(cTestBus& bus) {
    tNode node;
    node.Port = bus.AddPort();
    cEnsStatus status;
    node.Task = qvJ1939::CreateStackWithoutThreads(node.Port, status);
    EXPECT_FALSE(status.IsFatal());
    // The bus keeps only a weak reference to the task, so the caller must hold on to the node for
    // the stack to be stepped.
    bus.AddStack(node.Task);
    return node;
}

std::shared_ptr<qvJ1939::cDriverObj> MakeDriverObj(const tNode& node, bool isOutput, uint32_t kind, uint32_t id29,
                                                   uint32_t payloadMax, uint32_t protocol) {
    const uint32_t words[2] = {id29 | kelvrnpi::kExtendedIdFlag, 0};
    cEnsStatus status;
    auto driverObj = qvJ1939::CreateDriverObj(node.Task, isOutput, kind, 0, payloadMax, protocol, words, sizeof words,
                                              status);
    EXPECT_FALSE(status.IsFatal());
    qvJ1939::Start(driverObj, status);
    return driverObj;
}

std::shared_ptr<qvJ1939::cDriverObj> MakeStream(const tNode& node, bool isOutput) {
    cEnsStatus status;
    auto driverObj = qvJ1939::CreateDriverObj(node.Task, isOutput, qvJ1939::kKindStream, 0, 1785, 1, nullptr, 0, status);
    EXPECT_FALSE(status.IsFatal());
    qvJ1939::Start(driverObj, status);
    return driverObj;
}

std::vector<uint8_t> J1939Record(uint32_t id29, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> record(kelvrnpi::RawFrameSize(static_cast<uint32_t>(payload.size())), 0);
    qvJ1939::SetRecordId(record.data(), id29 | kelvrnpi::kExtendedIdFlag);
    record[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
    kelvrnpi::SetRawPayloadLength(record.data(), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), record.begin() + kelvrnpi::kRawFrameHeaderSize);
    return record;
}

std::vector<uint8_t> CountingPayload(size_t size) {
    std::vector<uint8_t> payload(size);
    // The pattern restarts after 250, so byte 251 holds 0 again. Because 251 is prime, 7-byte
    // packets all differ until packet 252 repeats packet 1.
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i % 251);
    return payload;
}

int32_t TakeCommState(const std::shared_ptr<qvJ1939::cDriverObj>& driverObj, qvJ1939::tCommStateRecord* detail) {
    qvJ1939::tCommStateRecord record;
    cEnsStatus status;
    qvJ1939::GetProperty(driverObj, qvJ1939::kPropCommStateRequest, sizeof record, &record, status);
    // The detail is copied even when the status holds an error.
    if (detail) *detail = record;
    return status.GetCode();
}

std::vector<std::vector<uint8_t>> ReadAll(const std::shared_ptr<qvJ1939::cDriverObj>& driverObj) {
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> buffer(4096);
    for (;;) {
        uint32_t bytes = 0;
        uint32_t frames = 0;
        cEnsStatus status;
        qvJ1939::ReadFrames(driverObj, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 1, &frames, status);
        // A status that is not fatal does not end the loop. A fatal one does, and whatever that
        // call returned is left out.
        if (status.IsFatal() || frames == 0) break;
        records.emplace_back(buffer.begin(), buffer.begin() + bytes);
    }
    return records;
}

}  // namespace j1939test
