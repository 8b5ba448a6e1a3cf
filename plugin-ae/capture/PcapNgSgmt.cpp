/*
 * Spreads one capture over a series of numbered pcapng files. Each frame goes to the current
 * PcapNg writer; once that writer's size has reached the threshold, it is flushed and replaced
 * before the frame is logged. The path is split once, at construction, and its parts are reused
 * for each segment name.
 */
#include "plugin-ae/capture/PcapNgSgmt.h"

#include <cstdio>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin-ae/common/PiaeIds.h"

namespace nVORNPLUGIN_AE100 {

tSegmentPath SplitSegmentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(nameStart);
    const size_t dot = path.rfind('.');
    // A dot left of nameStart belongs to a folder: "a.b/cap" has its dot at 1 and its name at 4,
    // so the whole path is the base.
    if (name == "." || name == ".." || dot == std::string::npos || dot < nameStart) return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string SegmentFileName(const tSegmentPath& path, uint32_t number, const std::string& timeText) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05u", number);
    return path.base + "_" + digits + "_" + timeText + path.extension;
}

template <class tFileIO>
PcapNgSgmt<tFileIO>::PcapNgSgmt(const std::string& path, uint64_t sizeThreshold, uint32_t timestampMode,
                                const tCaptureInterfaceInfo& info, uint32_t openMode,
                                std::shared_ptr<iTimeStampGenerator> generator, tFlushClock clock)
    : m_sizeThreshold(sizeThreshold),
      m_path(SplitSegmentPath(path)),
      m_timestampMode(timestampMode),
      m_info(info),
      m_openMode(openMode),
      m_generator(std::move(generator)),
      m_clock(clock) {
    // Must precede the first open, since naming a segment calls the generator.
    if (!m_generator) throw nZOVURA000::cExceptionBase(kPiaeComponent, kCaptureFileLayerFileId, __LINE__);
    m_current = OpenNextSegment();
}

template <class tFileIO>
std::string PcapNgSgmt<tFileIO>::NextSegmentName() {
    // The number advances before the file is opened, so a failed open uses it up and a retry takes
    // the next one.
    return SegmentFileName(m_path, m_nextSegment++, m_generator->NowText());
}

template <class tFileIO>
std::unique_ptr<PcapNg<tFileIO>> PcapNgSgmt<tFileIO>::OpenNextSegment() {
    return std::make_unique<PcapNg<tFileIO>>(NextSegmentName(), m_timestampMode, m_info, m_openMode, m_clock);
}

template <class tFileIO>
void PcapNgSgmt<tFileIO>::LogFrame(const tEnetRxDescriptor& descriptor, const tBufferRegion& region) {
    // Testing before logging lets the frame that crosses the threshold stay whole in the old file.
    if (m_current->GetWrittenSize() >= m_sizeThreshold) {
        m_current->FlushAll();
        // The old file stays current until the new one is open.
        m_current = OpenNextSegment();
    }
    m_current->LogFrame(descriptor, region);
}

template <>
const char* PcapNgSgmt<SyncFileIO>::GetName() const {
    return "PcapNgSgmt<SyncFileIO>";
}

template class PcapNgSgmt<SyncFileIO>;

}  // namespace nVORNPLUGIN_AE100
