/*
 * Runs one command against the plugin's expert and prints bags, notifications and argument errors
 * as one-line JSON objects. RunCommand picks the handler by args[0]; the handler converts its
 * arguments, calls one of the host's interfaces, hands the results to ReportCall and returns the
 * HRESULT that settled the outcome. Unusable arguments end in Malformed, either directly or
 * through an std::invalid_argument that RunCommand catches. Items and Watch also clear
 * referencesOk when the object they lent does not end at a count of one; they do not set it to
 * true, so the caller must.
 */
#include "simulation/sysconfighost/Commands.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "simulation/sysconfighost/BagJson.h"
#include "simulation/sysconfighost/HostObjects.h"
#include "simulation/sysconfighost/HostText.h"

namespace kelsimsysconfig {

namespace {

using tArgs = std::vector<std::string>;

HRESULT Malformed(std::ostream& out, const std::string& why) {
    out << "{\"error\":" << Quote(why) << "}\n";
    return E_INVALIDARG;
}

void PrintBag(std::ostream& out, const std::string& item, IwzSysPropertyBag4* bag) {
    out << "{";
    // Items passes an empty name because its sink receives only the bag; the line then has no
    // "item" member.
    if (!item.empty()) out << "\"item\":" << Quote(item) << ",";
    out << "\"bag\":" << BagJson(bag) << "}\n";
}

// The names of an item-name enumerator (strings freed), as a JSON array.
std::string NamesJson(IwzSysEnumStringList* names) {
    std::string out = "[";
    bool first = true;
    for (;;) {
        wchar_t* name = nullptr;
        // Asks for one name at a time, so S_OK alone says that the name was filled and no count is
        // needed. A failure ends the list just as its end does.
        if (names->Next(1, &name, nullptr) != S_OK) break;
        if (!first) out += ',';
        out += Quote(TakeString(name));
        first = false;
    }
    return out + "]";
}

// The tags of an enumerator (null: none), in its order.
std::vector<uint32_t> Tags(IwzSysEnumPropertyTag* tags) {
    std::vector<uint32_t> out;
    uint32_t tag = 0;
    while (tags && tags->Next(1, &tag, nullptr) == S_OK) out.push_back(tag);
    return out;
}

std::string TagsJson(const std::vector<uint32_t>& tags) {
    std::string out = "[";
    for (size_t i = 0; i < tags.size(); ++i) out += (i ? "," : "") + Quote(Hex(tags[i]));
    return out + "]";
}

// The validation's answer: the tags it accepted, and the changed tags it
// did not (refused, or not settings the expert writes).
std::string ValidationJson(IwzSysPropertyBag4* changed, IwzSysEnumPropertyTag* acceptedTags, HRESULT result) {
    const std::vector<uint32_t> accepted = Tags(acceptedTags);
    IwzSysEnumPropertyTag* changedTags = nullptr;
    changed->GetChangedTags(&changedTags);
    std::vector<uint32_t> rejected = Tags(changedTags);
    if (changedTags) changedTags->Release();
    // What remains is changed minus accepted, in the changed order: with 1, 2 and 3 changed and 2
    // accepted, 1 and 3 are rejected. Without an enumerator of accepted tags, all changed ones
    // count as rejected.
    std::erase_if(rejected, [&](uint32_t tag) { return std::find(accepted.begin(), accepted.end(), tag) != accepted.end(); });
    std::string out = ",\"accepted\":" + TagsJson(accepted) + ",\"rejected\":" + TagsJson(rejected);
    if (result == S_FALSE) out += ",\"text\":" + Quote("no setting the expert writes was changed: nothing written");
    return out;
}

HRESULT Items(cPluginHost& host, std::ostream& out, bool& referencesOk) {
    cSearchSink sink([&](IwzSysPropertyBag4* bag) { PrintBag(out, "", bag); });
    const HRESULT result = host.Expert()->SearchForItemsAndProperties(&sink);
    host.ReportCall("SearchForItemsAndProperties", result);
    // The sink lives on this stack frame. A count other than one means that a reference to it was
    // kept beyond the call, or released too often.
    if (sink.Count() != 1) referencesOk = false;
    return result;
}

HRESULT Names(cPluginHost& host, std::ostream& out) {
    IwzSysEnumStringList* names = nullptr;
    const HRESULT result = host.Expert()->SearchForItemNames(&names);
    host.ReportCall("SearchForItemNames", result, names ? ",\"names\":" + NamesJson(names) : "");
    if (names) names->Release();
    (void)out;
    return result;
}

HRESULT Props(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() < 2) return Malformed(out, "props needs an item name");
    const std::wstring item = Wide(args[1]);
    std::vector<uint32_t> tags;
    for (size_t i = 2; i < args.size(); ++i) {
        uint32_t tag = 0;
        // The tags are all parsed before the expert is called, so one bad tag leaves it untouched.
        if (!ParseUnsigned(args[i], tag)) return Malformed(out, "not a tag: " + args[i]);
        tags.push_back(tag);
    }
    IwzSysPropertyBag4* bag = nullptr;
    HRESULT result;
    if (tags.empty()) {
        result = host.Expert()->GetPropertiesOfItem(item.c_str(), &bag);
        host.ReportCall("GetPropertiesOfItem", result);
    } else {
        result = host.Expert()->PopulateOrRefreshProperties(item.c_str(), uint32_t(tags.size()), tags.data(),
                                                            nullptr, &bag);
        host.ReportCall("PopulateOrRefreshProperties", result);
    }
    // Tests the pointer and not the result, so a bag that comes with a failure is still printed
    // and released.
    if (bag) {
        PrintBag(out, args[1], bag);
        bag->Release();
    }
    return result;
}

HRESULT Set(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() < 3) return Malformed(out, "set needs an item name and TAG=VALUE");
    const std::wstring item = Wide(args[1]);
    IwzSysPropertyBag4* bag = nullptr;
    HRESULT result = host.Expert()->GetPropertiesOfItem(item.c_str(), &bag);
    host.ReportCall("GetPropertiesOfItem", result);
    if (result < 0 || !bag) return result < 0 ? result : E_POINTER;
    IwzSysPropertyBag4* changed = nullptr;
    result = bag->Clone(&changed);
    // Released before the clone's result is looked at, so both ways out have given it back. The
    // edits below go to the copy alone.
    bag->Release();
    host.ReportCall("Clone", result);
    if (result < 0) return result;
    // The first value that fails ends the loop, and its negative result skips validation and
    // persisting, so the values set before it are dropped with the clone.
    for (size_t i = 2; i < args.size() && result >= 0; ++i) {
        // Only the first '=' separates, so TAG=a=b passes on "a=b" and TAG= passes on empty text.
        const size_t equals = args[i].find('=');
        uint32_t tag = 0;
        if (equals == std::string::npos || !ParseUnsigned(args[i].substr(0, equals), tag)) {
            result = Malformed(out, "not TAG=VALUE: " + args[i]);
            // Leaves by break and not by return, as changed still has to be released below.
            break;
        }
        result = SetFromText(changed, tag, args[i].substr(equals + 1));
        host.ReportCall("Set", result, ",\"tag\":" + Quote(Hex(tag)));
    }
    if (result >= 0) {
        IwzSysEnumPropertyTag* accepted = nullptr;
        result = host.Expert()->ValidatePropertyChanges(item.c_str(), changed, &accepted);
        host.ReportCall("ValidatePropertyChanges", result, ValidationJson(changed, accepted, result));
        if (accepted) accepted->Release();
    }
    // S_FALSE is no error but means there is nothing to write, so a test for >= 0 would not do
    // here.
    if (result == S_OK) {
        int context = 0;
        result = host.Expert()->PersistPropertyChanges(item.c_str(), changed, &context);
        host.ReportCall("PersistPropertyChanges", result);
    }
    changed->Release();
    return result;
}

HRESULT Rename(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "--force"))
        return Malformed(out, "rename needs ITEM NAME [--force]");
    int32_t conflict = 0;
    wchar_t* conflicting = nullptr;
    // The check above admits a fourth argument only as --force, so the count alone decides the
    // flag.
    const HRESULT result = host.Expert()->RenameAlias(Wide(args[1]).c_str(), Wide(args[2]).c_str(),
                                                      args.size() == 4 ? 1u : 0u, &conflict, &conflicting);
    std::string extra = ",\"conflict\":" + std::to_string(conflict);
    if (conflicting) extra += ",\"conflictingItem\":" + Quote(TakeString(conflicting));
    host.ReportCall("RenameAlias", result, extra);
    return result;
}

HRESULT SelfTest(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() != 2) return Malformed(out, "selftest needs an item name");
    wchar_t* message = nullptr;
    const HRESULT result = host.Diagnostic()->DiagnosticSelfTest(Wide(args[1]).c_str(), 0, &message);
    // The message is reported whenever one came back, whatever the result, so a failed test keeps
    // its text.
    host.ReportCall("DiagnosticSelfTest", result, message ? ",\"message\":" + Quote(TakeString(message)) : "");
    return result;
}

HRESULT Reset(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() != 2) return Malformed(out, "reset needs an item name");
    const HRESULT result = host.Diagnostic()->PerformDeviceReset(Wide(args[1]).c_str(), 0);
    host.ReportCall("PerformDeviceReset", result);
    return result;
}

// Begins a change, starts the version update and follows the state until
// it leaves the busy states (-1 begun, -2 and -4 updating) or a minute ends.
HRESULT Firmware(cPluginHost& host, const tArgs& args, std::ostream& out) {
    if (args.size() != 2) return Malformed(out, "firmware needs an item name");
    const std::wstring item = Wide(args[1]);
    IwzSysExpertFirmware* firmware = host.Firmware();
    wchar_t* begun = nullptr;
    HRESULT result = firmware->BeginFirmwareChange(item.c_str(), nullptr, nullptr, &begun);
    host.ReportCall("BeginFirmwareChange", result, begun ? ",\"item\":" + Quote(TakeString(begun)) : "");
    if (result < 0) return result;
    result = firmware->UpdateFirmwareVersionAsync(item.c_str(), item.c_str());
    host.ReportCall("UpdateFirmwareVersionAsync", result);
    if (result < 0) return result;
    // Uses steady_clock, so a change of the system time neither shortens nor stretches the minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int32_t last = 0x7FFFFFFF;
    for (;;) {
        int32_t state = 0;
        int32_t second = 0;
        result = firmware->CheckFirmwareStatus(item.c_str(), &state, &second);
        // Reports changes and failures only: the states -1, -1, -2, -2, 0 give three lines.
        if (result < 0 || state != last)
            host.ReportCall("CheckFirmwareStatus", result, ",\"state\":" + std::to_string(state));
        last = state;
        const bool busy = state == -1 || state == -2 || state == -4;
        // Checked after the poll, so the state is read at least once. On a timeout the last
        // query's own result is returned, and the last reported state tells that the update was
        // still busy.
        if (result < 0 || !busy || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return result;
}

HRESULT Watch(cPluginHost& host, const tArgs& args, std::ostream& out, bool& referencesOk) {
    uint32_t seconds = 0;
    if (args.size() != 2 || !ParseUnsigned(args[1], seconds)) return Malformed(out, "watch needs SECONDS");
    // Guards whole lines, since notifications may arrive on other threads and overlap. Declared
    // before the callback, it outlives it.
    std::mutex lineMutex;
    cNotificationCallback callback([&](void*, int32_t kind, IwzSysEnumStringList* names) {
        const std::string items = names ? NamesJson(names) : "[]";
        std::lock_guard<std::mutex> lock(lineMutex);
        out << "{\"notification\":{\"kind\":" << kind << ",\"items\":" << items << "}}\n";
        out.flush();
    });
    HRESULT result = host.PlugPlay()->RegisterNotificationCallback(&callback);
    host.ReportCall("RegisterNotificationCallback", result);
    if (result < 0) return result;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Registering null withdraws the callback before it, lineMutex and the lambda's references go
    // out of scope. It must precede the count below, which is expected back at one once the
    // registration is given up.
    result = host.PlugPlay()->RegisterNotificationCallback(nullptr);
    host.ReportCall("RegisterNotificationCallback", result, ",\"callback\":null");
    if (callback.Count() != 1) referencesOk = false;
    return result;
}

}  // namespace

const char* Usage() {
    // The dispatcher does not read this text: a command added to RunCommand needs its line here
    // too.
    return "usage: kelsim-sysconfig [--plugin PATH] COMMAND [ARGS]\n"
           "commands:\n"
           "  items                    search with a sink: one line per bag\n"
           "  names                    the item names\n"
           "  props ITEM [TAG...]      the item's bag (with tags: refreshed first)\n"
           "  set ITEM TAG=VALUE...    clone the bag, set, validate, persist\n"
           "  rename ITEM NAME [--force]\n"
           "  selftest ITEM\n"
           "  reset ITEM\n"
           "  firmware ITEM            begin a change, update the version, follow the state\n"
           "  watch SECONDS            print the notifications for that long\n";
}

HRESULT RunCommand(cPluginHost& host, const tArgs& args, std::ostream& out, bool& referencesOk) {
    if (args.empty()) return Malformed(out, "no command");
    const std::string& name = args[0];
    // Handlers convert text with Wide before they obtain anything that needs releasing, so its
    // std::invalid_argument leaves nothing behind on the way here. New handlers should keep that
    // order.
    try {
        // items and names take no arguments; with extra ones they fall through to the final error,
        // while the other commands check their own counts.
        if (name == "items" && args.size() == 1) return Items(host, out, referencesOk);
        if (name == "names" && args.size() == 1) return Names(host, out);
        if (name == "props") return Props(host, args, out);
        if (name == "set") return Set(host, args, out);
        if (name == "rename") return Rename(host, args, out);
        if (name == "selftest") return SelfTest(host, args, out);
        if (name == "reset") return Reset(host, args, out);
        if (name == "firmware") return Firmware(host, args, out);
        if (name == "watch") return Watch(host, args, out, referencesOk);
    } catch (const std::invalid_argument& e) {
        return Malformed(out, e.what());
    }
    return Malformed(out, "unknown command or arguments: " + name);
}

}  // namespace kelsimsysconfig
