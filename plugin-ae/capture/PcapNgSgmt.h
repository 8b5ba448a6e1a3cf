#pragma once
// Segmenting pcapng writer: starts a new file whenever the current one has
// reached a size threshold. Segment files are named after the configured
// path: base "_" number (at least five digits) "_" time text extension.
#include <cstdint>
#include <memory>
#include <string>

#include "plugin-ae/capture/PcapNg.h"
#include "plugin-ae/capture/iTimeStampGenerator.h"

namespace nVORNPLUGIN_AE100 {

// The configured path split for segment names: the extension is the file
// name's last dot and what follows ("." and ".." have none), the base is
// the rest, folder included.
struct tSegmentPath {
    std::string base;
    std::string extension;
};
tSegmentPath SplitSegmentPath(const std::string& path);
std::string SegmentFileName(const tSegmentPath& path, uint32_t number, const std::string& timeText);

template <class tFileIO>
class PcapNgSgmt final : public iLogger {
public:
    // Opens segment 1 at once; the configured path itself is never created.
    PcapNgSgmt(const std::string& path, uint64_t sizeThreshold, uint32_t timestampMode,
               const tCaptureInterfaceInfo& info, uint32_t openMode,
               std::shared_ptr<iTimeStampGenerator> generator, tFlushClock clock = &MonotonicFlushClock);

    // Starts the next segment first when the current one has reached the
    // threshold.
    void LogFrame(const tEnetRxDescriptor& descriptor, const tBufferRegion& region) override;
    void FlushBuffer(bool force) override { m_current->FlushBuffer(force); }
    void FlushAll() override { m_current->FlushAll(); }
    void ReopenForRead() override { m_current->ReopenForRead(); }
    const char* GetName() const override;

private:
    std::string NextSegmentName();
    std::unique_ptr<PcapNg<tFileIO>> OpenNextSegment();

    uint64_t m_sizeThreshold;
    uint32_t m_nextSegment = 1;
    tSegmentPath m_path;
    uint32_t m_timestampMode;
    tCaptureInterfaceInfo m_info;
    uint32_t m_openMode;
    std::shared_ptr<iTimeStampGenerator> m_generator;
    tFlushClock m_clock;
    std::unique_ptr<PcapNg<tFileIO>> m_current;
};

template <>
const char* PcapNgSgmt<SyncFileIO>::GetName() const;
extern template class PcapNgSgmt<SyncFileIO>;

}  // namespace nVORNPLUGIN_AE100
