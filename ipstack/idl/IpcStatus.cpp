#include "ipstack/idl/IpcStatus.h"

#include <exception>
#include <new>

#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

thrift::IpcException FromStandardException(int32_t code, const kelerr::SourceLocation& location,
                                           const char* what) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    status.AppendString("std_exception_what", what != nullptr ? what : "");
    return ToIpcException(status);
}

kelerr::SourceLocation WithComponent(kelerr::SourceLocation location, const char* component) {
    location.component = component;
    return location;
}

}  // namespace

bool MergeRemoteStatus(int32_t code, const std::string& json, kelerr::Status& status) {
    if (code == 0 || !status.SetCode(code)) return false;
    status.SetJson(json.empty() ? nullptr : json.c_str());
    return true;
}

bool FoldStatus(const thrift::kelerrStatus& reply, kelerr::Status& status) {
    return MergeRemoteStatus(reply.code, reply.json, status);
}

bool FoldStatus(const thrift::IpcException& failure, kelerr::Status& status) {
    return MergeRemoteStatus(failure.code, failure.description, status);
}

void ThrowStatusException(const thrift::IpcException& failure) {
    kelerr::Status status;
    if (failure.code < 0) {
        MergeRemoteStatus(failure.code, failure.description, status);
    } else {
        // A failure without an error code is still a failure.
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
    }
    throw kelerr::Exception(std::move(status));
}

thrift::kelerrStatus ToThriftStatus(const kelerr::Status& status) {
    thrift::kelerrStatus wire;
    wire.code = status.GetCode();
    if (wire.code != 0) wire.json = status.GetJson();
    return wire;
}

thrift::IpcException ToIpcException(const kelerr::Status& status) {
    thrift::IpcException failure;
    failure.__set_code(status.GetCode());
    failure.__set_description(status.GetJson());
    failure.__isset.code = true;
    failure.__isset.description = true;
    return failure;
}

thrift::IpcException CurrentExceptionToIpcException(const char* component) {
    try {
        throw;
    } catch (const thrift::IpcException& e) {
        return e;
    } catch (const kelerr::Exception& e) {
        return ToIpcException(e.GetStatus());
    } catch (const std::bad_alloc& e) {
        return FromStandardException(kelvrnipstackErrNoMemory,
                                     WithComponent(KELVRNIPSTACK_LOCATION(kelvrnipstackErrNoMemory), component),
                                     e.what());
    } catch (const std::exception& e) {
        return FromStandardException(kelvrnipstackErrInternal,
                                     WithComponent(KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal), component),
                                     e.what());
    } catch (...) {
        return FromStandardException(kelvrnipstackErrInternal,
                                     WithComponent(KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal), component),
                                     "unknown exception");
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
