/*
 * Writes signal values through an output session on one CAN interface and polls an input session
 * on another until they have all arrived. The input is created and started before the write, so it
 * is listening when the frames go out. One table supplies names, written values and expected
 * values in the same order for both sessions. Cleanup runs after success and failure alike and
 * counts towards the result.
 */
#include "examples/SignalLoopback.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "examples/ExampleSupport.h"

namespace kelexample {

namespace {

// Reads until every value carries a time stamp or `limit` passed.
bool ReadUntilAllArrived(tSessionRef input, std::vector<double>& values, std::vector<uint64_t>& stamps,
                         std::chrono::milliseconds limit) {
    // steady_clock does not jump when the system time is set.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Every round reads all signals again into the same arrays; a failed read is not retried.
        if (!Check(qvReadSignalSinglePoint(input, values.data(), static_cast<uint32_t>(values.size() * sizeof(double)),
                                           stamps.data(), static_cast<uint32_t>(stamps.size() * sizeof(uint64_t))),
                   "qvReadSignalSinglePoint"))
            return false;
        bool all = true;
        // A stamp of 0 marks a signal that has not arrived, so a real value of 0.0 is not mistaken
        // for a missing one.
        for (uint64_t stamp : stamps) all = all && stamp != 0;
        if (all) return true;
        // Tested after the read, so even a limit of 0 gives one attempt.
        if (std::chrono::steady_clock::now() >= end) {
            std::printf("  not every signal arrived within %lld ms\n", static_cast<long long>(limit.count()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int LoopSignals(const std::string& database) {
    std::printf("\nSignals from CAN1 to CAN2 (%s):\n", database.c_str());
    // Both pages of BodyStatus cannot travel in one frame: the output lists
    // page 1 and its Brightness.
    const std::vector<tSignalValue> signals = {
        {"EngineData.EngineSpeed", 3100.75, 3100.75}, {"EngineData.CoolantTemp", -20.0, -20.0},
        {"EngineData.OilPressure", 210.3, 210.3},     {"BodyStatus.Page", 1.0, 1.0},
        {"BodyStatus.Brightness", 640.5, 640.5},      {"ChassisFd.WheelSpeed", 120.5, 120.5},
        {"ChassisFd.SteeringAngle", 15.2, 15.2},      {"ChassisFd.YawRate", -3.21, -3.21},
    };
    const std::string list = SignalList(signals);
    // 0 marks a session that was not opened; the clearing at the end goes by it.
    tSessionRef input = 0;
    tSessionRef output = 0;
    bool ok = Check(qvCreateSession(database.c_str(), "", list.c_str(), "CAN2", qvMode_SignalInSinglePoint, &input),
                    "qvCreateSession(CAN2, signal input single-point)") &&
              Check(qvCreateSession(database.c_str(), "", list.c_str(), "CAN1", qvMode_SignalOutSinglePoint, &output),
                    "qvCreateSession(CAN1, signal output single-point)") &&
              Check(qvStart(input, 0), "qvStart(CAN2)");

    std::vector<double> written;
    for (const tSignalValue& signal : signals) written.push_back(signal.written);
    if (ok)
        ok = Check(qvWriteSignalSinglePoint(output, written.data(),
                                            static_cast<uint32_t>(written.size() * sizeof(double))),
                   "qvWriteSignalSinglePoint");
    std::vector<double> values(signals.size());
    std::vector<uint64_t> stamps(signals.size());
    if (ok) ok = ReadUntilAllArrived(input, values, stamps, std::chrono::seconds(2));
    if (ok) ok = PrintValues(signals, values, stamps);

    // Each qvClear runs before `ok` is looked at, so an earlier failure cannot skip it.
    if (output != 0) ok = Check(qvClear(output), "qvClear(CAN1)") && ok;
    if (input != 0) ok = Check(qvClear(input), "qvClear(CAN2)") && ok;
    return ok ? 0 : 1;
}

}  // namespace kelexample
