/*
 * Picks the capture writer from the size threshold and returns it as an iLogger, so the concrete
 * writer type stays hidden from the caller.
 */
#include "plugin-ae/capture/CreateLogger.h"

#include "plugin-ae/capture/PcapNg.h"
#include "plugin-ae/capture/PcapNgSgmt.h"

namespace nVORNPLUGIN_AE100 {

std::unique_ptr<iLogger> CreateLogger(const std::string& path, uint64_t sizeThreshold, uint32_t timestampMode,
                                      const tCaptureInterfaceInfo& info, uint32_t openMode,
                                      std::shared_ptr<iTimeStampGenerator> generator) {
    // This writer takes no generator, so the reference passed in is simply released on return.
    if (sizeThreshold == 0) return std::make_unique<PcapNg<SyncFileIO>>(path, timestampMode, info, openMode);
    return std::make_unique<PcapNgSgmt<SyncFileIO>>(path, sizeThreshold, timestampMode, info, openMode,
                                                     std::move(generator));
}

}  // namespace nVORNPLUGIN_AE100
