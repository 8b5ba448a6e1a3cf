/*
 * Turns the outcome of one device request into a status that callers can pass on. A missing proxy
 * gets a fixed code, while a driver record becomes a status with the request's location on the
 * outside and the driver's own file and line nested inside. Both levels carry the same code, and
 * two particular codes also get an elaboration saying that the device is gone. No state is kept
 * between calls.
 */
#include "ipstack/ip/DeviceRequest.h"

#include <cstring>
#include <string>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrJsonReader.h"
#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackLocation.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr const char kDriverComponent[] = "kelvrnaeki";

// Adds the driver's record (with its "code") to the array "nested_error".
void NestStatus(kelerr::Status& into, kelerr::Status& nested) {
    // The code is added only when the record's JSON lacks it, so the key cannot appear twice.
    if (kelerrJson_FindMember(nested.GetJson(), "code") == nullptr) nested.AppendInt("code", nested.GetCode());
    char* arrayEnd = into.OpenJsonArray("nested_error");
    // A null position at either step skips what follows, so the array is closed only after the
    // record has gone in.
    if (arrayEnd != nullptr) arrayEnd = into.AppendJsonRaw(arrayEnd, nested.GetJson());
    if (arrayEnd != nullptr) into.CloseJsonArray(arrayEnd);
}

}  // namespace

kelerr::Status NoDeviceStatus(const char* file, int line) {
    kelerr::Status status;
    status.SetCodeWithLocation(kelapalerr_resourceNotInitialized,
                               kelerr::SourceLocation{file, line, nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent,
                                                      "kelapalerr_resourceNotInitialized"});
    return status;
}

kelerr::Status DeviceRequestStatus(const kelvrnhm_ae_1_0::tDriverStatus& record, const char* file, int line) {
    kelerr::Status status;
    // Zero means success: the status is returned untouched, and the record's file and line are not
    // read.
    if (record.code == 0) return status;
    // The driver's text may fill all its characters without a terminator.
    const std::string driverFile(record.file, strnlen(record.file, sizeof record.file));
    kelerr::Status nested;
    // The length-limited copy supplies the terminator that c_str() needs here, even when the
    // driver filled the whole field.
    nested.SetCodeWithFileAndLine(record.code, driverFile.c_str(), int(record.line), kDriverComponent);
    status.SetCodeWithLocation(record.code, kelerr::SourceLocation{file, line,
                                                                   nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent,
                                                                   "aeStatus.statusCode"});
    NestStatus(status, nested);
    // The driver no longer finds the board under its open handle, or says
    // the board is gone.
    if (record.code == kelapalerr_resourceNotFound || record.code == kelvornErrHwDeviceNotOpen)
        nKELVRNIPSTACK_LIB_23_8::AppendReportElaboration(status, nKELVRNIPSTACK_LIB_23_8::kElaborationDeviceGone);
    return status;
}

}  // namespace nKELVRNIPSTACK_23_8
