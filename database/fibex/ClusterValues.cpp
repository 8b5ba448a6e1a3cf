// Cluster checks (protocol, bit order, bit-counting policy) and the CAN FD
// and FlexRay values of a cluster.
#include <cstring>

#include "database/fibex/ToStereoValues.h"
#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

// Matches the exact text, so "can" or "Can" is unknown. "CAN" and "CAN-FD" give the same protocol;
// TransferCanFdValues reads the text again to tell them apart.
ClusterProtocol ReadProtocol(const cXmlElement* cluster) {
    const char* text = cluster->GetChildText("fx:PROTOCOL");
    if (std::strcmp(text, "CAN") == 0 || std::strcmp(text, "CAN-FD") == 0) return kProtocolCan;
    if (std::strcmp(text, "FlexRay") == 0) return kProtocolFlexRay;
    if (std::strcmp(text, "LIN") == 0) return kProtocolLin;
    return kProtocolUnknown;
}

bool ToCClusterX12::CheckProtocol(ToTransferContextX12& context) {
    const ClusterProtocol read = ReadProtocol(element);
    // An unknown text is stored as CAN, so the field never holds kProtocolUnknown after this call.
    // The false result is what discards the cluster.
    protocol = read == kProtocolUnknown ? kProtocolCan : read;
    if (read != kProtocolUnknown) return true;
    context.GetStatus().Set(X12WSemantic);
    context.GetReport().Log(kCatWarn, 0, "Discard %s: Unknown PROTOCOL value.", context.DescribeElementId(0, element));
    return false;
}

// One order is accepted per protocol: high-low for CAN and FlexRay, the opposite for LIN. A
// cluster that passes therefore ends with the same flag whether the policy is on or off; the
// policy decides whether a file that states otherwise is discarded.
bool ToCClusterX12::CheckBitOrder(ToTransferContextX12& context) {
    const bool isLin = protocol == kProtocolLin;
    if (!context.Policies().useHighLowBitOrder) {
        highLowBitOrder = !isLin;
        return true;
    }
    // The result of the read is not tested. The checks below judge whatever is left in flag, which
    // starts as false, the value LIN needs and the other protocols reject.
    bool flag = false;
    element->GetChildBool("fx:IS-HIGH-LOW-BIT-ORDER", flag);
    highLowBitOrder = flag;
    iReport& report = context.GetReport();
    report.Log(kCatInfo, 1, "%s: IS-HIGH-LOW-BIT-ORDER = %s.", context.DescribeElementId(0, element),
               flag ? "true" : "false");
    if (!isLin && !flag) {
        context.GetStatus().Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: IS-HIGH-LOW-BIT-ORDER = false is unsupported for CAN and FlexRay protocol.",
                   context.DescribeElementId(0, element));
        return false;
    }
    if (isLin && flag) {
        context.GetStatus().Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: IS-HIGH-LOW-BIT-ORDER = true is unsupported for LIN protocol.",
                   context.DescribeElementId(0, element));
        return false;
    }
    return true;
}

// Unlike the bit order, CAN and FlexRay may use either policy here, while LIN must be monotone.
// The flag is handed to ConvertStoredStartBit with every position in the frame and PDU contents,
// so a wrong value would move signals instead of failing.
bool ToCClusterX12::CheckBitCountingPolicy(ToTransferContextX12& context) {
    const bool isLin = protocol == kProtocolLin;
    if (!context.Policies().useBitCountingPolicy) {
        // With the policy off the element is not read at all: LIN counts as monotone and the rest
        // as sawtooth.
        sawtoothBitCounting = !isLin;
        return true;
    }
    iReport& report = context.GetReport();
    const char* text = element->GetChildText("fx:BIT-COUNTING-POLICY");
    if (std::strcmp(text, "SAWTOOTH") == 0) {
        sawtoothBitCounting = true;
    } else if (std::strcmp(text, "MONOTONE") == 0) {
        sawtoothBitCounting = false;
    } else {
        // With the policy on there is no default: a text other than the two known ones discards
        // the cluster, whatever its protocol.
        context.GetStatus().Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: invalid BIT-COUNTING-POLICY value (\"%s\").",
                   context.DescribeElementId(0, element), text);
        return false;
    }
    report.Log(kCatInfo, 1, "%s: BIT-COUNTING-POLICY = %s.", context.DescribeElementId(0, element),
               sawtoothBitCounting ? "SAWTOOTH" : "MONOTONE");
    if (isLin && sawtoothBitCounting) {
        report.Log(kCatWarn, 0, "Discard %s: BIT-COUNTING-POLICY=\"SAWTOOTH\" is not allowed within LIN cluster.",
                   context.DescribeElementId(0, element));
        return false;
    }
    return true;
}

// Runs for clusters of every protocol. A mode and a speed are each taken from the first source
// that has one, and a value without a source is warned of and left unwritten; the cluster itself
// is kept.
void ToCClusterX12::TransferCanFdValues(ToTransferContextX12& context) {
    const bool isCanFd = std::strcmp(element->GetChildText("fx:PROTOCOL"), "CAN-FD") == 0;
    const cXmlElement* extension = ExtensionBlock(element);
    std::uint64_t fdSpeed = 0;
    std::uint64_t extensionSpeed = 0;
    std::uint32_t extensionMode = 0;
    // All sources are read up front, so the choices below depend on what was found and not on the
    // order of reading.
    const bool hasFdSpeed = element->GetChildU64("fx:CAN-FD-SPEED", fdSpeed);
    const bool hasExtensionSpeed = extension->GetChildU64("kel:CAN-FD-SPEED", extensionSpeed);
    const bool hasExtensionMode = extension->GetChildU32("kel:CAN-FD-MODE", extensionMode);
    iReport& report = context.GetReport();

    std::uint32_t mode = hasExtensionMode ? extensionMode : 0;
    // A CAN-FD cluster ends up with 1 or 2: 1 if the extension says exactly 1, otherwise 2, so an
    // extension value of 0 or 3 also gives 2. For other protocols the extension value is passed on
    // as it stands.
    if (isCanFd) mode = hasExtensionMode && extensionMode == 1 ? 1 : 2;

    bool hasSpeed = true;
    std::uint64_t speed = 0;
    // The standard element wins over the extension, and for CAN-FD the normal speed is the last
    // resort. With fx:CAN-FD-SPEED 2000000 and kel:CAN-FD-SPEED 5000000 the result is 2000000;
    // with neither and fx:SPEED 500000 it is 500000 and a warning.
    if (hasFdSpeed) {
        speed = fdSpeed;
    } else if (hasExtensionSpeed) {
        speed = extensionSpeed;
    } else if (isCanFd && element->GetChildU64("fx:SPEED", speed)) {
        report.Log(kCatWarn, 1, "Unable to find or convert fx:CAN-FD-SPEED or kel:CAN-FD-SPEED value within the %s.",
                   context.DescribeElement(0, element));
    } else {
        hasSpeed = false;
    }

    // The extension alone is enough, so a cluster with PROTOCOL "CAN" can carry a mode too.
    // canFdMode is also kept in the cluster because FinishPduLayout passes it to the layout of
    // each PDU.
    if (hasExtensionMode || isCanFd) {
        canFdMode = mode;
        context.SetValue<std::uint32_t>(ioid, IDIP_CLUSTER_CAN_FD_MODE_U32, mode);
    } else {
        context.GetStatus().Set(X12WMissingValue);
        report.Log(kCatWarn, 1, "Unable to find or convert CAN FD Mode value within the %s.",
                   context.DescribeElement(0, element));
    }
    if (hasSpeed) {
        context.SetValue<std::uint64_t>(ioid, IDIP_CLUSTER_CAN_FD_SPEED_U64, speed);
    } else {
        context.GetStatus().Set(X12WMissingValue);
        report.Log(kCatWarn, 1, "Unable to find or convert fx:CAN-FD-SPEED or kel:CAN-FD-SPEED value within the %s.",
                   context.DescribeElement(0, element));
    }
}

namespace {

// Chooses the Transfer...Value call for a table row, and with it the width and type in which the
// value is read and written.
enum class Reader { U16, U32, I16, Double };

// One row of the table: which child element goes to which property. It holds no values, so the
// same table serves all clusters.
struct FlexRayValue {
    const char* child;
    Reader reader;
    std::uint32_t propertyId;
    // True if the child sits inside "fr:WAKE-UP" instead of directly under the cluster.
    bool underWakeUp;
};

// To transfer one more value, add a row. The reader must agree with the type at the end of the
// property name (U16, U32, I16, or F64 for Double), because nothing in the loop checks that the
// two belong together.
constexpr FlexRayValue kFlexRayValues[] = {
    {"fx:NUMBER-OF-CYCLES", Reader::U16, IDIP_CLUSTER_NUM_CYCLES_U16, false},
    {"fx:MAX-FRAME-LENGTH", Reader::U32, IDIP_CLUSTER_MAX_FRAME_LEN_U32, false},
    {"fr:COLD-START-ATTEMPTS", Reader::I16, IDIP_CLUSTER_FLX_COLD_START_ATTEMPTS_I16, false},
    {"fr:ACTION-POINT-OFFSET", Reader::I16, IDIP_CLUSTER_FLX_ACTION_PT_OFS_I16, false},
    {"fr:DYNAMIC-SLOT-IDLE-PHASE", Reader::I16, IDIP_CLUSTER_FLX_DYN_SLT_IDLE_PHASE_I16, false},
    {"fr:MINISLOT", Reader::I16, IDIP_CLUSTER_FLX_MINI_SLOT_I16, false},
    {"fr:MINISLOT-ACTION-POINT-OFFSET", Reader::I16, IDIP_CLUSTER_FLX_MINISLOT_ACTION_OFS_I16, false},
    {"fr:N-I-T", Reader::I16, IDIP_CLUSTER_FLX_NIT_I16, false},
    {"fr:SAMPLE-CLOCK-PERIOD", Reader::Double, IDIP_CLUSTER_FLX_SAMPLE_CLK_PERIOD_F64, false},
    {"fr:STATIC-SLOT", Reader::I16, IDIP_CLUSTER_FLX_STATIC_SLOT_I16, false},
    {"fr:SYMBOL-WINDOW", Reader::I16, IDIP_CLUSTER_FLX_SYMBOL_WINDOW_I16, false},
    {"fr:T-S-S-TRANSMITTER", Reader::I16, IDIP_CLUSTER_FLX_TSS_I16, false},
    {"fr:WAKE-UP-SYMBOL-RX-IDLE", Reader::I16, IDIP_CLUSTER_FLX_WUP_SYMB_RX_IDLE_I16, true},
    {"fr:WAKE-UP-SYMBOL-RX-LOW", Reader::I16, IDIP_CLUSTER_FLX_WUP_SYMB_RX_LOW_I16, true},
    {"fr:WAKE-UP-SYMBOL-RX-WINDOW", Reader::I16, IDIP_CLUSTER_FLX_WUP_SYMB_RX_WIN_I16, true},
    {"fr:WAKE-UP-SYMBOL-TX-IDLE", Reader::I16, IDIP_CLUSTER_FLX_WUP_SYMB_TX_IDLE_I16, true},
    {"fr:WAKE-UP-SYMBOL-TX-LOW", Reader::I16, IDIP_CLUSTER_FLX_WUP_SYMB_TX_LOW_I16, true},
    {"fr:LISTEN-NOISE", Reader::I16, IDIP_CLUSTER_FLX_LISTEN_NOISE_I16, false},
    {"fr:MACRO-PER-CYCLE", Reader::I16, IDIP_CLUSTER_FLX_MACRO_PER_CYCLE_I16, false},
    {"fr:MACROTICK", Reader::Double, IDIP_CLUSTER_FLX_MACROTICK_F64, false},
    {"fr:MAX-INITIALIZATION-ERROR", Reader::Double, IDIP_CLUSTER_FLX_MAX_INIT_ERROR_F64, false},
    {"fr:MAX-WITHOUT-CLOCK-CORRECTION-FATAL", Reader::I16, IDIP_CLUSTER_FLX_MWC_CORRECTION_FATAL_I16, false},
    {"fr:MAX-WITHOUT-CLOCK-CORRECTION-PASSIVE", Reader::I16, IDIP_CLUSTER_FLX_MWC_CORRECTION_PASSIVE_I16, false},
    {"fr:NETWORK-MANAGEMENT-VECTOR-LENGTH", Reader::I16, IDIP_CLUSTER_FLX_NM_VECTOR_LEN_I16, false},
    {"fr:NUMBER-OF-MINISLOTS", Reader::I16, IDIP_CLUSTER_FLX_NUM_MINI_SLOTS_I16, false},
    {"fr:NUMBER-OF-STATIC-SLOTS", Reader::I16, IDIP_CLUSTER_FLX_NUM_STATIC_SLOTS_I16, false},
    {"fr:OFFSET-CORRECTION-START", Reader::I16, IDIP_CLUSTER_FLX_OFS_CORRECTION_START_I16, false},
    {"fr:PAYLOAD-LENGTH-STATIC", Reader::I16, IDIP_CLUSTER_FLX_PAYLOAD_LEN_STATIC_I16, false},
    {"fr:SYNC-NODE-MAX", Reader::I16, IDIP_CLUSTER_FLX_SYNC_NODE_MAX_I16, false},
    {"fr:CAS-RX-LOW-MAX", Reader::I16, IDIP_CLUSTER_FLX_CAS_RX_LOW_MAX_I16, false},
    {"fr:BIT", Reader::Double, IDIP_CLUSTER_FLX_BIT_F64, false},
    {"fr:CYCLE", Reader::I16, IDIP_CLUSTER_FLX_CYCLE_I16, false},
    {"fr:CLUSTER-DRIFT-DAMPING", Reader::I16, IDIP_CLUSTER_FLX_DRIFT_DAMPING_I16, false},
    {"fr:OFFSET-CORRECTION-MAX", Reader::Double, IDIP_CLUSTER_FLX_OFS_CORRECTION_MAX_F64, false},
};

}  // namespace

// Walks the table and picks the source element for each row. The rows are independent of each
// other, and the object must exist already, since all values are written to ioid.
void ToCClusterX12::TransferFlexRayValues(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    const cXmlElement* wakeUp = element->GetChild("fr:WAKE-UP");
    // Five rows need the wake-up element. If it is missing, this flag gives one warning instead of
    // five, and the remaining rows are still transferred from the cluster.
    bool wakeUpReported = false;
    for (const FlexRayValue& value : kFlexRayValues) {
        const cXmlElement* source = element;
        if (value.underWakeUp) {
            if (!wakeUp->IsValid()) {
                if (!wakeUpReported)
                    context.GetReport().Log(kCatWarn, 0, "Unable to find the \"WAKE-UP\" element within the %s",
                                            context.DescribeElementId(0, element));
                wakeUpReported = true;
                continue;
            }
            source = wakeUp;
        }
        switch (value.reader) {
            case Reader::U16: context.TransferU16Value(source, value.child, value.propertyId, ioid); break;
            case Reader::U32: context.TransferU32Value(source, value.child, value.propertyId, ioid); break;
            case Reader::I16: context.TransferI16Value(source, value.child, value.propertyId, ioid); break;
            case Reader::Double: context.TransferDoubleValue(source, value.child, value.propertyId, ioid); break;
        }
    }
}

}  // namespace kelvornfx
