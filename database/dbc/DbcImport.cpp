// importDbcKcd: a DBC or KCD file read into the model, then written into the
// cache database in a fixed order: the cluster, the ECUs, one frame and PDU
// with their signals and triggers per message, the attribute enumerations.
#include "database/dbc/DbcImport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/core/NumberText.h"
#include "database/dbc/DbcImportLayout.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/J1939Name.h"
#include "database/import/ImportInterface.h"

namespace kelvorndc {

using kelvorndb::ImportObjectId;
namespace imp = kelvorndb;

namespace {

constexpr std::size_t kValueTableLimit = 8191;

// Import kinds of attribute rows.
constexpr uint32_t kAttrRowCluster = imp::CLUSTER;
constexpr uint32_t kAttrRowFrame = imp::TRIGGERING;
constexpr uint32_t kAttrRowSignal = imp::SIGNAL;
constexpr uint32_t kAttrRowEcu = imp::ECU;

// Leaves the calling method with the status when it is negative. Zero and positive statuses go on
// and are dropped, so a conversion that reaches its end returns 0. Rows written before the failure
// are not undone here.
#define DBC_TRY(expr)                            \
    do {                                         \
        if (int32_t st_ = (expr); st_ < 0) return st_; \
    } while (0)

// Compares the attribute's text exactly, not as a number: "01" does not equal "1", and case
// counts.
bool attributeEquals(const CKcAttributes& object, const char* name, const char* text) {
    return object.findAttribute(name) == text;
}

uint32_t getCanFdMode(const CKcDbAccess& model) { return attributeEquals(model, "BusType", "CAN FD") ? 2 : 0; }
uint32_t getAppProtocol(const CKcDbAccess& model) {
    return attributeEquals(model, "ProtocolType", "J1939") ? 1 : 0;
}

constexpr const char* kStationAddress = "NmStationAddress";
constexpr unsigned kStationAddressWidth = 8;

// A node attribute read as a whole number of `width` bits.
bool nodeNumber(const CKcAttributes& ecu, const char* name, unsigned width, uint32_t& value) {
    // A number too large for the field is refused, not cut down: with width 8, 255 passes and 256
    // counts as no value.
    return attributeAsUnsigned(ecu, name, value) && value <= j1939FieldMask(width);
}

bool getStationAddress(const CKcECU& ecu, uint8_t& address) {
    uint32_t value = 0;
    if (!nodeNumber(ecu, kStationAddress, kStationAddressWidth, value)) return false;
    address = static_cast<uint8_t>(value);
    return true;
}

// Fields placed in this order, from these attributes.
struct NameAttribute {
    unsigned field;
    const char* attribute;
};
// The first number is an index into j1939NameFieldLayout, which gives the width. Field 5 has no
// attribute here, so getJ1939Name() never sets it.
constexpr NameAttribute kNameAttributes[] = {
    {0, "NmJ1939IdentityNumber"}, {1, "NmJ1939ManufacturerCode"}, {2, "NmJ1939ECUInstance"},
    {3, "NmJ1939FunctionInstance"}, {4, "NmJ1939Function"}, {7, "NmJ1939SystemInstance"},
    {6, "NmJ1939System"}, {8, "NmJ1939IndustryGroup"}, {9, "NmJ1939AAC"},
};

// Adds the signal's receivers to the list of the whole message, each ECU once: signals received by
// 2, 5 and by 5, 2 leave 2, 5. Indexes outside the model's ECU list are skipped, so the caller can
// index connectors_ with what remains.
void collectReceivers(const CKcChannel& signal, std::vector<int64_t>& receivers, std::size_t ecuCount) {
    for (std::size_t i = 0; i < signal.receiverCount(); ++i) {
        int64_t ecu = signal.receiver(i);
        if (ecu < 0 || static_cast<uint64_t>(ecu) >= ecuCount) continue;
        if (std::find(receivers.begin(), receivers.end(), ecu) == receivers.end()) receivers.push_back(ecu);
    }
}

class DbcImportContext {
public:
    DbcImportContext(const CKcDbAccess& model, kelvorndb::DbIndex* db) : model_(model), db_(db) {}

    int32_t convert();

private:
    int32_t create(uint32_t type, const std::string& name, uint32_t parentType, ImportObjectId parent,
                   ImportObjectId& id) {
        return imp::CreateChildObject(db_, type, name.c_str(), parentType, parent, &id);
    }
    // The size of T is the size handed to the database, so callers name the type explicitly to
    // match the property: set<uint8_t> passes one byte even where the argument is an int.
    template <typename T>
    int32_t set(ImportObjectId id, uint32_t property, T value) {
        return imp::importSetProperty(db_, id, property, &value, sizeof value);
    }
    // The length passed does not count the terminating zero.
    int32_t setText(ImportObjectId id, uint32_t property, const std::string& text) {
        return imp::importSetProperty(db_, id, property, text.c_str(), text.size());
    }

    void readSendType();
    int32_t writeCluster();
    int32_t writeEcus();
    int32_t writeMessage(const CKcMessage& message);
    int32_t writeMultiplexer(const CKcMultiplexer& mux, ImportObjectId pdu, std::vector<int64_t>& receivers);
    int32_t writeAttributes(const CKcAttributes& object, uint32_t kind, ImportObjectId row);
    // A signal placed in the PDU (and in the subframe unless 0).
    int32_t createSignal(const CKcChannel& signal, ImportObjectId pdu, ImportObjectId subFrame,
                         ImportObjectId& sigInst);
    int32_t writeValueTable(const CKcVtables& table, ImportObjectId row);

    // The layout flags of the next placement the message creates.
    uint32_t nextPlacementFlags() {
        // Flags are matched to objects by order alone. writeMessage() creates its plain signals
        // first, then each multiplexer followed by its own signals, and layout_.placements has to
        // list them the same way; a creation added or moved shifts the flags of all that follow.
        // Past the end of the list the flags are 0.
        const uint32_t flags = nextPlacement_ < layout_.placements.size() ? layout_.placements[nextPlacement_].flags : 0;
        ++nextPlacement_;
        return flags;
    }
    int32_t setPlacementFlags(uint32_t type, ImportObjectId placement) {
        return imp::importSetLayoutFlags(db_, type, placement, nextPlacementFlags());
    }

    const CKcDbAccess& model_;
    kelvorndb::DbIndex* db_;
    const CKcMessage* current_ = nullptr;
    ClusterLayout clusterLayout_;
    MessageLayout layout_;
    // Index of the next entry in layout_.placements; set back to 0 for each message.
    std::size_t nextPlacement_ = 0;
    int32_t sendType_ = 1;
    ImportObjectId cluster_ = 0;
    // Connector of each ECU, at the ECU's index in the model. Transmitter and receiver numbers are
    // such indexes, so writeEcus() must run before any message is written.
    std::vector<ImportObjectId> connectors_;
    // Reused for each object's attributes.
    std::vector<AttributeView> attributeList_;
    std::vector<ImportObjectId> ecuRows_;
};

// Keeps the default 1 unless the attribute holds 0, 1, 3, 4 or 5; a 2 or unreadable text also
// gives 1. Of the results, only 4 and 5 change what is written, through alsoOnEvent.
void DbcImportContext::readSendType() {
    sendType_ = 1;
    if (!current_) return;
    const std::string& text = current_->findAttribute("GenMsgSendType");
    bool ok = false;
    long value = parseLong(text.c_str(), nullptr, &ok);
    if (ok && (value == 0 || value == 1 || value == 3 || value == 4 || value == 5))
        sendType_ = static_cast<int32_t>(value);
}

int32_t DbcImportContext::writeAttributes(const CKcAttributes& object, uint32_t kind, ImportObjectId row) {
    object.listAttributes(attributeList_);
    for (const AttributeView& a : attributeList_)
        DBC_TRY(imp::importAddAttribute(db_, kind, row, a.name->c_str(), a.value->c_str(), a.isDefault ? 1 : 0));
    return 0;
}

int32_t DbcImportContext::writeValueTable(const CKcVtables& table, ImportObjectId row) {
    if (table.vtableCount() == 0) return 0;
    return imp::importAddValueTable(db_, row, valueTableText(table).c_str());
}

int32_t DbcImportContext::createSignal(const CKcChannel& s, ImportObjectId pdu, ImportObjectId subFrame,
                                       ImportObjectId& sigInst) {
    imp::ImportSignalRow row;
    row.name = s.getName().c_str();
    row.startBit = startBit16(s.getStartBit());
    row.byteOrder = static_cast<int16_t>(s.getByteOrder());
    // Takes one entry of the layout list, so this runs exactly once for each signal row.
    row.layoutFlags = nextPlacementFlags();
    row.defaultValue = s.getDefaultValue();
    row.comment = s.getComment();
    row.numBits = static_cast<uint32_t>(s.getBitLength());
    row.dataType = static_cast<int16_t>(s.getDataType());
    row.factor = s.getFactor();
    row.offset = s.getOffset();
    // Limits are held within plus and minus 1e300, so an infinite range or one at the edge of
    // double, such as -1.7e308, is stored as a finite -1e300.
    row.minimum = std::max(s.getMinimum(), -1e300);
    row.maximum = std::min(s.getMaximum(), 1e300);
    row.unit = s.getUnit();
    return imp::importSignalRow(db_, pdu, subFrame, row, &sigInst);
}

int32_t DbcImportContext::writeCluster() {
    // cluster_ is the parent of the connectors and frames created later, so the cluster comes
    // first.
    DBC_TRY(create(imp::CLUSTER, "Cluster", imp::DATABASE, 0, cluster_));
    DBC_TRY(set<int16_t>(cluster_, imp::IDIP_CLUSTER_PROTOCOL_I16, 0));
    DBC_TRY(setText(cluster_, imp::IDIP_CLUSTER_COMMENT_STR, model_.getComment()));
    DBC_TRY(writeAttributes(model_, kAttrRowCluster, cluster_));
    DBC_TRY(set<uint32_t>(cluster_, imp::IDIP_CLUSTER_CAN_FD_MODE_U32, getCanFdMode(model_)));
    DBC_TRY(set<uint32_t>(cluster_, imp::IDIP_CLUSTER_APP_PROTOCOL_U32, getAppProtocol(model_)));
    // As the cache holds them: 32-bit integers.
    clusterLayout_.canFdMode = static_cast<int32_t>(getCanFdMode(model_));
    // Kept beside the stored properties because computeMessageLayout() takes both modes for every
    // message.
    clusterLayout_.appProtocol = static_cast<int32_t>(getAppProtocol(model_));
    return 0;
}

int32_t DbcImportContext::writeEcus() {
    const std::size_t count = model_.ecuCount();
    // Sized before the loop, since create() writes each new id straight into its element.
    connectors_.assign(count, 0);
    ecuRows_.assign(count, 0);
    std::vector<std::string> suffixed;
    for (std::size_t i = 0; i < count; ++i) {
        const CKcECU& ecu = model_.ecuAt(i);
        DBC_TRY(create(imp::CONNECTOR, "", imp::CLUSTER, cluster_, connectors_[i]));

        std::string name = ecu.getName();
        // An ECU gets the suffix when a message has its name, or when an earlier ECU was already
        // renamed to it. With a message "Gateway", the ECU "Gateway" becomes "Gateway_ecu"; a
        // later ECU that is itself called "Gateway_ecu" becomes "Gateway_ecu_ecu".
        bool clash = std::find(suffixed.begin(), suffixed.end(), name) != suffixed.end();
        for (std::size_t m = 0; !clash && m < model_.messageCount(); ++m) clash = model_.messageAt(m).getName() == name;
        if (clash) {
            name += "_ecu";
            suffixed.push_back(name);
        }
        DBC_TRY(create(imp::ECU, name, imp::CONNECTOR, connectors_[i], ecuRows_[i]));

        uint8_t address = 0;
        // The address is written only when the attribute holds a valid one, whereas the name below
        // is written for each ECU, even if no attribute gave it a field.
        if (getStationAddress(ecu, address)) DBC_TRY(set<uint8_t>(connectors_[i], imp::IDIP_CON_J1939_ADDR_U8, address));
        DBC_TRY(set<uint64_t>(connectors_[i], imp::IDIP_CON_J1939_NAME_U64, getJ1939Name(ecu)));
        if (!ecu.getComment().empty()) DBC_TRY(setText(ecuRows_[i], imp::IDIP_ECU_COMMENT_STR, ecu.getComment()));
        DBC_TRY(writeAttributes(ecu, kAttrRowEcu, connectors_[i]));
    }
    return 0;
}

int32_t DbcImportContext::writeMultiplexer(const CKcMultiplexer& mux, ImportObjectId pdu,
                                           std::vector<int64_t>& receivers) {
    ImportObjectId sw = 0;
    DBC_TRY(create(imp::MULTIPLEXER, mux.getName(), imp::PDU, pdu, sw));
    // The switch takes its layout entry before the signals it selects, the order
    // nextPlacementFlags() relies on.
    DBC_TRY(setPlacementFlags(imp::MULTIPLEXER, sw));
    DBC_TRY(set<uint16_t>(sw, imp::IDIP_MUX_SW_START_BIT_U16, startBit16(mux.getSwitchStartBit())));
    DBC_TRY(set<uint32_t>(sw, imp::IDIP_MUX_SW_NUM_BITS_U32, static_cast<uint32_t>(mux.getSwitchBitLength())));
    DBC_TRY(set<int16_t>(sw, imp::IDIP_MUX_SW_BYTE_ORDER_I16, static_cast<int16_t>(mux.getSwitchByteOrder())));
    DBC_TRY(writeAttributes(mux, kAttrRowSignal, sw));
    DBC_TRY(writeValueTable(mux, sw));

    // Pairs of switch value and subframe, in order of first use. Signals with the values 0, 1, 0
    // under a multiplexer "Mode" give two subframes, "Mode_0" and "Mode_1", the first with two
    // signals.
    std::vector<std::pair<uint32_t, ImportObjectId>> subframes;
    for (std::size_t i = 0; i < mux.signalCount(); ++i) {
        const CKcChannel& s = mux.signalAt(i);
        const uint32_t v = static_cast<uint32_t>(s.getMuxValue());
        auto it = std::find_if(subframes.begin(), subframes.end(), [v](const auto& e) { return e.first == v; });
        if (it == subframes.end()) {
            ImportObjectId subframe = 0;
            DBC_TRY(create(imp::SUB_FRAME, mux.getName() + "_" + std::to_string(v), imp::PDU, pdu, subframe));
            DBC_TRY(set<uint32_t>(subframe, imp::IDIP_SUBF_SWITCH_CODE_U32, v));
            subframes.emplace_back(v, subframe);
            // emplace_back may move the elements and make the old iterator invalid, so it is taken
            // anew.
            it = subframes.end() - 1;
        }
        ImportObjectId sigInst = 0;
        DBC_TRY(createSignal(s, pdu, it->second, sigInst));
        // Goes into the message's list, so an ECU that receives both plain and multiplexed signals
        // still gets one trigger.
        collectReceivers(s, receivers, model_.ecuCount());
        DBC_TRY(writeAttributes(s, kAttrRowSignal, sigInst));
        DBC_TRY(writeValueTable(s, sigInst));
    }
    return 0;
}

int32_t DbcImportContext::writeMessage(const CKcMessage& m) {
    // readSendType() reads from current_, so it is set first.
    current_ = &m;
    readSendType();
    std::vector<int64_t> receivers;

    // 0 unless VFrameFormat is "14" or "15"; then 1, or 2 when CANFD_BRS is "1". The value goes
    // into both the layout computation and the frame row, which therefore agree.
    uint32_t ioMode = 0;
    if (attributeEquals(m, "VFrameFormat", "14") || attributeEquals(m, "VFrameFormat", "15"))
        ioMode = attributeEquals(m, "CANFD_BRS", "1") ? 2 : 1;
    // Must come before the frame row and the signals, which all take their flags from layout_.
    computeMessageLayout(m, clusterLayout_, ioMode, layout_);
    nextPlacement_ = 0;

    // A named variable, so that the pointer put in the row stays valid until importFrameRows() has
    // returned.
    const std::string pduName = m.getName() + "_pdu";
    imp::ImportFrameRow row;
    row.name = m.getName().c_str();
    row.pduName = pduName.c_str();
    row.identifier = static_cast<int32_t>(m.getIdentifier());
    row.extended = m.getExtended() != 0 ? 1 : 0;
    row.numBytes = static_cast<uint32_t>(m.getPayloadLength());
    row.comment = m.getComment();
    row.appProtocol = attributeEquals(m, "VFrameFormat", "3") ? 1 : 0;
    row.canFdMode = ioMode;
    row.frameLayoutFlags = layout_.frame;
    row.pduLayoutFlags = layout_.pdu;
    row.cyclic = m.hasCycleTime();
    // Divided by 1000.0, not 1000, to keep the fraction: 15 becomes 0.015. The debounce time is
    // treated alike.
    row.cycleTime = m.getCycleTime() / 1000.0;
    row.alsoOnEvent = sendType_ == 4 || sendType_ == 5;
    row.debounceTime = m.getDelayTime() / 1000.0;
    ImportObjectId frame = 0, pdu = 0;
    DBC_TRY(imp::importFrameRows(db_, cluster_, row, &frame, &pdu));
    DBC_TRY(writeAttributes(m, kAttrRowFrame, frame));

    const int32_t tx = m.getTransmitter();
    // A message without a transmitter in the ECU list, such as index -1, gets no transmit trigger
    // but is still imported.
    if (tx >= 0 && static_cast<std::size_t>(tx) < model_.ecuCount()) {
        ImportObjectId trigger = 0;
        DBC_TRY(create(imp::TX_TRIG, "", imp::CONNECTOR, connectors_[static_cast<std::size_t>(tx)], trigger));
        DBC_TRY(set<uint64_t>(trigger, imp::IDIP_TX_TRIG_IOID, frame));
    }
    for (std::size_t i = 0; i < m.signalCount(); ++i) {
        const CKcChannel& s = m.signalAt(i);
        ImportObjectId sigInst = 0;
        DBC_TRY(createSignal(s, pdu, 0, sigInst));
        collectReceivers(s, receivers, model_.ecuCount());
        DBC_TRY(writeAttributes(s, kAttrRowSignal, sigInst));
        DBC_TRY(writeValueTable(s, sigInst));
    }
    for (std::size_t i = 0; i < m.multiplexerCount(); ++i) DBC_TRY(writeMultiplexer(m.multiplexerAt(i), pdu, receivers));
    // Runs after the plain signals and the multiplexers, when the list of receivers is complete.
    // Each ECU in it gets one trigger that refers to the frame, however many of its signals it
    // receives.
    for (int64_t r : receivers) {
        ImportObjectId trigger = 0;
        DBC_TRY(create(imp::RX_TRIG, "", imp::CONNECTOR, connectors_[static_cast<std::size_t>(r)], trigger));
        DBC_TRY(set<uint64_t>(trigger, imp::IDIP_RX_TRIG_IOID, frame));
    }
    return 0;
}

// The order matters: ECUs need the cluster as parent, and messages need the cluster, its layout
// modes and the connectors. The first negative status ends the conversion.
int32_t DbcImportContext::convert() {
    DBC_TRY(writeCluster());
    DBC_TRY(writeEcus());
    for (std::size_t i = 0; i < model_.messageCount(); ++i) DBC_TRY(writeMessage(model_.messageAt(i)));
    for (std::size_t i = 0; i < model_.enumCount(); ++i) {
        // Enumerations of a kind not named in the switch are filed under the cluster.
        uint32_t type = imp::CLUSTER;
        switch (model_.enumKind(i)) {
            case kAttrNode: type = imp::ECU; break;
            case kAttrMessage: type = imp::TRIGGERING; break;
            case kAttrSignal: type = imp::SIGNAL; break;
            default: break;
        }
        DBC_TRY(imp::importAddAttributeEnum(db_, type, model_.enumName(i).c_str(), model_.enumValue(i).c_str()));
    }
    return 0;
}

}  // namespace

// False when the text is not a plain decimal whole number that readWholeNumber() accepts; value is
// then 0, not left as it was.
bool attributeAsUnsigned(const CKcAttributes& object, const char* name, uint32_t& value) {
    value = 0;
    uint32_t number = 0;
    if (kelvorndb::readWholeNumber(object.findAttribute(name), number, kelvorndb::kDecimalOnly) !=
        kelvorndb::NumberText::Ok)
        return false;
    value = number;
    return true;
}

uint64_t getJ1939Name(const CKcAttributes& ecu) {
    kelvornic::cJ1939Name name;
    for (const NameAttribute& a : kNameAttributes) {
        uint32_t value = 0;
        // An attribute that is unreadable or too wide for its field is left out by itself; the
        // other fields are still set.
        if (nodeNumber(ecu, a.attribute, j1939NameFieldLayout[a.field].width, value)) name.SetField(a.field, value);
    }
    return name.Get();
}

// Uses the same table and constants as the import, so a width given here is the one nodeNumber()
// applies. 0 means the attribute is not one of these node numbers.
unsigned nodeNumberWidth(std::string_view attribute) {
    if (attribute == kStationAddress) return kStationAddressWidth;
    for (const NameAttribute& a : kNameAttributes)
        if (attribute == a.attribute) return j1939NameFieldLayout[a.field].width;
    return 0;
}

// Builds "value,text" pairs joined by commas in ascending order of value: entries 3 "On" and 1
// "Off" give "1,Off,3,On".
std::string valueTableText(const CKcVtables& table) {
    std::vector<std::size_t> order(table.vtableCount());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes, since the table is const; the stable sort keeps entries with equal values in
    // the table's order.
    std::stable_sort(order.begin(), order.end(),
                     [&table](std::size_t a, std::size_t b) { return table.vtableValue(a) < table.vtableValue(b); });
    std::string text;
    for (std::size_t i : order) {
        const std::string& entry = table.vtableText(i);
        // The first entry that does not pass this test ends the text. Later, shorter entries are
        // not tried, so what is kept is an unbroken run of the lowest values.
        if (text.size() + entry.size() + 7 > kValueTableLimit) break;
        if (!text.empty()) text += ',';
        text += std::to_string(table.vtableValue(i));
        text += ',';
        text += entry;
    }
    return text;
}

// Each call works on a fresh context, so no ids, layout or counters carry over from an earlier
// import. The model is only read.
int32_t convertModel(const CKcDbAccess& model, kelvorndb::DbIndex* database) {
    return DbcImportContext(model, database).convert();
}

}  // namespace kelvorndc
