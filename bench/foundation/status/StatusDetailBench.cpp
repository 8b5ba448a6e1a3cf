// The in-place JSON detail of a status record against building the same
// detail with nlohmann::json, and reading a member back against parsing.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "foundation/status/kelerrStatus.h"

namespace {

// Times two pairs of loops. The write pair builds a detail from the same kLocation, once in place
// inside a kelerr::Status and once as an nlohmann tree dumped to text. The read pair takes the
// member "line" out of one text made by SampleDetail before timing starts, so both readers see
// identical input.
const kelerr::SourceLocation kLocation{"foundation/kelsysq/kelsysqFiles.cpp", 218, "vorn", "kelapalerr_osFault"};

void BM_StatusDetail(benchmark::State& state) {
    for (auto _ : state) {
        kelerr::Status status;
        status.SetCodeWithLocation(-52008, kLocation);
        // Each append returns the position for the next one, so inner must be carried from call to
        // call; the last result is dropped because nothing follows.
        char* inner = status.AppendObject(status.ReserveJson(0), "internal_error");
        inner = status.AppendString(inner, "api", "open");
        inner = status.AppendInt(inner, "code", 2);
        status.AppendString(inner, "string", "No such file or directory");
        benchmark::DoNotOptimize(status.json);
    }
}
BENCHMARK(BM_StatusDetail);

void BM_NlohmannDetailBaseline(benchmark::State& state) {
    for (auto _ : state) {
        // ordered_json keeps insertion order, where plain json would sort the keys.
        nlohmann::ordered_json detail;
        detail["error_constant"] = kLocation.errorConstant;
        detail["file"] = kLocation.file;
        detail["line"] = kLocation.line;
        detail["component"] = kLocation.component;
        detail["internal_error"] = {{"api", "open"}, {"code", 2}, {"string", "No such file or directory"}};
        std::string text = detail.dump();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_NlohmannDetailBaseline);

std::string SampleDetail() {
    kelerr::Status status;
    status.SetCodeWithLocation(-52008, kLocation);
    status.AppendString("kelsysq_debug", "error opening file");
    return status.json;
}

void BM_ReadLineMember(benchmark::State& state) {
    const std::string text = SampleDetail();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelerrJson_GetInt(kelerrJson_FindMember(text.c_str(), "line"), 0, nullptr));
    }
}
BENCHMARK(BM_ReadLineMember);

void BM_NlohmannReadBaseline(benchmark::State& state) {
    const std::string text = SampleDetail();
    for (auto _ : state) {
        // Parsing sits inside the loop, so each iteration pays for a whole tree to reach one
        // number.
        benchmark::DoNotOptimize(nlohmann::json::parse(text)["line"].get<int>());
    }
}
BENCHMARK(BM_NlohmannReadBaseline);

}  // namespace

BENCHMARK_MAIN();
