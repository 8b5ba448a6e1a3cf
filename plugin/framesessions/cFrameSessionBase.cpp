#include "plugin/framesessions/cFrameSessionBase.h"

#include <cstring>

#include "kelvornProperties.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"

namespace kelvrnpi {

cMessage* AsMessage(const std::shared_ptr<iSessionMessage>& item) { return dynamic_cast<cMessage*>(item.get()); }

bool IsFrameSessionCountProperty(uint32_t id) { return id == qvPropSession_NumPend || id == qvPropSession_NumUnused; }

bool GetFrameSessionPropertySize(uint32_t id, uint32_t* size) {
    if (!IsFrameSessionCountProperty(id)) return false;
    if (size) *size = 4;
    return true;
}

bool AnswerFrameSessionCounts(uint32_t id, uint32_t size, void* value, uint32_t pending, uint32_t unused,
                              cEnsStatus* status) {
    if (!IsFrameSessionCountProperty(id)) return false;
    if (size < 4) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBufferTooSmall);
        return true;
    }
    if (!value) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrNullPointer);
        return true;
    }
    const uint32_t answer = id == qvPropSession_NumPend ? pending : unused;
    std::memcpy(value, &answer, sizeof answer);
    return true;
}

}  // namespace kelvrnpi
