// Import of FIBEX files through the deliverable, loaded with dlopen:
// - the FIBEX python3-canmatrix writes of the largest corpus DBC, beside the
//   import of that DBC and a bare Expat parse of the FIBEX in the same run
//   (goal: within 3 times the DBC import);
// - a generated FlexRay file on channels A and B at 1, 4 and 16 times its
//   size (goal: the 16-times file within 20 times the small one's time).
// The first figures are cold: each import first in a fresh process, in
// interleaved rounds against its baseline (the other import, or the raw
// insert of the rows it writes); the warm repeats in one process follow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/DeliverableImport.h"

namespace {

namespace fs = std::filesystem;
using kelbench::benchFolder;
using kelbench::deliverable;

constexpr int kRounds = 5;
const bool kImportWork = kelbench::registerImportWork();
const bool kRawWork = kelbench::registerRawInsertWork();

const std::string& folder() { return benchFolder(); }

std::string largestDbc() { return kelbench::largestCorpusFile("dbc", ".dbc"); }

// What canmatrix writes of the largest DBC, made readable the way the
// comparison test makes it (VERSION, channel ID, units in ho:UNITS).
std::string canmatrixFibex() {
    const std::string target = folder() + "/canmatrix.xml";
    if (fs::exists(target)) return target;
    const std::string largest = largestDbc();
    if (largest.empty()) return "";
    const std::string script =
        std::string(KEL_SOURCE_DIR) + "/tests/database/fibex/public/canmatrix_fibex.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + largest + "' '" + target + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::stringstream read;
    read << std::ifstream(target).rdbuf();
    std::string text = read.str();
    text.insert(text.find("<fx:FIBEX ") + 10, "VERSION=\"3.1.0\" ");
    const std::size_t ref = text.find("<fx:CHANNEL-REF ID-REF=\"") + 24;
    text.replace(text.find("<fx:CHANNEL>"), 12, "<fx:CHANNEL ID=\"" + text.substr(ref, text.find('"', ref) - ref) + "\">");
    text.insert(text.find("</ho:UNIT-SPEC>"), "</ho:UNITS>");
    text.insert(text.find("<ho:UNIT-SPEC>") + 14, "<ho:UNITS>");
    std::ofstream(target) << text;
    return target;
}

std::string dbcCopy() {
    const std::string target = folder() + "/largest.dbc";
    if (fs::exists(target)) return target;
    const std::string largest = largestDbc();
    if (largest.empty()) return "";
    fs::copy_file(largest, target);
    return target;
}

// A FlexRay cluster on channels A and B: 250 * scale frames with a PDU of
// four signals each, triggered on both channels with equal timings, and
// 10 * scale ECUs with a connector on each channel that send 25 frames each
// through connector ports and receive them through function ports.
std::string flexRayFile(int scale) {
    const std::string path = folder() + "/flexray" + std::to_string(scale) + ".xml";
    if (fs::exists(path)) return path;
    const int frames = 250 * scale;
    const int ecus = 10 * scale;
    std::ostringstream o;
    o << "<?xml version=\"1.0\"?>\n<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
         "xmlns:fr=\"http://www.asam.net/xml/fbx/flexray\" VERSION=\"3.1.0\"><fx:PROJECT ID=\"P\"><ho:SHORT-NAME>P"
         "</ho:SHORT-NAME></fx:PROJECT><fx:ELEMENTS><fx:CLUSTERS><fx:CLUSTER ID=\"CL\"><ho:SHORT-NAME>Backbone"
         "</ho:SHORT-NAME><fx:SPEED>10000000</fx:SPEED><fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS>"
         "<fx:CHANNEL-REF ID-REF=\"CA\"/><fx:CHANNEL-REF ID-REF=\"CB\"/></fx:CHANNEL-REFS><fx:NUMBER-OF-CYCLES>64"
         "</fx:NUMBER-OF-CYCLES><fr:NUMBER-OF-STATIC-SLOTS>"
      << frames + 10 << "</fr:NUMBER-OF-STATIC-SLOTS><fr:PAYLOAD-LENGTH-STATIC>8</fr:PAYLOAD-LENGTH-STATIC>"
                       "</fx:CLUSTER></fx:CLUSTERS><fx:CHANNELS>";
    for (const char* channel : {"A", "B"}) {
        o << "<fx:CHANNEL ID=\"C" << channel << "\"><ho:SHORT-NAME>Channel" << channel
          << "</ho:SHORT-NAME><fx:FRAME-TRIGGERINGS>";
        for (int f = 0; f < frames; ++f) {
            o << "<fx:FRAME-TRIGGERING ID=\"FT" << channel << f << "\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
              << "<fx:SLOT-ID>" << f + 1 << "</fx:SLOT-ID><fx:BASE-CYCLE>0</fx:BASE-CYCLE><fx:CYCLE-REPETITION>1"
              << "</fx:CYCLE-REPETITION></fx:ABSOLUTELY-SCHEDULED-TIMING><fx:CYCLIC-TIMING><fx:REPEATING-TIME-RANGE>"
              << "<fx:VALUE>PT0.005S</fx:VALUE></fx:REPEATING-TIME-RANGE></fx:CYCLIC-TIMING></fx:TIMINGS>"
              << "<fx:IDENTIFIER><fx:IDENTIFIER-VALUE>" << f + 1 << "</fx:IDENTIFIER-VALUE></fx:IDENTIFIER>"
              << "<fx:FRAME-REF ID-REF=\"F" << f << "\"/></fx:FRAME-TRIGGERING>";
        }
        o << "</fx:FRAME-TRIGGERINGS><fr:FLEXRAY-CHANNEL-NAME>" << channel << "</fr:FLEXRAY-CHANNEL-NAME></fx:CHANNEL>";
    }
    o << "</fx:CHANNELS><fx:ECUS>";
    for (int e = 0; e < ecus; ++e) {
        o << "<fx:ECU ID=\"E" << e << "\"><ho:SHORT-NAME>Ecu" << e << "</ho:SHORT-NAME><fx:FUNCTION-REFS>"
          << "<fx:FUNCTION-REF ID-REF=\"FN" << e << "\"/></fx:FUNCTION-REFS><fx:CONTROLLERS><fx:CONTROLLER ID=\"K"
          << e << "\"><fr:KEY-SLOT-USAGE><fr:SYNC>" << e * 25 + 1 << "</fr:SYNC></fr:KEY-SLOT-USAGE></fx:CONTROLLER>"
          << "</fx:CONTROLLERS><fx:CONNECTORS>";
        for (const char* channel : {"A", "B"}) {
            o << "<fx:CONNECTOR ID=\"N" << channel << e << "\"><fx:CHANNEL-REF ID-REF=\"C" << channel
              << "\"/><fx:CONTROLLER-REF ID-REF=\"K" << e << "\"/><fx:OUTPUTS>";
            for (int f = e * 25; f < e * 25 + 25 && f < frames; ++f)
                o << "<fx:OUTPUT-PORT ID=\"O" << channel << f << "\"><fx:FRAME-TRIGGERING-REF ID-REF=\"FT" << channel
                  << f << "\"/></fx:OUTPUT-PORT>";
            o << "</fx:OUTPUTS></fx:CONNECTOR>";
        }
        o << "</fx:CONNECTORS></fx:ECU>";
    }
    o << "</fx:ECUS><fx:FUNCTIONS>";
    for (int e = 0; e < ecus; ++e) {
        o << "<fx:FUNCTION ID=\"FN" << e << "\"><ho:SHORT-NAME>Fn" << e << "</ho:SHORT-NAME><fx:INPUT-PORTS>";
        const int from = ((e + 1) % ecus) * 25;
        for (int f = from; f < from + 25 && f < frames; ++f)
            o << "<fx:INPUT-PORT ID=\"I" << e << "_" << f << "\"><fx:SIGNAL-REF ID-REF=\"S" << f << "_0\"/>"
              << "</fx:INPUT-PORT>";
        o << "</fx:INPUT-PORTS></fx:FUNCTION>";
    }
    o << "</fx:FUNCTIONS><fx:PDUS>";
    for (int f = 0; f < frames; ++f) {
        o << "<fx:PDU ID=\"P" << f << "\"><ho:SHORT-NAME>Pdu" << f << "</ho:SHORT-NAME><fx:BYTE-LENGTH>8"
          << "</fx:BYTE-LENGTH><fx:SIGNAL-INSTANCES>";
        for (int s = 0; s < 4; ++s)
            o << "<fx:SIGNAL-INSTANCE ID=\"SI" << f << "_" << s << "\"><fx:BIT-POSITION>" << s * 16
              << "</fx:BIT-POSITION><fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER><fx:SIGNAL-REF "
                 "ID-REF=\"S"
              << f << "_" << s << "\"/></fx:SIGNAL-INSTANCE>";
        o << "</fx:SIGNAL-INSTANCES></fx:PDU>";
    }
    o << "</fx:PDUS><fx:FRAMES>";
    for (int f = 0; f < frames; ++f)
        o << "<fx:FRAME ID=\"F" << f << "\"><ho:SHORT-NAME>Frame" << f << "</ho:SHORT-NAME><fx:BYTE-LENGTH>8"
          << "</fx:BYTE-LENGTH><fx:PDU-INSTANCES><fx:PDU-INSTANCE ID=\"PI" << f << "\"><fx:PDU-REF ID-REF=\"P" << f
          << "\"/><fx:BIT-POSITION>0</fx:BIT-POSITION></fx:PDU-INSTANCE></fx:PDU-INSTANCES></fx:FRAME>";
    o << "</fx:FRAMES><fx:SIGNALS>";
    for (int f = 0; f < frames; ++f)
        for (int s = 0; s < 4; ++s)
            o << "<fx:SIGNAL ID=\"S" << f << "_" << s << "\"><ho:SHORT-NAME>Sig" << f << "_" << s
              << "</ho:SHORT-NAME><fx:CODING-REF ID-REF=\"C16\"/></fx:SIGNAL>";
    o << "</fx:SIGNALS></fx:ELEMENTS><fx:PROCESSING-INFORMATION><fx:CODINGS><fx:CODING ID=\"C16\"><ho:SHORT-NAME>C16"
         "</ho:SHORT-NAME><ho:CODED-TYPE ENCODING=\"UNSIGNED\"><ho:BIT-LENGTH>16</ho:BIT-LENGTH></ho:CODED-TYPE>"
         "</fx:CODING></fx:CODINGS></fx:PROCESSING-INFORMATION><fx:REQUIREMENTS/></fx:FIBEX>\n";
    std::ofstream(path) << o.str();
    return path;
}

void BM_Import(benchmark::State& state, std::string (*source)()) {
    if (!deliverable().ok()) {
        state.SkipWithError("libkelvornDB.so.1 is not built");
        return;
    }
    kelbench::importEachIteration(state, source());
}

// Expat alone over the same file, with the namespace processing the reader
// asks for and empty element handlers.
void BM_ExpatParse(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    kelbench::expatParseEachIteration(state, path);
}

std::string flexRay1() { return flexRayFile(1); }
std::string flexRay4() { return flexRayFile(4); }
std::string flexRay16() { return flexRayFile(16); }

// Cold: FIBEX over the DBC of the same content (goal <= 3).
void BM_ColdFibexOverDbc(benchmark::State& state) {
    kelbench::coldImportAgainstImport(state, canmatrixFibex(), dbcCopy(), kRounds);
}

// Cold: the 16-times FlexRay file over the small one (goal <= 20).
void BM_ColdFlexRayX16OverX1(benchmark::State& state) {
    kelbench::coldImportAgainstImport(state, flexRay16(), flexRay1(), kRounds);
}

// Cold: an import over the raw insert of its rows.
void BM_ColdImportOverRaw(benchmark::State& state, std::string (*source)()) {
    kelbench::coldImportAgainstRaw(state, source(), kRounds);
}

BENCHMARK(BM_ColdFibexOverDbc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFlexRayX16OverX1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdImportOverRaw, canmatrix_fibex_of_largest_dbc, canmatrixFibex)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdImportOverRaw, largest_dbc, dbcCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, canmatrix_fibex_of_largest_dbc, canmatrixFibex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, largest_dbc, dbcCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpatParse, canmatrix_fibex_of_largest_dbc, canmatrixFibex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, flexray_x1, flexRay1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, flexray_x4, flexRay4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, flexray_x16, flexRay16)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return kelbench::benchmarkMain(argc, argv); }
