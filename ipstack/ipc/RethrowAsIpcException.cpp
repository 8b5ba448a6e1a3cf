/*
 * Sorts the exception being handled by throwing it again inside a try block, so that the catch
 * clauses pick by type. One that carries a status keeps it, standard ones get a new status from
 * ThrowStandard.
 */
#include "ipstack/ipc/RethrowAsIpcException.h"

#include <exception>
#include <new>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

[[noreturn]] void ThrowStandard(int32_t code, const char* constant, const char* file, int line, const char* what) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{file, line,
                                                            nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, constant});
    status.AppendString("std_exception_what", what != nullptr ? what : "");
    throw nKELVRNIPSTACK_LIB_23_8::ToIpcException(status);
}

}  // namespace

void RethrowAsIpcException(const char* file, int line) {
    try {
        // Needs an exception being handled: a bare throw without one calls std::terminate.
        throw;
    } catch (const thrift::IpcException&) {
        throw;
    } catch (const kelerr::ExceptionBase& e) {
        throw nKELVRNIPSTACK_LIB_23_8::ToIpcException(e.GetStatus());
    } catch (const std::bad_alloc& e) {
        // std::bad_alloc derives from std::exception, so its clause must stay ahead of the general
        // one.
        ThrowStandard(kelvrnipstackErrNoMemory, KELVRNIPSTACK_CONSTANT_TEXT(kelvrnipstackErrNoMemory), file, line,
                      e.what());
    } catch (const std::exception& e) {
        ThrowStandard(kelvrnipstackErrInternal, KELVRNIPSTACK_CONSTANT_TEXT(kelvrnipstackErrInternal), file, line,
                      e.what());
    }
}

}  // namespace nKELVRNIPSTACK_23_8
