/*
 * Turns XML text into calls on an iStorage by way of expat's streaming callbacks.
 * ParseConfiguration feeds the text in pieces, and expat calls OnStartElement and OnEndElement,
 * which move a small state machine held in a tParseContext. A device and its ports are gathered
 * there and reach the storage when the device's end tag arrives. A handler's exception is kept as
 * a status in the context and dealt with once expat has returned.
 */
#include "hwconfig/ConfigurationParser.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/NumberText.h"
#include "hwconfig/Protocol.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

namespace {

// These names must stay equal to the literals the file writer emits, since an element with another
// name is skipped without an error.
constexpr const char kRootElement[] = "KEL-Vorn_Hardware_Configuration";
constexpr const char kDeviceElement[] = "Device";
constexpr const char kPortElement[] = "Port";
constexpr const char kPropertyElement[] = "Property";

// Where the reader stands: outside the root, in the root, in a device, in
// a port, in a port's property.
enum tState { kInProperty = 0, kInPort = 1, kInDevice = 2, kInRoot = 3, kOutside = 4 };

// A port seen in the open device; its number stays 0, meaning unassigned, until a Property element
// supplies one.
struct tPendingPort {
    uint32_t index;
    uint32_t protocol;
    uint32_t number;
};

struct tParseContext {
    tParseContext(iStorage& target, bool stopIfCurrent) : storage(target), stopWhenCurrent(stopIfCurrent) {}

    iStorage& storage;
    bool stopWhenCurrent;
    XML_Parser parser = nullptr;
    cEnsStatus status;
    bool stop = false;
    tState state = kOutside;
    uint32_t serialNumber = 0;
    std::optional<std::string> alias;
    std::vector<tPendingPort> pendingPorts;
};

// The file is not a configuration this reader can take whole.
[[noreturn]] void ThrowDamaged(uint32_t line) { ThrowError(fileid::kReader, line, kelvornErrAliasFileDamaged); }

// Expat passes names and values alternating in one null-terminated array. A missing attribute
// gives null, which the number parsers reject but StartDevice accepts for the alias.
const char* FindAttribute(const XML_Char** attributes, const char* name) {
    for (size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return nullptr;
}

uint32_t RequiredDecimal(const XML_Char** attributes, const char* name) {
    uint32_t value = 0;
    if (!ParseUnsignedDecimal(FindAttribute(attributes, name), value)) ThrowDamaged(__LINE__);
    return value;
}

// Enforces the nesting: a Port directly under the root arrives in kInRoot where kInDevice is
// expected, and the file counts as damaged.
void ExpectState(const tParseContext& context, tState state) {
    if (context.state != state) ThrowDamaged(__LINE__);
}

void StartRoot(tParseContext& context, const XML_Char** attributes) {
    ExpectState(context, kOutside);
    const uint32_t magnum = RequiredDecimal(attributes, "magnum");
    if (magnum == 0) {
        context.storage.Clear();
        context.storage.SetMagnum(1);
    } else if (magnum == context.storage.GetMagnum() && context.stopWhenCurrent) {
        // With 7 in both places and the flag set, the parse ends here; with the flag unset, the
        // same 7 takes the branch below and everything is read again.
        context.stop = true;
    } else {
        context.storage.Clear();
        context.storage.SetMagnum(magnum);
    }
    context.state = kInRoot;
}

void StartDevice(tParseContext& context, const XML_Char** attributes) {
    ExpectState(context, kInRoot);
    uint32_t serialNumber = 0;
    if (!ParseHexadecimal(FindAttribute(attributes, "serialnumber"), serialNumber)) ThrowDamaged(__LINE__);
    context.serialNumber = serialNumber;
    const char* alias = FindAttribute(attributes, "alias");
    // Copied because expat's attribute strings last only for the callback. A missing alias stays
    // distinct from an empty one.
    context.alias = alias ? std::optional<std::string>(alias) : std::nullopt;
    context.pendingPorts.clear();
    context.state = kInDevice;
}

void StartPort(tParseContext& context, const XML_Char** attributes) {
    ExpectState(context, kInDevice);
    const uint32_t index = RequiredDecimal(attributes, "portindex");
    const uint32_t protocol = RequiredDecimal(attributes, "protocol");
    // This code survives Fail, which rewrites only internal errors, so an unknown protocol can be
    // told from a damaged file.
    if (!IsKnownProtocol(protocol)) ThrowError(fileid::kProtocolCheck, __LINE__, kelvornErrInterfaceNotFound);
    context.pendingPorts.push_back({index, protocol, 0});
    context.state = kInPort;
}

void StartProperty(tParseContext& context, const XML_Char** attributes) {
    ExpectState(context, kInPort);
    if (context.pendingPorts.empty()) ThrowInternal(fileid::kReader, __LINE__);
    // The open port is the last one pushed. A second Property in the same Port overwrites the
    // number.
    context.pendingPorts.back().number = RequiredDecimal(attributes, "portnumber");
    context.state = kInProperty;
}

void EndDevice(tParseContext& context) {
    ExpectState(context, kInDevice);
    // Nothing of a device is stored before its end tag, so a bad port keeps the whole device out,
    // while devices completed earlier remain. The device goes in ahead of its ports.
    context.storage.AddDevice(context.serialNumber, context.alias);
    for (const tPendingPort& port : context.pendingPorts)
        context.storage.AddPort(context.serialNumber, port.index, port.protocol, port.number);
    context.alias.reset();
    context.pendingPorts.clear();
    context.state = kInRoot;
}

void Leave(tParseContext& context, tState from, tState to) {
    ExpectState(context, from);
    context.state = to;
}

// Handlers run inside the C parser: nothing may be thrown through it.
// What the file holds decides every failure here: one that carries no
// status of its own means the file cannot be read.
void Fail(tParseContext& context, uint32_t line) noexcept {
    RecordCurrentException(context.status, fileid::kReader, line);
    if (context.status.GetKind() == cEnsStatus::kKindInternal) {
        context.status = cEnsStatus();
        context.status.SetError(kComponent, fileid::kReader, line, kelvornErrAliasFileDamaged);
    }
    XML_StopParser(context.parser, XML_FALSE);
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto& context = *static_cast<tParseContext*>(userData);
    if (context.status.IsFatal() || context.stop) return;
    try {
        // An unknown element leaves the state alone, so its children are judged as if they stood
        // directly in the enclosing element.
        if (std::strcmp(name, kRootElement) == 0) StartRoot(context, attributes);
        else if (std::strcmp(name, kDeviceElement) == 0) StartDevice(context, attributes);
        else if (std::strcmp(name, kPortElement) == 0) StartPort(context, attributes);
        else if (std::strcmp(name, kPropertyElement) == 0) StartProperty(context, attributes);
        if (context.stop) XML_StopParser(context.parser, XML_FALSE);
    } catch (...) {
        Fail(context, __LINE__);
    }
}

void XMLCALL OnEndElement(void* userData, const XML_Char* name) {
    auto& context = *static_cast<tParseContext*>(userData);
    // Expat may still deliver a callback after XML_StopParser, such as the end tag of an empty
    // element; it must not replace the first failure.
    if (context.status.IsFatal() || context.stop) return;
    try {
        if (std::strcmp(name, kRootElement) == 0) Leave(context, kInRoot, kOutside);
        else if (std::strcmp(name, kDeviceElement) == 0) EndDevice(context);
        else if (std::strcmp(name, kPortElement) == 0) Leave(context, kInPort, kInDevice);
        else if (std::strcmp(name, kPropertyElement) == 0) Leave(context, kInProperty, kInPort);
    } catch (...) {
        Fail(context, __LINE__);
    }
}

struct tParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

void ParseConfiguration(iStorage& storage, std::istream& stream, bool stopWhenCurrent) {
    std::unique_ptr<XML_ParserStruct, tParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) ThrowError(fileid::kReader, __LINE__, kelvornErrOutOfMemory);

    tParseContext context(storage, stopWhenCurrent);
    context.parser = parser.get();
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);

    // Fed in pieces: the parser takes an int length.
    constexpr std::streamsize kPiece = 64 * 1024;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    for (;;) {
        stream.read(piece.get(), kPiece);
        if (stream.bad()) ThrowInternal(fileid::kReader, __LINE__);
        const std::streamsize length = stream.gcount();
        // A short read sets eof: 100000 bytes go in as 65536 and then 34464 with the final flag. A
        // text of exactly 65536 bytes is finished by a second, empty call.
        const bool last = stream.eof();
        const XML_Status result = XML_Parse(parser.get(), piece.get(), static_cast<int>(length), last);
        // Looked at before the result, because XML_StopParser makes XML_Parse return an error too;
        // in the other order a wanted stop or a specific code would come out as a damaged file.
        ThrowIfEnsError(context.status);
        if (context.stop) return;
        if (result != XML_STATUS_OK) ThrowDamaged(__LINE__);
        if (last) return;
    }
}

}  // namespace kelvrnhc
