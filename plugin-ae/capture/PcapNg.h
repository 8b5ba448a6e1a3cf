#pragma once
// Single-file pcapng writer: one section with the port's interface, then
// one packet block per logged frame.
#include <cstdint>
#include <string>

#include "plugin-ae/capture/SyncFileIO.h"
#include "plugin-ae/capture/iLogger.h"
#include "plugin-ae/capture/tCaptureInterfaceInfo.h"

namespace nVORNPLUGIN_AE100 {

template <class tFileIO>
class PcapNg final : public iLogger {
public:
    // Opens the file and writes its Section Header and Interface Description
    // blocks to disk. Time-stamp mode 0 stamps each packet with the
    // descriptor's first time stamp, 1 with its second.
    PcapNg(const std::string& path, uint32_t timestampMode, const tCaptureInterfaceInfo& info, uint32_t openMode,
           tFlushClock clock = &MonotonicFlushClock);

    void LogFrame(const tEnetRxDescriptor& descriptor, const tBufferRegion& region) override;
    void FlushBuffer(bool force) override { m_file.FlushBuffer(force); }
    void FlushAll() override { m_file.FlushBuffer(true); }
    void ReopenForRead() override { m_file.ReopenForRead(); }
    const char* GetName() const override;

    uint64_t GetWrittenSize() const { return m_file.GetWrittenSize(); }

private:
    tFileIO m_file;
    uint32_t m_timestampMode;
};

template <>
const char* PcapNg<SyncFileIO>::GetName() const;
extern template class PcapNg<SyncFileIO>;

}  // namespace nVORNPLUGIN_AE100
