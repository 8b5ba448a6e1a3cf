// Frames per second and bytes per second of LogFrame on a single-file pcapng
// writer, for 64- and 1518-byte frames, on tmpfs (/dev/shm) and on disk
// (the build tree). Baselines in the same run, writing the same frames to
// the same place: libpcap's pcap_dump (nanosecond pcap file) and raw fwrite
// of the same Enhanced Packet Block bytes through a 1 MiB stdio buffer.
//
// Files are truncated every 64 MiB (outside the timing, after a timed
// flush), so a run does not fill the file system. Wall time is reported.
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "plugin-ae/capture/PcapNg.h"
#include "plugin-ae/capture/PcapNgBlocks.h"

namespace {

using namespace nVORNPLUGIN_AE100;
using kelvrnhm_ae_1_0::kEnetRxFlagReceived;

constexpr uint64_t kRestartBytes = 64ull << 20;

// Temporary folders, removed at exit.
class tFolders {
public:
    tFolders() {
        m_paths[0] = Make("/dev/shm");
        m_paths[1] = Make(KEL_BINARY_DIR);
    }
    ~tFolders() {
        for (const auto& path : m_paths) {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    }
    // 0: tmpfs, 1: disk. Empty when it could not be made.
    const std::string& Path(int64_t where) const { return m_paths[where]; }

private:
    static std::string Make(const std::string& parent) {
        std::string pattern = parent + "/kel-pcapng-bench-XXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }
    std::string m_paths[2];
};

tFolders& Folders() {
    static tFolders folders;
    return folders;
}

struct tFrame {
    explicit tFrame(size_t length) : bytes(length) {
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13);
        descriptor.payloadLength = static_cast<uint32_t>(length);
        descriptor.flags = kEnetRxFlagReceived;
        descriptor.timestamp1 = 1700000000000000000ull;
        descriptor.timestamp2 = descriptor.timestamp1 + 1;
        region.first = {nullptr, bytes.data(), length};
    }
    std::vector<uint8_t> bytes;
    tEnetRxDescriptor descriptor;
    tBufferRegion region;
};

bool Prepare(benchmark::State& state, std::string& path) {
    const std::string& folder = Folders().Path(state.range(1));
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return false;
    }
    state.SetLabel(state.range(1) == 0 ? "tmpfs" : "disk");
    path = folder + "/capture";
    return true;
}

void Report(benchmark::State& state, size_t frameLength) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameLength));
}

void BM_LogFrame(benchmark::State& state) {
    std::string path;
    if (!Prepare(state, path)) return;
    const tFrame frame(static_cast<size_t>(state.range(0)));
    const tCaptureInterfaceInfo info{"board", "ENET1", "port", "00:80:2f:1a:b2:c3", 100000000};
    auto writer = std::make_unique<PcapNg<SyncFileIO>>(path, 0, info, 0);
    for (auto _ : state) {
        writer->LogFrame(frame.descriptor, frame.region);
        if (writer->GetWrittenSize() >= kRestartBytes) {
            writer->FlushAll();
            state.PauseTiming();
            writer.reset();
            writer = std::make_unique<PcapNg<SyncFileIO>>(path, 0, info, 0);
            state.ResumeTiming();
        }
    }
    writer->FlushAll();
    Report(state, frame.bytes.size());
}

void BM_PcapDump(benchmark::State& state) {
    std::string path;
    if (!Prepare(state, path)) return;
    const tFrame frame(static_cast<size_t>(state.range(0)));
    pcap_t* dead = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, 65535, PCAP_TSTAMP_PRECISION_NANO);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (dumper == nullptr) {
        state.SkipWithError(pcap_geterr(dead));
        pcap_close(dead);
        return;
    }
    pcap_pkthdr header{};
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.bytes.size());
    uint64_t written = 0;
    for (auto _ : state) {
        header.ts.tv_sec = static_cast<time_t>(frame.descriptor.timestamp1 / 1000000000);
        header.ts.tv_usec = static_cast<suseconds_t>(frame.descriptor.timestamp1 % 1000000000);
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.bytes.data());
        written += sizeof(uint32_t) * 4 + frame.bytes.size();
        if (written >= kRestartBytes) {
            pcap_dump_flush(dumper);
            state.PauseTiming();
            pcap_dump_close(dumper);
            dumper = pcap_dump_open(dead, path.c_str());
            written = 0;
            state.ResumeTiming();
        }
    }
    pcap_dump_flush(dumper);
    pcap_dump_close(dumper);
    pcap_close(dead);
    Report(state, frame.bytes.size());
}

void BM_RawFwrite(benchmark::State& state) {
    std::string path;
    if (!Prepare(state, path)) return;
    const tFrame frame(static_cast<size_t>(state.range(0)));
    // The same Enhanced Packet Block bytes the writer produces.
    const uint32_t length = static_cast<uint32_t>(frame.bytes.size());
    std::vector<uint8_t> block(PacketBlockSize(length));
    WritePacketBlock({length, frame.descriptor.timestamp1, kEpbDirectionInbound, 0, frame.descriptor.timestamp1,
                      frame.descriptor.timestamp2},
                     frame.bytes, {}, block.data());

    // Each file gets its own stdio buffer of the writer's flush size, as
    // each capture file gets its own output buffer.
    std::unique_ptr<char[]> buffer;
    auto open = [&] {
        FILE* file = std::fopen(path.c_str(), "wb");
        buffer = std::make_unique_for_overwrite<char[]>(SyncFileIO::kFlushSizeBytes);
        if (file) setvbuf(file, buffer.get(), _IOFBF, SyncFileIO::kFlushSizeBytes);
        return file;
    };
    FILE* file = open();
    if (file == nullptr) {
        state.SkipWithError("cannot open the file");
        return;
    }
    uint64_t written = 0;
    for (auto _ : state) {
        std::fwrite(block.data(), 1, block.size(), file);
        written += block.size();
        if (written >= kRestartBytes) {
            std::fflush(file);
            state.PauseTiming();
            std::fclose(file);
            file = open();  // the old buffer goes after the close
            written = 0;
            state.ResumeTiming();
        }
    }
    std::fflush(file);
    std::fclose(file);
    Report(state, frame.bytes.size());
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int64_t where : {0, 1}) {
        for (int64_t length : {64, 1518}) b->Args({length, where});
    }
    b->ArgNames({"frame", "disk"})->UseRealTime();
}

BENCHMARK(BM_LogFrame)->Apply(Arguments);
BENCHMARK(BM_PcapDump)->Apply(Arguments);
BENCHMARK(BM_RawFwrite)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
