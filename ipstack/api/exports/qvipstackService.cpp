// Exports served by the service daemon: the all-stacks description, test
// stacks and default stacks.
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ipstack/api/exports/DaemonConnection.h"
#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/shared/IpStackInfoJson.h"
#include "ipstack/stack/tIpStackList.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Describes the running stacks as one text and forwards test and default stack requests to the
// daemon. For the description, the daemon supplies only the names; this process then collects each
// stack's information itself through CollectStack, and the records become a JSON document that is
// formatted as JSON or as plain text. The text is handed out as a heap array, which the caller
// gives back through qvIpStackFreeAllStacksInfoStr.
constexpr uint32_t kFormatJson = 0;
constexpr uint32_t kFormatText = 1;

bool IsUnknownStack(const kelerr::ExceptionBase& e) { return e.GetCode() == kelvrnipstackErrUnknownStack; }

// The information of a stack this process holds, else of one opened for the
// moment; false when the stack no longer runs.
bool CollectStack(const std::string& name, tNamedStackInfo& record) {
    // Try a stack that this process already holds first, as it needs no opening and must stay in
    // the list afterwards. An unknown stack code leads on to the second attempt; other errors go
    // to the caller.
    try {
        auto stack = StackList().getExistingStack(name);
        stack->GetInfo(record.info);
        return true;
    } catch (const kelerr::ExceptionBase& e) {
        if (!IsUnknownStack(e)) throw;
    }
    try {
        auto stack = StackList().openStack(name);
        // The stack was opened just for this query, so it is cleared on success and on failure
        // alike; without the inner catch, a throwing GetInfo would leave it in the list.
        try {
            stack->GetInfo(record.info);
        } catch (...) {
            StackList().clearStack(stack);
            throw;
        }
        StackList().clearStack(stack);
        return true;
    } catch (const kelerr::ExceptionBase& e) {
        // The stack may have ended since the daemon named it. That counts as absence, not as an
        // error, and gives false.
        if (!IsUnknownStack(e)) throw;
    }
    return false;
}

}  // namespace

extern "C" {

int32_t qvIpStackGetAllStacksInfoStr(uint32_t format, char** text) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(format == kFormatJson || format == kFormatText, kelvrnipstackErrInfoFormat);
        KELVRNIPSTACK_REQUIRE(text != nullptr, kelvrnipstackErrInvalidArgument);
        std::vector<std::string> names;
        RunOnDaemon([&](thrift::IpStackMgrClient& client) { client.GetAllStacksNames(names); });
        std::vector<tNamedStackInfo> stacks;
        for (const std::string& name : names) {
            tNamedStackInfo record;
            // A stack that has gone since the names were fetched is left out, so the text can
            // describe fewer stacks than the daemon listed.
            if (!CollectStack(name, record)) continue;
            record.stackName = name;
            stacks.push_back(std::move(record));
        }
        const nlohmann::json document = BuildAllStacksJson(stacks);
        const std::string formatted =
            format == kFormatJson ? FormatAllStacksJson(document) : FormatAllStacksText(document);
        // The extra byte takes the terminator, which the copy includes. The caller's pointer is
        // set last, so a failure in an earlier step leaves it unchanged.
        char* copy = new char[formatted.size() + 1];
        std::memcpy(copy, formatted.c_str(), formatted.size() + 1);
        *text = copy;
    });
}

// Must match the new[] of qvIpStackGetAllStacksInfoStr, so free() is no substitute. Null is
// accepted, as delete[] ignores it.
void qvIpStackFreeAllStacksInfoStr(char* text) { delete[] text; }

int32_t qvIpStackTestCreateStacksFromService(const char* interfaceName, const void* /*unused*/, int32_t count) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(interfaceName != nullptr, kelvrnipstackErrInvalidArgument);
        // The count goes to the daemon as given; no range is checked on this side.
        RunOnDaemon([&](thrift::IpStackMgrClient& client) { client.TestCreateStacks(interfaceName, count); });
    });
}

int32_t qvIpStackEnableDefaultStack(const char* interfaceName, const void* /*unused*/, int32_t enable) {
    return RunStatusExport(nullptr, [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(interfaceName != nullptr, kelvrnipstackErrInvalidArgument);
        // Only the low byte decides: 1 and -1 switch on, while 0 and 256 switch off.
        const bool on = (enable & 0xFF) != 0;
        RunOnDaemon([&](thrift::IpStackMgrClient& client) { client.EnableDefaultStack(interfaceName, on); });
    });
}

}  // extern "C"
