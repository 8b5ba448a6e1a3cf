/*
 * Sorts the exception that ended an export's body by type and writes a matching code and detail
 * into the export's status. The frame calls it from inside its own catch block, and it rethrows
 * that exception to pick a handler. Derived types are caught before their bases, so the order of
 * the handlers decides the code. Only a transport failure asks for the stack's IPC name and looks
 * for a status file.
 */
#include "ipstack/api/exports/ExportFrame.h"

#include <new>

#include <boost/interprocess/exceptions.hpp>
#include <boost/process/exception.hpp>
#include <thrift/Thrift.h>
#include <thrift/transport/TTransportException.h>

#include "ipstack/idl/kelvrnipstack_types.h"
#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/StatusFileReader.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Sets `code` at this file's handler line; true when it was applied.
#define KELVRNIPSTACK_HANDLER_CODE(status, code) (status).SetCodeWithLocation((code), KELVRNIPSTACK_LOCATION(code))

void AppendWhat(kelerr::Status& status, const char* what) {
    status.AppendString("std_exception_what", what != nullptr ? what : "");
}

// A null source is an empty function, and calling it would throw, so it is tested first. An empty
// name means no stack could be determined, and the status stays as it was.
void MergeStatusFile(kelerr::Status& status, const tIpcNameSource& ipcName) noexcept {
    if (!ipcName) return;
    try {
        const std::string name = ipcName();
        if (!name.empty()) ReadStatusFile(name, status);
    } catch (...) {
        // No name: nothing to merge.
    }
}

}  // namespace

void StatusFromCurrentException(kelerr::Status& status, const tIpcNameSource& ipcName) noexcept {
    try {
        throw;
    } catch (const apache::thrift::transport::TTransportException& e) {
        MergeStatusFile(status, ipcName);
        // An error merged from the status file is already negative, so this test keeps it and adds
        // no Thrift detail. Only when the code is still 0 or above does the broken connection
        // itself become the error.
        if (status.code >= 0 && KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrIpcBroken))
            AppendInternalError(status, static_cast<int>(e.getType()), e.what(), "thrift");
    } catch (const thrift::IpcException& e) {
        // A failure never reads as success: a code that is not an error is internal.
        const int32_t code = e.code < 0 ? e.code : kelvrnipstackErrInternal;
        // The description is attached only when the code was applied, so it never ends up beside
        // another error's code.
        if (status.SetCode(code)) status.SetJson(e.description.c_str());
    } catch (const apache::thrift::TException& e) {
        // Transport failures and IpcException also derive from TException; placed above them, this
        // handler would swallow both.
        if (KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrInternal)) {
            char* internal = status.AppendObject(status.ReserveJson(0), "internal_error");
            internal = status.AppendString(internal, "string", e.what());
            status.AppendString(internal, "api", "thrift");
        }
    } catch (kelerr::ExceptionBase& e) {
        // The thrown status already has its code and detail, so no handler code is set over it.
        status.MergeMove(e.GetStatus());
    } catch (const std::bad_alloc& e) {
        // Must stay ahead of std::exception, its base, or running out of memory would be reported
        // as an internal error.
        if (KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrNoMemory)) AppendWhat(status, e.what());
    } catch (const boost::interprocess::interprocess_exception& e) {
        if (KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrIpcBroken))
            AppendInternalError(status, static_cast<int>(e.get_error_code()), e.what(), "boost::interprocess");
    } catch (const boost::process::process_error& e) {
        if (KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrIpcBroken))
            AppendInternalError(status, e.code().value(), e.what(), "boost::process");
    } catch (const std::exception& e) {
        if (KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrInternal)) AppendWhat(status, e.what());
    } catch (...) {
        // Not expected inside the library; it must not leave an export.
        KELVRNIPSTACK_HANDLER_CODE(status, kelvrnipstackErrInternal);
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
