/*
 * Converts failures between kelerr::Status and the two Thrift structs that carry a code with a
 * JSON text. Inbound, FoldStatus and ThrowStatusException go through MergeRemoteStatus, which
 * replaces the JSON only after the status has taken the code. Outbound, ToThriftStatus and
 * ToIpcException shorten source paths in the JSON with WithSourceFileNamesOnly.
 * CurrentExceptionToIpcException sorts out what a handler threw and, unless that already is an
 * IpcException, ends in ToIpcException.
 */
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

// The position after the JSON string that starts at `open` (a quote), or
// npos when it does not end.
size_t StringEnd(const std::string& json, size_t open) {
    for (size_t i = open + 1; i < json.size(); ++i) {
        // Steps over the character after a backslash, so an escaped quote does not end the string:
        // for "a\"b" with `open` 0 the result is 6. A backslash as the last character moves `i`
        // past the end, which gives npos.
        if (json[i] == '\\') {
            ++i;
        } else if (json[i] == '"') {
            return i + 1;
        }
    }
    return std::string::npos;
}

size_t SkipSpace(const std::string& json, size_t position) {
    while (position < json.size() && (json[position] == ' ' || json[position] == '\t' || json[position] == '\n' ||
                                      json[position] == '\r')) {
        ++position;
    }
    return position;
}

kelerr::SourceLocation WithComponent(kelerr::SourceLocation location, const char* component) {
    location.component = component;
    return location;
}

}  // namespace

bool MergeRemoteStatus(int32_t code, const std::string& json, kelerr::Status& status) {
    // The code is offered first because the JSON describes it: when the status refuses the code,
    // it keeps the detail it already had.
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
    // MergeRemoteStatus ignores code 0, so without this test such a failure would be thrown as an
    // exception whose status holds no error.
    if (failure.code < 0) {
        MergeRemoteStatus(failure.code, failure.description, status);
    } else {
        // A failure without an error code is still a failure.
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
    }
    throw kelerr::Exception(std::move(status));
}

std::string WithSourceFileNamesOnly(const std::string& json) {
    std::string result = json;
    size_t position = 0;
    // Goes from string to string, keys and values alike, so nesting needs no tracking and a quote
    // inside a string is not taken for a start. A string without an end stops the walk, and the
    // text from there on stays as it is.
    while ((position = result.find('"', position)) != std::string::npos) {
        const size_t keyEnd = StringEnd(result, position);
        if (keyEnd == std::string::npos) break;
        const bool isFileKey = result.compare(position, keyEnd - position, "\"file\"") == 0;
        position = keyEnd;
        if (!isFileKey) continue;
        const size_t colon = SkipSpace(result, keyEnd);
        // A value that happens to read "file" has no colon after it and is passed over here.
        // SkipSpace returns the size at the end of the text, hence the range check.
        if (colon >= result.size() || result[colon] != ':') continue;
        const size_t open = SkipSpace(result, colon + 1);
        if (open >= result.size() || result[open] != '"') continue;
        const size_t close = StringEnd(result, open);
        if (close == std::string::npos) break;
        // An escaped slash ("\/") ends with the slash too.
        const size_t slash = result.rfind('/', close - 2);
        // The backward search can run past the value into earlier text, so a slash counts only
        // behind the opening quote. In {"file":"/src/a.cpp"} `open` is 8, `slash` 13 and `close`
        // 20: five characters go, and the walk resumes at 15, just behind the closing quote.
        if (slash != std::string::npos && slash > open) {
            result.erase(open + 1, slash - open);
            position = close - (slash - open);
        } else {
            position = close;
        }
    }
    return result;
}

thrift::kelerrStatus ToThriftStatus(const kelerr::Status& status) {
    thrift::kelerrStatus wire;
    wire.code = status.GetCode();
    if (wire.code != 0) wire.json = WithSourceFileNamesOnly(status.GetJson());
    return wire;
}

thrift::IpcException ToIpcException(const kelerr::Status& status) {
    thrift::IpcException failure;
    failure.__set_code(status.GetCode());
    failure.__set_description(WithSourceFileNamesOnly(status.GetJson()));
    // Generated setters raise __isset only for optional fields, so both flags are raised here
    // whatever the fields' requiredness.
    failure.__isset.code = true;
    failure.__isset.description = true;
    return failure;
}

thrift::IpcException CurrentExceptionToIpcException(const char* component) {
    try {
        // Rethrows the exception being handled to find its type; with none active this would end
        // the process. The specific handlers must stand before the one for std::exception, which
        // would otherwise catch std::bad_alloc and IpcException too.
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
