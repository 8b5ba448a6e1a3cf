#pragma once
// Stacks on the simulated bus, stepped by the bus on its fake clock, and the
// driver objects and records the tests give them.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/j1939/J1939Stack.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTask.h"
#include "support/TestBus.h"

namespace j1939test {

struct tNode {
    std::shared_ptr<cBusPort> Port;
    std::shared_ptr<qvJ1939::cTask> Task;
};

// A stack without threads on a new port of the bus.
tNode AddNode(cTestBus& bus);

// Driver objects for the identifier `id29` (bit 29 is added).
std::shared_ptr<qvJ1939::cDriverObj> MakeDriverObj(const tNode& node, bool isOutput, uint32_t kind, uint32_t id29,
                                                   uint32_t payloadMax = 1785, uint32_t protocol = 1);
// A started stream driver object (kind 1).
std::shared_ptr<qvJ1939::cDriverObj> MakeStream(const tNode& node, bool isOutput);

// A J1939 frame record (type 0xC0) carrying `payload`.
std::vector<uint8_t> J1939Record(uint32_t id29, const std::vector<uint8_t>& payload);
// Payload bytes 0, 1, 2 ... of a given size.
std::vector<uint8_t> CountingPayload(size_t size);

// The code the communication state hands out (and clears).
int32_t TakeCommState(const std::shared_ptr<qvJ1939::cDriverObj>& driverObj, qvJ1939::tCommStateRecord* detail = nullptr);

// Reads every record queued for an input.
std::vector<std::vector<uint8_t>> ReadAll(const std::shared_ptr<qvJ1939::cDriverObj>& driverObj);

}  // namespace j1939test
