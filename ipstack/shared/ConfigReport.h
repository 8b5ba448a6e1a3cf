#pragma once
// Translatable reports of the configuration checks: a status with the
// code, its source location and report items for the IP-stack translator,
// thrown as kelerr::Exception.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Item keys of the reports.
inline constexpr const char kUsageConfigContext[] = "ipstack_kUsageTypeConfigContext";
inline constexpr const char kUsageExpectedMember[] = "ipstack_kUsageTypeExpectedMember";
inline constexpr const char kUsageExpectedType[] = "ipstack_kUsageTypeExpectedType";
inline constexpr const char kUsageActualType[] = "ipstack_kUsageTypeActualType";
inline constexpr const char kUsageActualStringValue[] = "ipstack_kUsageTypeActualStringValue";
inline constexpr const char kUsageProblemDesc[] = "ipstack_kUsageTypeProblemDesc";
inline constexpr const char kUsageParserErrorDescription[] = "ipstack_kUsageTypeParserErrorDescription";
inline constexpr const char kUsageBadValue[] = "kUsageTypeBadValue";
inline constexpr const char kUsageRequestedValue[] = "kUsageTypeRequestedValue";
inline constexpr const char kUsageMaxValue[] = "kUsageTypeMaxValue";
inline constexpr const char kUsageMinValue[] = "kUsageTypeMinValue";

// Problem terms (values of kUsageProblemDesc items).
inline constexpr const char kProblemVornIfcNameTooLong[] = "ipstack_kElaborationVornIfcNameTooLong";
inline constexpr const char kProblemMacNameTooLong[] = "ipstack_kElaborationMacNameTooLong";
inline constexpr const char kProblemVlanNameTooLong[] = "ipstack_kElaborationVlanNameTooLong";
inline constexpr const char kProblemDuplicateMacName[] = "ipstack_kElaborationDuplicateMacName";
inline constexpr const char kProblemDuplicateVlanName[] = "ipstack_kElaborationDuplicateVlanName";
inline constexpr const char kProblemDuplicateVlanId[] = "ipstack_kElaborationDuplicateVlanId";
inline constexpr const char kProblemDuplicateIpv4Address[] = "ipstack_kElaborationDuplicateIpv4Address";
inline constexpr const char kProblemDuplicateIpv6Address[] = "ipstack_kElaborationDuplicateIpv6Address";
inline constexpr const char kProblemVlanRequired[] = "ipstack_kElaborationVlanRequired";
inline constexpr const char kProblemMacAddressAcceptableValues[] = "ipstack_kElaborationMacAddressAcceptableValues";
inline constexpr const char kProblemIPv4ModeAcceptableValues[] = "ipstack_kElaborationIPv4ModeAcceptableValues";
inline constexpr const char kProblemIPv6ModeAcceptableValues[] = "ipstack_kElaborationIPv6ModeAcceptableValues";
inline constexpr const char kProblemNotValidIPv4Address[] = "ipstack_kElaborationNotValidIPv4Address";
inline constexpr const char kProblemNotValidIPv6AddressWithPrefix[] =
    "ipstack_kElaborationNotValidIPv6AddressWithPrefix";
inline constexpr const char kProblemNotValidIPv6AddressWithoutPrefix[] =
    "ipstack_kElaborationNotValidIPv6AddressWithoutPrefix";
inline constexpr const char kProblemProxyServerProtocolAcceptableValues[] =
    "ipstack_kElaborationProxyServerProtocolAcceptableValues";
inline constexpr const char kProblemProxyServerDirectionAcceptableValues[] =
    "ipstack_kElaborationProxyServerDirectionAcceptableValues";
inline constexpr const char kProblemProxyServerAddressAcceptableValues[] =
    "ipstack_kElaborationProxyServerAddressAcceptableValues";
inline constexpr const char kProblemProxyServerForwardingDestinationAddressAcceptableValues[] =
    "ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues";
inline constexpr const char kProblemLoopbackModeAcceptableValues[] = "ipstack_kElaborationLoopbackModeAcceptableValues";

// Elaboration terms (explanations that follow the code's text).
inline constexpr const char kElaborationDeviceGone[] = "ipstack_kElaborationDeviceGone";
inline constexpr const char kElaborationNoDaemon[] = "ipstack_kElaborationNoDaemon";
inline constexpr const char kElaborationDaemonNotTrusted[] = "ipstack_kElaborationDaemonNotTrusted";
inline constexpr const char kElaborationDaemonNotRunning[] = "ipstack_kElaborationDaemonNotRunning";
inline constexpr const char kElaborationDaemonRequestNotTrusted[] = "ipstack_kElaborationDaemonRequestNotTrusted";
inline constexpr const char kElaborationStackNotTrusted[] = "ipstack_kElaborationStackNotTrusted";
inline constexpr const char kElaborationStackProcessEnded[] = "ipstack_kElaborationStackProcessEnded";
inline constexpr const char kElaborationStackProcessNotLoaded[] = "ipstack_kElaborationStackProcessNotLoaded";
inline constexpr const char kUsageExitStatus[] = "ipstack_kUsageTypeExitStatus";
inline constexpr const char kUsageEndSignal[] = "ipstack_kUsageTypeEndSignal";
inline constexpr const char kUsageErrorLine[] = "ipstack_kUsageTypeErrorLine";

// One report item: a term and its text, signed or unsigned 32-bit value.
struct tReportItem {
    enum class ValueType { text, int32, uint32 };

    static tReportItem Text(const char* usage, std::string value) {
        return {usage, ValueType::text, std::move(value), 0};
    }
    static tReportItem Int32(const char* usage, int32_t value) { return {usage, ValueType::int32, {}, value}; }
    static tReportItem UInt32(const char* usage, uint32_t value) { return {usage, ValueType::uint32, {}, value}; }

    const char* usage;
    ValueType valueType;
    std::string text;
    int64_t number;
};

// Adds `items` in order to the translator's report of `status` (which must
// hold a code).
void AppendReportItems(kelerr::Status& status, std::initializer_list<tReportItem> items);

// Adds an "elaboration" item with `term` to the translator's report of
// `status` (which must hold a code).
void AppendReportElaboration(kelerr::Status& status, const char* term);

// Throws a fresh status with `code` at `location` and, when there are
// items, the translator members holding them in order.
[[noreturn]] void ThrowConfigReport(int32_t code, const kelerr::SourceLocation& location,
                                    std::initializer_list<tReportItem> items);

// Throws a failure of the JSON library: "internal_error" {"code": id,
// "string": message, "api": "parser"}, and for a parse error the parser's
// message as the one report item (`parserErrorItem`).
[[noreturn]] void ThrowJsonLibraryReport(int32_t code, const kelerr::SourceLocation& location, int id,
                                         const char* message, bool parserErrorItem);

}  // namespace nKELVRNIPSTACK_LIB_23_8
