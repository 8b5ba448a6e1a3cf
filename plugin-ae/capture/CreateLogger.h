#pragma once
// Factory of the capture writers.
#include <cstdint>
#include <memory>
#include <string>

#include "plugin-ae/capture/iLogger.h"
#include "plugin-ae/capture/iTimeStampGenerator.h"
#include "plugin-ae/capture/tCaptureInterfaceInfo.h"

namespace nVORNPLUGIN_AE100 {

// Size threshold 0 gives a PcapNg<SyncFileIO> on the path itself (the
// generator is not used), any other a PcapNgSgmt<SyncFileIO>. The writer
// has written its header blocks to disk when it is returned. Open mode 0
// creates or truncates, 1 refuses an existing file.
std::unique_ptr<iLogger> CreateLogger(const std::string& path, uint64_t sizeThreshold, uint32_t timestampMode,
                                      const tCaptureInterfaceInfo& info, uint32_t openMode,
                                      std::shared_ptr<iTimeStampGenerator> generator);

}  // namespace nVORNPLUGIN_AE100
