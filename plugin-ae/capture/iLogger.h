#pragma once
// The sink that a receive session logs its frames into.
#include "hwmanager/ae/formats/EnetFormats.h"

namespace nVORNPLUGIN_AE100 {

using kelvrnhm_ae_1_0::tBufferRegion;
using kelvrnhm_ae_1_0::tEnetRxDescriptor;

class iLogger {
public:
    virtual ~iLogger() = default;
    // Appends one frame; its bytes are the region's segments in order.
    virtual void LogFrame(const tEnetRxDescriptor& descriptor, const tBufferRegion& region) = 0;
    // Writes the buffered bytes to disk when due, or always when forced.
    virtual void FlushBuffer(bool force) = 0;
    virtual void FlushAll() = 0;
    // Reopens the current file for reading only: later writes to disk fail.
    virtual void ReopenForRead() = 0;
    virtual const char* GetName() const = 0;
};

}  // namespace nVORNPLUGIN_AE100
