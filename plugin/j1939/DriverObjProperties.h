#pragma once
// The session properties a driver object serves. Failures throw the status
// exception with the property's code.
#include <cstdint>

namespace qvJ1939 {

class cDriverObj;

enum tDriverObjProperty : uint32_t {
    kPropQueueSizeRequest = 0x00002001,
    kPropCommStateRequest = 0x00002004,
    kPropPayloadLen = 0x00020007,
    kPropDefaultPayload = 0x0A020005,
    kPropSkipNCyclicFrames = 0x00100083,
    kPropNumPacketsRecv = 0x0010009C,
    kPropNumPacketsResp = 0x0010009D,
    kPropMaxRepeatCts = 0x0010009E,
    kPropFillByte = 0x0010009F,
    kPropWriteQueueSize = 0x001000A0,
    kPropCanTxTime = 0x01100082,
    kPropTimeoutT1 = 0x01100095,
    kPropTimeoutT2 = 0x01100096,
    kPropTimeoutT3 = 0x01100097,
    kPropTimeoutT4 = 0x01100098,
    kPropResponseTimeTrSD = 0x01100099,
    kPropResponseTimeTrGD = 0x0110009A,
    kPropHoldTimeTh = 0x0110009B,
    kPropEcuBusy = 0x021000A1,
    kPropIncludeDestAddrInPgn = 0x021000A5,
    kPropAddrFilter = 0x03100086,
};

// The value is not null.
void SetDriverObjProperty(cDriverObj& driverObj, uint32_t id, const void* value, uint32_t size);
// The communication-state read returns the taken code (also 0); others return 0.
int32_t GetDriverObjProperty(cDriverObj& driverObj, uint32_t id, uint32_t size, void* value);

}  // namespace qvJ1939
