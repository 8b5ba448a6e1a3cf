// FlexRay conversion through a mode-12 session: 100 frames of 16 bytes, each
// carrying two 8-byte PDUs of five signals (200 PDUs, 1,000 signals), both
// ways. Baseline in the same run: CAN conversion of 100 frames of 8 bytes
// with ten signals each (1,000 signals) laid out from the same ten signal
// shapes. Goal: FlexRay within 2x of CAN per signal.
//
// The program runs itself again below a temporary simulated root.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvorn.h"
#include "kelvornProperties.h"

namespace {

// Both buses carry 100 * 10 = 1,000 signals, so their times compare directly per signal. The
// cluster setup, the buffers and the rate counters all derive from these constants.
constexpr uint32_t kFrames = 100;
constexpr uint32_t kSignalsPerFrame = 10;
constexpr uint32_t kSignals = kFrames * kSignalsPerFrame;
constexpr uint32_t kFlexPayload = 16;
constexpr uint32_t kCanPayload = 8;

// Ten little-endian signal shapes filling eight bytes: whole bytes, a
// word, single bits, fields inside and across bytes, signed and scaled.
struct tShape {
    uint32_t startBit, bits, dataType;  // 0 signed, 1 unsigned
    double scale, offset;
};
// Together the shapes cover bits 0 to 63 once, without gap or overlap: 8+16+4+4+1+1+2+12+8+8 = 64.
// A changed shape has to keep that for the CAN frame. The FlexRay PDUs split the same shapes, so
// the first uses 33 of its 64 bits and the second 31.
constexpr tShape kShapes[kSignalsPerFrame] = {
    {0, 8, 1, 1, 0},   {40, 16, 0, 0.1, -20}, {16, 4, 1, 1, 0}, {12, 4, 1, 1, 0}, {8, 1, 1, 1, 0},
    {9, 1, 1, 1, 0},   {10, 2, 0, 1, 0},      {20, 12, 1, 1, 0}, {32, 8, 1, 2, 5}, {56, 8, 0, 1, 0},
};

// State shared by the setup and the four benchmarks. RunChild fills the database, the sessions and
// the frame buffers; the frames-to-signals benchmarks fill the value vectors, which the opposite
// direction then takes as its input.
struct tBench {
    uint32_t database = 0;
    tSessionRef can = 0, flexRay = 0;
    std::vector<uint8_t> canFrames, flexFrames;
    std::vector<double> canValues, flexValues;
};
tBench g_bench;

// Only negative statuses count as failure, so a positive one passes. Callers chain the result with
// && and stop at the first error, which is printed with its label.
bool Ok(tApiStatus status, const char* what) {
    if (status >= 0) return true;
    std::fprintf(stderr, "%s: 0x%08X\n", what, static_cast<uint32_t>(status));
    return false;
}

bool SetU32(uint32_t ref, uint32_t id, uint32_t value) {
    return Ok(qvdbSetProperty(ref, id, sizeof value, &value), "property");
}

// The parent is a frame on CAN and a PDU on FlexRay, and the start bit counts from the beginning
// of that parent. The limits of plus and minus 1e9 lie far outside what the shapes can yield; the
// largest is 4095, from the 12-bit unsigned one.
bool AddSignal(uint32_t parent, const std::string& name, const tShape& shape) {
    uint32_t ref = 0;
    const double low = -1e9, high = 1e9;
    // The new object's reference is written to ref first; the && order guarantees that the
    // property calls after it see a valid one.
    return Ok(qvdbCreateObject(parent, qvClassSignal, name.c_str(), &ref), "signal") &&
           SetU32(ref, qvPropSig_StartBit, shape.startBit) && SetU32(ref, qvPropSig_NumBits, shape.bits) &&
           SetU32(ref, qvPropSig_ByteOrdr, 0) && SetU32(ref, qvPropSig_DataType, shape.dataType) &&
           Ok(qvdbSetProperty(ref, qvPropSig_ScaleFac, 8, &shape.scale), "scale") &&
           Ok(qvdbSetProperty(ref, qvPropSig_ScaleOff, 8, &shape.offset), "offset") &&
           Ok(qvdbSetProperty(ref, qvPropSig_Min, 8, &low), "min") &&
           Ok(qvdbSetProperty(ref, qvPropSig_Max, 8, &high), "max");
}

// "CanBus": frames 0x100.. with all ten shapes; the list names every signal.
bool BuildCan(std::string& list) {
    uint32_t cluster = 0;
    if (!Ok(qvdbCreateObject(g_bench.database, qvClassCluster, "CanBus", &cluster), "cluster") ||
        !SetU32(cluster, qvPropClst_Protocol, 0) || !SetU32(cluster, qvPropClst_BaudRate, 500000))
        return false;
    for (uint32_t f = 0; f < kFrames; ++f) {
        uint32_t frame = 0;
        const std::string name = "C" + std::to_string(f);
        if (!Ok(qvdbCreateObject(cluster, qvClassFrame, name.c_str(), &frame), "frame") ||
            !SetU32(frame, qvPropFrm_ID, 0x100 + f) || !SetU32(frame, qvPropFrm_PayloadLen, kCanPayload))
            return false;
        for (uint32_t s = 0; s < kSignalsPerFrame; ++s) {
            const std::string signal = std::string("S").append(std::to_string(s));
            if (!AddSignal(frame, signal, kShapes[s])) return false;
            // Builds "C0.S0,C0.S1,...,C99.S9", frame by frame. The 1,000 entries must agree with
            // kSignals, which sizes the value arrays of the conversions.
            list += (list.empty() ? "" : ",") + name + "." + signal;
        }
    }
    return true;
}

// "FlexBus": 100 static slots of 16 bytes; frame f in slot f + 1 carries
// PDUs "Pf_0" (bits 0-63) and "Pf_1" (bits 64-127), the first with shapes
// 0-4, the second with shapes 5-9.
bool BuildFlexRay(std::string& list) {
    uint32_t cluster = 0;
    if (!Ok(qvdbCreateObject(g_bench.database, qvClassCluster, "FlexBus", &cluster), "cluster")) return false;
    // Cluster timing and limits, set one 32-bit property at a time. The slot count and static
    // payload follow the constants above, but the timing does not: 100 slots of 40 macroticks take
    // 4,000 of the 5,000 in a cycle, and at 125 frames the static slots alone would fill it.
    // Raising kFrames therefore means revising these values as well.
    const std::pair<uint32_t, uint32_t> values[] = {
        {qvPropClst_Protocol, 1},          {qvPropClst_BaudRate, 10000000},    {qvPropClst_FlexRayActPtOff, 3},
        {qvPropClst_FlexRayCASRxLMax, 87}, {qvPropClst_FlexRayChannels, 3},    {qvPropClst_FlexRayClstDriftDmp, 2},
        {qvPropClst_FlexRayColdStAts, 10}, {qvPropClst_FlexRayCycle, 5000},    {qvPropClst_FlexRayDynSlotIdlPh, 1},
        {qvPropClst_FlexRayLisNoise, 2},   {qvPropClst_FlexRayMacroPerCycle, 5000},
        {qvPropClst_FlexRayMaxWoClkCorFat, 10}, {qvPropClst_FlexRayMaxWoClkCorPas, 15},
        {qvPropClst_FlexRayMinislotActPt, 2},   {qvPropClst_FlexRayMinislot, 6},
        {qvPropClst_FlexRayNMVecLen, 2},        {qvPropClst_FlexRayNIT, 100},
        {qvPropClst_FlexRayNumMinislt, 100},    {qvPropClst_FlexRayNumStatSlt, kFrames},
        {qvPropClst_FlexRayOffCorSt, 4920},     {qvPropClst_FlexRayPayldLenDynMax, 254},
        {qvPropClst_FlexRayPayldLenSt, kFlexPayload}, {qvPropClst_FlexRayStatSlot, 40},
        {qvPropClst_FlexRaySymWin, 13},         {qvPropClst_FlexRaySyncNodeMax, 15},
        {qvPropClst_FlexRayTSSTx, 9},           {qvPropClst_FlexRayWakeSymRxIdl, 50},
        {qvPropClst_FlexRayWakeSymRxLow, 40},   {qvPropClst_FlexRayWakeSymRxWin, 300},
        {qvPropClst_FlexRayWakeSymTxIdl, 170},  {qvPropClst_FlexRayWakeSymTxLow, 55},
    };
    for (const auto& [id, value] : values)
        if (!SetU32(cluster, id, value)) return false;
    // This property is passed as a single byte, so it cannot go through SetU32, which sends four.
    const uint8_t useWakeup = 1;
    if (!Ok(qvdbSetProperty(cluster, qvPropClst_FlexRayUseWakeup, 1, &useWakeup), "wakeup")) return false;
    for (uint32_t f = 0; f < kFrames; ++f) {
        uint32_t frame = 0;
        const std::string name = "F" + std::to_string(f);
        // Slot IDs start at 1, so f = 0 to 99 gives slots 1 to 100, just the number of static
        // slots configured. Repetition 1 with base cycle 0 places the frame in every cycle.
        if (!Ok(qvdbCreateObject(cluster, qvClassFrame, name.c_str(), &frame), "frame") ||
            !SetU32(frame, qvPropFrm_ID, f + 1) || !SetU32(frame, qvPropFrm_PayloadLen, kFlexPayload) ||
            !SetU32(frame, qvPropFrm_FlexRayChAssign, 1) || !SetU32(frame, qvPropFrm_FlexRayCycleRep, 1) ||
            !SetU32(frame, qvPropFrm_FlexRayBaseCycle, 0))
            return false;
        uint32_t pdus[2] = {};
        for (uint32_t p = 0; p < 2; ++p) {
            const std::string pdu = "P" + std::to_string(f) + "_" + std::to_string(p);
            // PDUs are created below the cluster, not the frame; they join the frame only through
            // the reference arrays set further down.
            if (!Ok(qvdbCreateObject(cluster, qvClassPDU, pdu.c_str(), &pdus[p]), "pdu") ||
                !SetU32(pdus[p], qvPropPDU_PayloadLen, 8))
                return false;
            // PDU 0 takes shapes 0 to 4 and PDU 1 takes 5 to 9. The bit positions stay relative to
            // the PDU: S5 starts at bit 9 of the second PDU, which is bit 64 + 9 = 73 of the
            // frame.
            for (uint32_t s = 5 * p; s < 5 * p + 5; ++s) {
                const std::string signal = std::string("S").append(std::to_string(s));
                if (!AddSignal(pdus[p], signal, kShapes[s])) return false;
                // Entries read "pdu-P0_0.S0" up to "pdu-P99_1.S9", with the PDU rather than the
                // frame as the qualifier. The signal number runs on across the two PDUs, so a
                // frame again adds ten entries.
                list += (list.empty() ? "pdu-" : ",pdu-") + pdu + "." + signal;
            }
        }
        // Parallel arrays: entry i of the starts and updates belongs to pdus[i]. Their sizes are
        // given in bytes, 8 for two 32-bit values, so all three must grow together if a frame gets
        // more PDUs.
        const uint32_t starts[2] = {0, 64}, updates[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        if (!Ok(qvdbSetProperty(frame, qvPropFrm_PDURefs, sizeof pdus, pdus), "pdu refs") ||
            !Ok(qvdbSetProperty(frame, qvPropFrm_PDUStartBits, sizeof starts, starts), "start bits") ||
            !Ok(qvdbSetProperty(frame, qvPropFrm_PDUUpdateBits, sizeof updates, updates), "update bits"))
            return false;
    }
    return true;
}

// Frames of random payloads: identifier, type, flags and payload length as
// the conversion expects them.
std::vector<uint8_t> RandomFrames(std::mt19937& rng, uint32_t firstId, uint8_t type, uint8_t flags,
                                  uint32_t payload) {
    // A 16-byte header precedes the payload, so a CAN frame takes 24 bytes and a FlexRay frame 32,
    // packed without gaps into 2,400 and 3,200 bytes.
    const uint32_t size = 16 + payload;
    std::vector<uint8_t> buffer(kFrames * size, 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        uint8_t* frame = &buffer[f * size];
        const uint64_t stamp = 1000 + f;
        const uint32_t identifier = firstId + f;
        // The header is filled by offset: timestamp at 0, identifier at 8, type at 12, flags at 13
        // and payload length at 15. Byte 14 keeps the zero from the buffer's initialization. The
        // length has a single byte, so the payload may not exceed 255.
        std::memcpy(frame, &stamp, 8);
        std::memcpy(frame + 8, &identifier, 4);
        frame[12] = type;
        frame[13] = flags;
        frame[15] = static_cast<uint8_t>(payload);
        for (uint32_t b = 0; b < payload; ++b) frame[16 + b] = static_cast<uint8_t>(rng());
    }
    return buffer;
}

// Converts the whole buffer once per iteration into one double per listed signal. The output is
// allocated outside the loop, so allocation does not count towards the time.
void FramesToSignals(benchmark::State& state, tSessionRef session, const std::vector<uint8_t>& frames,
                     std::vector<double>& kept) {
    std::vector<double> values(kSignals);
    for (auto _ : state) {
        const tApiStatus status = qvConvertFramesToSignalsSinglePoint(
            session, frames.data(), static_cast<uint32_t>(frames.size()), values.data(), kSignals * 8, nullptr, 0);
        // Stricter than Ok(): a positive status is also reported as an error here.
        if (status != 0) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(values.data());
    }
    // kIsRate divides the total by the elapsed time, giving converted signals per second, the
    // figure in which CAN and FlexRay are compared.
    state.counters["signals/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSignals, benchmark::Counter::kIsRate);
    // Kept after the timed loop as input for the opposite direction, so that one encodes values
    // that really came out of frames.
    kept = values;
}

void SignalsToFrames(benchmark::State& state, tSessionRef session, const std::vector<double>& values,
                     size_t frameBytes) {
    std::vector<uint8_t> frames(frameBytes);
    uint32_t bytes = 0;
    for (auto _ : state) {
        const tApiStatus status = qvConvertSignalsToFramesSinglePoint(
            session, values.data(), kSignals * 8, frames.data(), static_cast<uint32_t>(frames.size()), &bytes);
        // The byte count must equal the size of the original frame buffer, 2,400 for CAN or 3,200
        // for FlexRay, so an output that covers only some of the frames is reported.
        if (status != 0 || bytes != frames.size()) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["signals/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSignals, benchmark::Counter::kIsRate);
}

void BM_CanFramesToSignals(benchmark::State& state) {
    FramesToSignals(state, g_bench.can, g_bench.canFrames, g_bench.canValues);
}
void BM_FlexRayFramesToSignals(benchmark::State& state) {
    FramesToSignals(state, g_bench.flexRay, g_bench.flexFrames, g_bench.flexValues);
}
void BM_CanSignalsToFrames(benchmark::State& state) {
    SignalsToFrames(state, g_bench.can, g_bench.canValues, g_bench.canFrames.size());
}
void BM_FlexRaySignalsToFrames(benchmark::State& state) {
    SignalsToFrames(state, g_bench.flexRay, g_bench.flexValues, g_bench.flexFrames.size());
}

// The order matters: benchmarks run in the order of registration, and the signals-to-frames pair
// reads the values that the frames-to-signals pair stores. Select both directions together when
// filtering.
BENCHMARK(BM_CanFramesToSignals);
BENCHMARK(BM_FlexRayFramesToSignals);
BENCHMARK(BM_CanSignalsToFrames);
BENCHMARK(BM_FlexRaySignalsToFrames);

// Runs in the second process, with the simulated root already in its environment. Both clusters
// are built before the sessions, which look them up by name in the ":memory:" database.
int RunChild(int argc, char** argv) {
    qvpath::cSysqWrapper wrapper;
    std::filesystem::create_directories(qvpath::cPath(1, wrapper).GetPath());  // database cache
    std::string canList, flexList;
    if (!Ok(qvdbOpenDatabase(":memory:", &g_bench.database), "database") || !BuildCan(canList) ||
        !BuildFlexRay(flexList))
        return 1;
    // The fixed seed makes the payloads the same in each run. Both buffers draw from one
    // generator, so swapping the next two calls would change their contents.
    std::mt19937 rng(1);
    // The first identifiers must match the frames created above: 0x100 as in BuildCan and slot 1
    // as in BuildFlexRay.
    g_bench.canFrames = RandomFrames(rng, 0x100, 0x00, 0, kCanPayload);
    g_bench.flexFrames = RandomFrames(rng, 1, 0x20, 0x10, kFlexPayload);
    if (!Ok(qvCreateSession(":memory:", "CanBus", canList.c_str(), "", qvMode_SignalConversionSinglePoint,
                            &g_bench.can),
            "CAN session") ||
        !Ok(qvCreateSession(":memory:", "FlexBus", flexList.c_str(), "", qvMode_SignalConversionSinglePoint,
                            &g_bench.flexRay),
            "FlexRay session"))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Tears down in reverse order, the sessions before the database they were created from.
    qvClear(g_bench.flexRay);
    qvClear(g_bench.can);
    qvdbCloseDatabase(g_bench.database, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The variable set below tells the two roles apart. Without it the program would start itself
    // again without end.
    if (std::getenv("KEL_FLEXRAY_BENCH_CHILD")) return RunChild(argc, argv);
    char root[] = "/tmp/kelvorn-flexray-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    // The environment is prepared for a new process because the dynamic loader reads
    // LD_LIBRARY_PATH at program start; setting it here does not affect libraries already loaded.
    setenv("KEL_FLEXRAY_BENCH_CHILD", "1", 1);
    setenv("KELVORN_SYSROOT", root, 1);
    setenv("LD_LIBRARY_PATH", KEL_FLEXRAY_BENCH_LIBRARY_DIR, 1);
    std::string command = std::string("'") + argv[0] + "'";
    // Quoting hands arguments through the shell unchanged, so a filter such as BM_Can.* is not
    // expanded as a file pattern.
    for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    // system() waits for the child to end, so the root is removed only once nothing there is in
    // use by it.
    const int status = std::system(command.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // The raw status holds an encoded exit code or signal, so anything but 0 is turned into a
    // plain 1.
    return status == 0 ? 0 : 1;
}
