/*
 * Encodes a table of signal values into frames and decodes the same bytes again through one
 * conversion session. The table gives the session its signal list, the values to encode and the
 * values to expect, so index i means the same signal in all arrays. Decoding and comparing run
 * only if the steps before them succeeded, while the session, once created, is cleared in either
 * case.
 */
#include "examples/SignalConversion.h"

#include <cstdio>
#include <vector>

#include "examples/ExampleSupport.h"

namespace kelexample {

int ConvertSignals(const std::string& database) {
    std::printf("\nConversion session on %s (no bus):\n", database.c_str());
    // Page 1 of BodyStatus carries Brightness; DoorsOpen belongs to page 0,
    // so it is not encoded and decodes as its default.
    const std::vector<tSignalValue> signals = {
        {"EngineData.EngineSpeed", 2500.25, 2500.25},  {"EngineData.CoolantTemp", 92.0, 92.0},
        {"EngineData.OilPressure", 350.5, 350.5},      {"BodyStatus.Page", 1.0, 1.0},
        {"BodyStatus.DoorsOpen", 3.0, 0.0},            {"BodyStatus.Brightness", 1234.5, 1234.5},
        {"ChassisFd.WheelSpeed", 88.88, 88.88},        {"ChassisFd.SteeringAngle", -45.5, -45.5},
        {"ChassisFd.YawRate", 12.34, 12.34},
    };
    tSessionRef session = 0;
    if (!Check(qvCreateSession(database.c_str(), "", SignalList(signals).c_str(), "",
                               qvMode_SignalConversionSinglePoint, &session),
               "qvCreateSession(conversion)"))
        return 1;

    std::vector<double> written;
    for (const tSignalValue& signal : signals) written.push_back(signal.written);
    // Room for the encoder; `bytes` then holds how much it filled, and only that part is printed
    // and decoded.
    std::vector<uint8_t> frames(1024);
    uint32_t bytes = 0;
    // The value size is passed in bytes, not elements: nine doubles make 72.
    bool ok = Check(qvConvertSignalsToFramesSinglePoint(session, written.data(),
                                                        static_cast<uint32_t>(written.size() * sizeof(double)),
                                                        frames.data(), static_cast<uint32_t>(frames.size()), &bytes),
                    "qvConvertSignalsToFramesSinglePoint");
    if (ok) {
        std::printf("Signals to frames:\n");
        PrintFrames("frame", frames.data(), bytes);
    }

    // Sized before decoding, since the call gets raw pointers and cannot grow the vectors.
    std::vector<double> values(signals.size());
    std::vector<uint64_t> stamps(signals.size());
    if (ok)
        ok = Check(qvConvertFramesToSignalsSinglePoint(session, frames.data(), bytes, values.data(),
                                                       static_cast<uint32_t>(values.size() * sizeof(double)),
                                                       stamps.data(),
                                                       static_cast<uint32_t>(stamps.size() * sizeof(uint64_t))),
                   "qvConvertFramesToSignalsSinglePoint");
    if (ok) {
        std::printf("Frames to signals:\n");
        ok = PrintValues(signals, values, stamps);
    }
    // qvClear stands before `&& ok`, so it runs even after a failure.
    ok = Check(qvClear(session), "qvClear(conversion)") && ok;
    return ok ? 0 : 1;
}

}  // namespace kelexample
