#pragma once
// Signal sessions through the public API: output sessions on CAN1 and input
// sessions on CAN2 of one simulated bus, over a DBC with plain, periodic and
// multiplexed frames.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {

inline constexpr tApiStatus kBufferTooSmall = static_cast<tApiStatus>(0xBFF63090u);
inline constexpr tApiStatus kTriggerNotAllowed = static_cast<tApiStatus>(0xBFF630ADu);
inline constexpr tApiStatus kTimestampsNotWritable = static_cast<tApiStatus>(0xBFF630A1u);
inline constexpr uint32_t kStateCurrentTime = 0x07130001;

// Engine and Body have no cycle time; Fast is sent every 10 ms, Slow every 25 ms.
inline constexpr char kSignalsDbc[] =
    "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
    "BO_ 256 Engine: 8 NODE\n"
    " SG_ Speed : 0|16@1+ (0.5,0) [0|30000] \"\" NODE\n"
    " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"\" NODE\n\n"
    "BO_ 512 Body: 8 NODE\n"
    " SG_ Door : 0|8@1+ (1,0) [0|255] \"\" NODE\n\n"
    "BO_ 768 Fast: 8 NODE\n"
    " SG_ Ramp : 0|16@1+ (1,0) [0|65535] \"\" NODE\n\n"
    "BO_ 769 Slow: 8 NODE\n"
    " SG_ Level : 0|16@1+ (1,0) [0|65535] \"\" NODE\n\n"
    "BO_ 1024 Mux: 8 NODE\n"
    " SG_ Sel M : 0|8@1+ (1,0) [0|255] \"\" NODE\n"
    " SG_ A m0 : 8|8@1+ (1,0) [0|255] \"\" NODE\n"
    " SG_ B m1 : 8|8@1+ (1,0) [0|255] \"\" NODE\n"
    " SG_ C m1 : 16|8@1+ (1,0) [0|255] \"\" NODE\n\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_DEF_  \"BusType\" \"CAN\";\n"
    "BA_DEF_  \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n"
    "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\n"
    "BA_ \"GenMsgCycleTime\" BO_ 768 10;\n"
    "BA_ \"GenMsgCycleTime\" BO_ 769 25;\n"
    "BA_DEF_ SG_  \"GenSigStartValue\" INT 0 65535;\n"
    "BA_ \"GenSigStartValue\" SG_ 1024 C 33;\n";

class SignalSessions : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        m_database = WriteDatabase("signals.dbc", kSignalsDbc);
    }

    tSessionRef OpenSignals(const std::string& list, const char* interfaceName, uint32_t mode) {
        return Open(m_database, "", list, interfaceName, mode);
    }

    // The interface time of a session (100-ns ticks).
    static uint64_t Now(tSessionRef session) {
        uint64_t now = 0;
        int32_t fault = 0;
        EXPECT_EQ(qvReadState(session, kStateCurrentTime, sizeof now, &now, &fault), 0);
        return now;
    }

    // Reads single-point values until the first time stamp is set or the wait timed out.
    static void ReadUntilReceived(tSessionRef input, std::vector<double>& values, std::vector<uint64_t>& stamps,
                                  size_t watched = 0) {
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        do {
            ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)), 0);
            if (stamps[watched] != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }

    // Reads XY pairs until `count` pairs of the first signal and `lastCount`
    // of the last arrived, or the wait timed out.
    static void ReadPairs(tSessionRef input, std::vector<std::vector<double>>& values, std::vector<uint32_t>& pairs,
                          uint32_t count, uint32_t lastCount = 0) {
        const uint32_t n = static_cast<uint32_t>(values.size());
        std::vector<std::vector<double>> all(n);
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while ((all[0].size() < count || all[n - 1].size() < lastCount) && std::chrono::steady_clock::now() < end) {
            std::vector<double> buffer(n * 64);
            std::vector<uint32_t> got(n);
            ASSERT_EQ(qvReadSignalXY(input, nullptr, buffer.data(), Bytes(buffer), nullptr, 0, got.data(), Bytes(got)), 0);
            for (uint32_t i = 0; i < n; ++i)
                all[i].insert(all[i].end(), buffer.begin() + i * 64, buffer.begin() + i * 64 + got[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        values = all;
        pairs.clear();
        for (const auto& series : all) pairs.push_back(static_cast<uint32_t>(series.size()));
    }

    // Waits until the interface time of `session` reached `tick`.
    static bool WaitForTime(tSessionRef session, uint64_t tick) {
        return keltest::waitFor([&] { return Now(session) >= tick; });
    }

    // A frame stream input on CAN2, started: it receives the frames the
    // signal inputs receive, with the same time stamps.
    tSessionRef OpenFrameStamps() {
        const tSessionRef stream = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
        EXPECT_EQ(qvStart(stream, 0), 0);
        return stream;
    }

    // A signal value as a frame carried it (the 16 bits of bytes 0-1).
    struct tStampedValue {
        uint64_t stamp;
        double value;
    };

    // The values the frames of each identifier in `ids` carried, read from
    // `stream` until each has a frame stamped at `until` or later.
    static std::vector<std::vector<tStampedValue>> ReadStampedValues(tSessionRef stream,
                                                                     const std::vector<uint32_t>& ids,
                                                                     uint64_t until) {
        std::vector<std::vector<tStampedValue>> values(ids.size());
        const auto complete = [&] {
            for (const auto& v : values)
                if (v.empty() || v.back().stamp < until) return false;
            return true;
        };
        std::vector<uint8_t> buffer(64 * FrameSize(8));
        EXPECT_TRUE(keltest::waitFor([&] {
            uint32_t bytes = 0;
            if (const tApiStatus status = qvReadFrame(stream, buffer.data(), Bytes(buffer), 0.0, &bytes); status != 0) {
                ADD_FAILURE() << StatusText(status);
                return true;
            }
            for (const tFrame& frame : Unpack(buffer.data(), bytes))
                for (size_t i = 0; i < ids.size(); ++i)
                    if (frame.identifier == ids[i] && frame.payload.size() >= 2)
                        values[i].push_back({frame.timestamp, double(frame.payload[0] | frame.payload[1] << 8)});
            return complete();
        })) << "frames up to tick " << until;
        return values;
    }

    // The values of `frames` in order, each run of equal values once.
    static std::vector<double> DistinctValues(const std::vector<tStampedValue>& frames) {
        std::vector<double> values;
        for (const tStampedValue& f : frames)
            if (values.empty() || values.back() != f.value) values.push_back(f.value);
        return values;
    }

    // Each sample of a waveform read (1 kHz from `startTime`) holds the value
    // of a frame stamped before its sample (`initial` before any), never of a
    // later one, and the value changes only at the sample right after a
    // frame's stamp, to that frame's value. A frame the session did not poll
    // before the next one came is skipped, so a value may be held on.
    static void ExpectHeldValues(const std::vector<double>& samples, uint64_t startTime,
                                 const std::vector<tStampedValue>& frames, double initial) {
        constexpr uint64_t kSample = 10000;  // 1 ms in 100 ns ticks
        const auto before = [&](uint64_t stamp, size_t k) { return stamp < startTime || (stamp - startTime) / kSample < k; };
        size_t last = 0;  // frames stamped before sample k
        for (size_t k = 0; k < samples.size(); ++k) {
            while (last < frames.size() && before(frames[last].stamp, k)) ++last;
            std::vector<double> allowed{initial};
            for (size_t i = 0; i < last; ++i) allowed.push_back(frames[i].value);
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), samples[k]), allowed.end())
                << "sample " << k << " holds " << samples[k] << ", a value not yet received";
            if (k == 0 || samples[k] == samples[k - 1]) continue;
            const bool justPassed = last > 0 && !before(frames[last - 1].stamp, k - 1);
            EXPECT_TRUE(justPassed && samples[k] == frames[last - 1].value)
                << "sample " << k << " changes to " << samples[k] << " where no frame of that value was stamped";
        }
    }

    template <class T>
    static uint32_t Bytes(const std::vector<T>& v) {
        return static_cast<uint32_t>(v.size() * sizeof(T));
    }

    std::string m_database;
};

}  // namespace e2etest
