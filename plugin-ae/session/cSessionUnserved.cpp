// Operations of the common session interface that Ethernet frame streams do
// not have.
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin-ae/session/cSession.h"

namespace nVORNPLUGIN_AE100 {

void cSession::GetSubPropertySize(uint32_t, uint32_t, uint32_t*, cEnsStatus* status) {
    status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
}
void cSession::GetSubProperty(uint32_t, uint32_t, uint32_t, void*, cEnsStatus* status) {
    status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
}
void cSession::SetSubProperty(uint32_t, uint32_t, uint32_t, const void*, cEnsStatus* status) {
    status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
}
void cSession::Flush(cEnsStatus* status) { NotServed(status, __LINE__); }
void cSession::ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* status, double) { NotSupported(status, __LINE__); }
void cSession::WriteFrame(const void*, uint32_t, cEnsStatus* status, double) { NotSupported(status, __LINE__); }
void cSession::ReadSignalSinglePoint(double*, uint32_t, uint64_t*, uint32_t, cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::WriteSignalSinglePoint(const double*, uint32_t, cEnsStatus* status) { NotSupported(status, __LINE__); }
void cSession::ReadSignalWaveform(uint64_t*, double*, double*, uint32_t, uint32_t*, double, cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::WriteSignalWaveform(const double*, uint32_t, cEnsStatus* status, double) {
    NotSupported(status, __LINE__);
}
void cSession::ReadSignalXY(uint64_t*, double*, uint32_t, uint64_t*, uint32_t, uint32_t*, uint32_t,
                            cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::WriteSignalXY(const uint32_t*, uint32_t, const double*, uint32_t, const uint64_t*, uint32_t, double,
                             cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::ConvertFramesToSignalsSinglePoint(const void*, uint32_t, double*, uint32_t, uint64_t*, uint32_t,
                                                 cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::ConvertSignalsToFramesSinglePoint(const double*, uint32_t, void*, uint32_t, uint32_t*,
                                                 cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::ConvertFramesToByteArraySinglePoint(const void*, uint32_t, uint8_t*, uint32_t, cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::ConvertByteArrayToFramesSinglePoint(const uint8_t*, uint32_t, void*, uint32_t, uint32_t*,
                                                   cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::ReadFrameEthernet(void*, uint32_t, uint32_t*, cEnsStatus* status, double) { NotServed(status, __LINE__); }
void cSession::WriteFrameEthernet(const void*, uint32_t, cEnsStatus* status, double) { NotServed(status, __LINE__); }
void cSession::SetErrorCode(int32_t, cEnsStatus* status) { NotSupported(status, __LINE__); }
void cSession::hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) {
    NotSupported(status, __LINE__);
}
void cSession::ReadSignalWaveformMulti(uint64_t*, double*, double**, uint32_t, uint32_t*, double,
                                       cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::WriteSignalWaveformMulti(const double* const*, uint32_t, cEnsStatus* status, double) {
    NotSupported(status, __LINE__);
}
void cSession::ReadSignalXYMulti(uint64_t*, double**, uint32_t, uint64_t**, uint32_t, uint32_t*, uint32_t,
                                 cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::WriteSignalXYMulti(const uint32_t*, uint32_t, const double* const*, uint32_t, const uint64_t* const*,
                                  uint32_t, double, cEnsStatus* status) {
    NotSupported(status, __LINE__);
}
void cSession::CreateTimingSource(const char*, int32_t, cEnsStatus* status) { NotSupported(status, __LINE__); }
void cSession::ReleaseTimingSource(cEnsStatus* status) { NotSupported(status, __LINE__); }
uint32_t cSession::UpdateTimingSource(uint64_t, cEnsStatus* status) {
    NotSupported(status, __LINE__);
    return 1;
}
void cSession::ActivateTimingSource(cEnsStatus* status) { NotSupported(status, __LINE__); }
void cSession::DeactivateTimingSource(cEnsStatus* status) { NotSupported(status, __LINE__); }

}  // namespace nVORNPLUGIN_AE100
