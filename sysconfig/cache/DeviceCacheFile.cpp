/*
 * Turns device records into XML text and back. Two field tables drive both directions: Write walks
 * them in order, and the reader maps an element name to a type number that leads back to an entry
 * of the same tables. Expat calls OnStart, OnText and OnEnd, which share one tReader with the
 * current type, the record being filled and the error status; a field is stored when its element
 * closes. An error in any of them empties the whole list, so a caller gets all the records or
 * none.
 */
#include "sysconfig/cache/DeviceCacheFile.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/vbx/core/vbxUtf8.h"
#include "kelvornStatus.h"
#include "sysconfig/device/PropertyReads.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

// How a field is written and read.
enum class tForm { Unsigned, Signed, Hex, Text, Status, Serial, Slot, Presence };

// At most one member pointer is set, and which one tells the member's type. Status and Serial
// fields have none: their form alone selects the code that handles them.
template <class Record>
struct tField {
    const char* name;
    tForm form;
    uint32_t Record::*u = nullptr;
    int32_t Record::*i = nullptr;
    std::wstring Record::*w = nullptr;
};

// Element types: root 1, device 2, device fields 3.., port, port fields.
inline constexpr int kRootType = 1;
inline constexpr int kDeviceType = 2;
inline constexpr int kFirstDeviceField = 3;

class cDeviceCacheFields {
public:
    using D = cVornDevice;
    using P = tVornPort;
    // The position in this table is the type number less 3, and also the order of writing.
    // port_count has to stay last, because Take caps the count when it meets type kPortType - 1,
    // which is 3 + 22 - 1 = 24.
    static constexpr tField<D> kDevice[] = {
        {"model_name_number", tForm::Unsigned, &D::productNumber_},
        {"model_number", tForm::Unsigned, &D::modelNumber_},
        {"model_name", tForm::Text, nullptr, nullptr, &D::modelName_},
        {"form_factor", tForm::Unsigned, &D::formFactor_},
        {"firmware_available_version", tForm::Text, nullptr, nullptr, &D::firmwareAvailableVersion_},
        {"bus_number", tForm::Unsigned, &D::busNumber_},
        {"dev_number", tForm::Unsigned, &D::deviceNumber_},
        {"func_number", tForm::Unsigned, &D::functionNumber_},
        {"link_width_actual", tForm::Unsigned, nullptr, &D::linkWidthActual_},
        {"link_width_max", tForm::Unsigned, nullptr, &D::linkWidthMaximum_},
        {"link_speed_actual", tForm::Unsigned, nullptr, &D::linkSpeedActual_},
        {"link_speed_max", tForm::Unsigned, nullptr, &D::linkSpeedMaximum_},
        {"device_status", tForm::Status},
        {"operational_state", tForm::Signed, &D::operationalState_},
        {"hardware_revision", tForm::Text, nullptr, nullptr, &D::hardwareRevision_},
        {"serial", tForm::Serial},
        {"bus_type", tForm::Signed, nullptr, &D::busType_},
        {"device_item_name", tForm::Text, nullptr, nullptr, &D::itemName_},
        {"device_alias", tForm::Text, nullptr, nullptr, &D::alias_},
        {"chassis_name", tForm::Text, nullptr, nullptr, &D::chassisName_},
        {"slot_number", tForm::Slot, nullptr, &D::slotNumber_},
        {"port_count", tForm::Unsigned, &D::portCount_},
    };
    // Types 26 to 48 belong to these 23 entries. A new entry shifts the numbers by itself, as they
    // are computed from the table sizes; they are not stored in the file, which holds names.
    static constexpr tField<P> kPort[] = {
        {"logical_number", tForm::Unsigned, &P::interfaceNumber},
        {"transceiver_type", tForm::Unsigned, &P::transceiverType},
        {"protocol", tForm::Unsigned, nullptr, &P::protocol},
        {"dongle_state", tForm::Unsigned, &P::dongleState},
        {"port_presence", tForm::Presence, nullptr, &P::presence},
        {"dongle_id", tForm::Unsigned, &P::dongleId},
        {"port_name", tForm::Text, nullptr, nullptr, &P::itemName},
        {"port_alias", tForm::Text, nullptr, nullptr, &P::interfaceName},
        {"enet_port_mode", tForm::Unsigned, &P::enetPortMode},
        {"enet_phy_state", tForm::Unsigned, &P::enetPhyState},
        {"enet_link_speed_configured", tForm::Unsigned, &P::enetLinkSpeedConfigured},
        {"enet_link_speed", tForm::Unsigned, &P::enetLinkSpeed},
        {"enet_jumbo_frames", tForm::Unsigned, &P::enetJumboFrames},
        {"enet_interrupt_moderation", tForm::Unsigned, &P::enetInterruptModeration},
        {"enet_sleep_capability_configured", tForm::Unsigned, &P::enetSleepCapabilityConfigured},
        {"enet_sleep_capability", tForm::Unsigned, &P::enetSleepCapability},
        {"enet_phy_power_mode", tForm::Unsigned, &P::enetPhyPowerMode},
        {"enet_mac_address", tForm::Text, nullptr, nullptr, &P::macAddress},
        {"enet_ipv4_address", tForm::Text, nullptr, nullptr, &P::ipv4Address},
        {"enet_os_adapter_name", tForm::Text, nullptr, nullptr, &P::hostAdapterName},
        {"enet_os_adapter_descr", tForm::Text, nullptr, nullptr, &P::hostAdapterDescription},
        {"port_number", tForm::Unsigned, nullptr, &P::portNumber},
        {"can_term_cap", tForm::Unsigned, &P::canTerminationCapability},
    };
    static constexpr int kDeviceFields = int(std::size(kDevice));
    static constexpr int kPortType = kFirstDeviceField + kDeviceFields;  // 25
    static constexpr int kFirstPortField = kPortType + 1;
    static constexpr int kLastType = kFirstPortField + int(std::size(kPort)) - 1;  // 48

    static std::string Write(const tDeviceRecords& devices);
    static void Take(D& device, int type, const std::string& text, cEnsStatus& status, uint32_t portIndex);
    // The count read from the text can be any 32-bit number, while port indexes must stay below
    // kMaxDevicePorts.
    static void CapPorts(D& device) {
        if (device.portCount_ > kMaxDevicePorts) device.portCount_ = kMaxDevicePorts;
    }
};

namespace {

std::wstring Wide(const std::string& text) {
    // One wide character per byte is always room enough, since no UTF-8 sequence decodes to more
    // units than it has bytes. The resize then cuts the string to the length really used: two
    // bytes of "é" become one character.
    std::wstring out(text.size(), L'\0');
    out.resize(kel::vbx::Utf8ToWide(text.data(), text.data() + text.size(), out.data(), out.data() + out.size()));
    return out;
}

// Line ends are written as references (the reader takes the file line by
// line); other control characters have no place in XML and are left out.
void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += c; break;
            default:
                // The cast matters where char is signed: bytes of a multi-byte UTF-8 character,
                // 0x80 and up, would be negative there and would be dropped as control characters.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
}

template <class Record>
void WriteField(std::string& out, const char* indent, const tField<Record>& field, const std::string& value) {
    out += indent;
    out += '<';
    out += field.name;
    out += '>';
    out += value;
    out += "</";
    out += field.name;
    out += ">\n";
}

template <class Record>
std::string FieldText(const tField<Record>& field, const Record& record) {
    // Room for the longest 32-bit number, -2147483648, which takes 11 characters and the
    // terminator.
    char number[16];
    if (field.form == tForm::Text) {
        std::string text;
        AppendEscaped(text, Utf8FromWide(record.*field.w));
        return text;
    }
    if (field.form == tForm::Signed) {
        // An unsigned member with the Signed form is printed by its bits as signed: 4294967295 is
        // written as -1. Reading with %u accepts the minus sign and wraps it back to 4294967295.
        const int32_t value = field.u ? int32_t(record.*field.u) : record.*field.i;
        std::snprintf(number, sizeof number, "%d", value);
    } else {
        // The reverse case: an int32_t member of -1 is written as 4294967295, and the cast in
        // TakeField makes it -1 again.
        const uint32_t value = field.u ? record.*field.u : uint32_t(record.*field.i);
        std::snprintf(number, sizeof number, "%u", value);
    }
    return number;
}

}  // namespace

std::string cDeviceCacheFields::Write(const tDeviceRecords& devices) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KEL-Vorn_SysAPI version =\"1.0\">\n";
    char number[16];
    for (const auto& device : devices) {
        out += " <device>\n";
        for (const tField<D>& field : kDevice) {
            std::string value;
            switch (field.form) {
                case tForm::Status:
                    std::snprintf(number, sizeof number, "%u", uint32_t(device->deviceStatus_.GetCode()));
                    value = number;
                    break;
                case tForm::Serial:
                    // Written in hexadecimal without a prefix, so Take has to read it back with
                    // %x; with %u, "1a" would come back as 1.
                    std::snprintf(number, sizeof number, "%x", device->serialNumber_);
                    value = number;
                    break;
                case tForm::Slot:
                    std::snprintf(number, sizeof number, "%d", device->SlotNumber());
                    value = number;
                    break;
                default: value = FieldText(field, *device);
            }
            WriteField(out, "   ", field, value);
        }
        // Caps the count for this loop without changing the record, so the port_count element
        // above still shows the uncapped number.
        const uint32_t ports = device->portCount_ < kMaxDevicePorts ? device->portCount_ : kMaxDevicePorts;
        for (uint32_t i = 0; i < ports; ++i) {
            out += "   <port>\n";
            for (const tField<P>& field : kPort) {
                std::string value;
                // The real presence is written for whoever looks at the file, but Take does not
                // read it back.
                if (field.form == tForm::Presence) {
                    std::snprintf(number, sizeof number, "%d", device->ports_[i].presence);
                    value = number;
                } else {
                    value = FieldText(field, device->ports_[i]);
                }
                WriteField(out, "      ", field, value);
            }
            out += "   </port>\n";
        }
        out += " </device>\n";
    }
    out += "</KEL-Vorn_SysAPI>\n";
    return out;
}

namespace {

bool ParseNumber(const std::string& text, const char* format, uint32_t& value) {
    unsigned parsed = 0;
    // Empty text, or text that does not begin with a number, returns false and leaves value
    // untouched. Characters after the number are ignored: "12abc" gives 12.
    if (std::sscanf(text.c_str(), format, &parsed) != 1) return false;
    value = parsed;
    return true;
}

template <class Record>
void TakeField(const tField<Record>& field, Record& record, const std::string& text, cEnsStatus& status) {
    if (field.form == tForm::Text) {
        record.*field.w = Wide(text);
        return;
    }
    // Signed and Slot fields come through here as well, with %u: "-1" wraps to 4294967295 and the
    // cast below turns it into -1 for an int32_t member.
    uint32_t value = 0;
    if (!ParseNumber(text, "%u", value)) {
        status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
        return;
    }
    if (field.u)
        record.*field.u = value;
    else
        record.*field.i = int32_t(value);
}

}  // namespace

void cDeviceCacheFields::Take(D& device, int type, const std::string& text, cEnsStatus& status,
                              uint32_t portIndex) {
    // Relies on OnEnd having checked portIndex against kMaxDevicePorts; there is no check here
    // before the array is indexed.
    if (type >= kFirstPortField) {
        const tField<P>& field = kPort[type - kFirstPortField];
        // Whatever number the file holds, presence becomes -1: it is a live state that a cached
        // value cannot vouch for.
        if (field.form == tForm::Presence)
            device.ports_[portIndex].presence = -1;
        else
            TakeField(field, device.ports_[portIndex], text, status);
        return;
    }
    // Type 5, for example, is entry 2, model_name.
    const tField<D>& field = kDevice[type - kFirstDeviceField];
    uint32_t value = 0;
    switch (field.form) {
        case tForm::Status:
            if (!ParseNumber(text, "%u", value)) {
                status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
            } else if (value != 0) {
                // A nonzero code is rebuilt as an error and merged into the device's own status,
                // not the reader's. A device that was cached with an error therefore loads
                // normally and keeps its code.
                cEnsStatus code;
                code.SetError(kComponent, kFileDeviceCache, __LINE__, int32_t(value));
                device.deviceStatus_.Merge(code);
            }
            return;
        case tForm::Serial:
            if (!ParseNumber(text, "%x", value)) {
                status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
                return;
            }
            {
                // The setter gets a status of its own, merged into the reader's afterwards, so a
                // serial number it refuses fails the whole load.
                cEnsStatus serial;
                cVornDevice::SetSerialNumberAndString(serial, device, 0, value);
                status.Merge(serial);
            }
            return;
        default:
            TakeField(field, device, text, status);
            // The cap has to be in place as soon as the count is read, since the port elements
            // that follow do not touch it.
            if (type == kPortType - 1) CapPorts(device);
    }
}

std::string DeviceCacheText(const tDeviceRecords& devices) { return cDeviceCacheFields::Write(devices); }

namespace {

using F = cDeviceCacheFields;

// Lives for one parse and borrows the session and the list from the caller. A type of 0 means
// outside the root, and a portIndex of -1 means that no port of the current device has been
// opened.
struct tReader {
    const std::shared_ptr<iConfigurationSession>* session;
    tDeviceRecords* devices;
    cVornDevice* device = nullptr;
    int32_t portIndex = -1;
    int type = 0;
    cEnsStatus status;
    bool rootSeen = false;
    std::string text;  // the pieces of the current element's text
};

// The element's own type and its parent's, or false when unknown.
bool Lookup(const char* name, int& type, int& parent) {
    // The comma expressions set both outputs and then return true. For "serial", entry 15 of the
    // device table, they give type 3 + 15 = 18 and parent 2.
    if (std::strcmp(name, "KEL-Vorn_SysAPI") == 0) return type = kRootType, parent = 0, true;
    if (std::strcmp(name, "device") == 0) return type = kDeviceType, parent = kRootType, true;
    if (std::strcmp(name, "port") == 0) return type = F::kPortType, parent = kDeviceType, true;
    for (int i = 0; i < F::kDeviceFields; ++i)
        if (std::strcmp(name, F::kDevice[i].name) == 0) return type = kFirstDeviceField + i, parent = kDeviceType, true;
    for (size_t i = 0; i < std::size(F::kPort); ++i)
        if (std::strcmp(name, F::kPort[i].name) == 0) return type = F::kFirstPortField + int(i), parent = F::kPortType, true;
    return false;
}

// Types 1, 2 and 25 are containers; the indentation between their children is text too and has to
// be ignored.
bool TakesText(int type) {
    return (type >= kFirstDeviceField && type < F::kPortType) || (type >= F::kFirstPortField && type <= F::kLastType);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
    auto& reader = *static_cast<tReader*>(data);
    int type = 0, parent = 0;
    // Unknown elements are skipped without touching the type, so a known element inside one counts
    // as a child of the nearest known element around it.
    if (!Lookup(name, type, parent)) return;
    try {
        // Enforces the nesting: a port field directly under a device, or a device inside a port,
        // is an error.
        if (parent != reader.type) {
            reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
            return;
        }
        reader.type = type;
        reader.text.clear();
        if (type == kRootType) {
            reader.rootSeen = true;
        } else if (type == kDeviceType) {
            // The list holds pointers to the records, so reader.device stays valid when the list
            // grows.
            reader.devices->push_back(std::make_unique<cVornDevice>(0, 0, *reader.session));
            reader.device = reader.devices->back().get();
            reader.portIndex = -1;
        } else if (type == F::kPortType) {
            // The first port moves the index from -1 to 0. One port more than kMaxDevicePorts is
            // an error, and OnEnd also refuses to store its fields.
            if (++reader.portIndex > int32_t(kMaxDevicePorts) - 1)
                reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
        }
    } catch (const std::bad_alloc&) {
        // Exceptions are turned into a status here and in the other handlers, as they must not
        // travel through the C code of expat that called them.
        reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrOutOfMemory);
    }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto& reader = *static_cast<tReader*>(data);
    int type = 0, parent = 0;
    if (!Lookup(name, type, parent)) return;
    // Catches the end of an element whose start was refused, since that start left the type
    // unchanged.
    if (type != reader.type) {
        reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
        return;
    }
    try {
        if (TakesText(type) && reader.device) {
            const int32_t port = reader.portIndex;
            // For a device field before any port, port is -1 and the cast below makes a huge
            // number of it; Take does not use the index for device fields, so just port fields are
            // checked.
            if (type >= F::kFirstPortField && (port < 0 || port >= int32_t(kMaxDevicePorts)))
                reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
            else
                F::Take(*reader.device, type, reader.text, reader.status, uint32_t(port));
        }
    } catch (const std::bad_alloc&) {
        reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrInternal);
    }
    reader.text.clear();
    // Steps back to the enclosing element: after a serial element closes, the type goes from 18 to
    // 2, ready for the next sibling.
    reader.type = parent;
}

void XMLCALL OnText(void* data, const XML_Char* piece, int length) {
    auto& reader = *static_cast<tReader*>(data);
    if (!TakesText(reader.type)) return;
    try {
        // Expat may deliver one element's text in several pieces, for instance around a reference
        // such as &amp;, so the pieces are joined and converted once at the end.
        reader.text.append(piece, size_t(length));
    } catch (const std::bad_alloc&) {
        reader.status.SetError(kComponent, kFileDeviceCache, __LINE__, kelvornErrOutOfMemory);
    }
}

bool Parse(const std::string& text, tReader& reader) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool ok = true;
    size_t start = 0;
    for (;;) {
        // Feeds the parser line by line and drops the '\n' itself: a raw line break inside a value
        // would vanish and join the two lines, hence the written references.
        const size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        const size_t length = (last ? text.size() : end) - start;
        // Blank lines are skipped, but the last piece is passed on even when empty. Text ending in
        // '\n' gives such a piece, and this final call is what lets expat report an unclosed
        // element or a document without any.
        if (length != 0 || last) {
            if (XML_Parse(parser, text.data() + start, int(length), last) != XML_STATUS_OK) ok = false;
            // An error set by a handler does not stop expat, so the rest of the current line is
            // still delivered before this check ends the loop.
            if (reader.status.IsFatal()) ok = false;
        }
        if (!ok || last) break;
        start = end + 1;
    }
    XML_ParserFree(parser);
    return ok;
}

}  // namespace

bool ReadDeviceCacheText(const std::string& text, const std::shared_ptr<iConfigurationSession>& session,
                         tDeviceRecords& devices) {
    tReader reader;
    reader.session = &session;
    reader.devices = &devices;
    // Well-formed XML with a foreign root parses without error, since unknown names are skipped;
    // rootSeen makes that a failure. An empty root element succeeds with no records.
    const bool ok = Parse(text, reader) && reader.rootSeen;
    // Removes the records read before the error, along with anything the caller already had in the
    // list.
    if (!ok) devices.clear();
    return ok;
}

}  // namespace kelvornsae
