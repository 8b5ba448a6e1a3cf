-- Words of the error reports (eng): usage-type labels and the IP-stack configuration terms.
usageTypes_eng = {}
usageTypes_eng.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "Minimum Value",
    kUsageTypeMaxValue = "Maximum Value",
    kUsageTypeRequestedValue = "Requested Value",
    kUsageTypeBadValue = "Bad Value",
    kUsageTypeValue = "Value",
    kUsageTypeAttributeId = "Attribute Id",
    kUsageTypeAttributeIdentifier = "Property",
    kUsageTypeAffectedAttribute = "Affected attribute",
    kUsageTypeConflictingAttr = "Conflicting Properties",
    kUsageTypeConflictingProperty = "Conflicting Property",
    kUsageTypeUnspecifiedProperty = "Unspecified Property",
    ipstack_kUsageTypeExpectedType = "Expected Type",
    ipstack_kUsageTypeActualType = "Actual Type",
    ipstack_kUsageTypeExpectedMember = "Expected Member Name",
    ipstack_kUsageTypeActualStringValue = "Actual String Value",
    ipstack_kUsageTypeProblemDesc = "Problem Description",
    ipstack_kUsageTypeConfigContext = "Context",
    ipstack_kUsageTypeParserErrorDescription = "Parser Error",
    ipstack_kElaborationDuplicateVlanName = "Duplicate VLAN name.",
    ipstack_kElaborationDuplicateMacName = "Duplicate MAC name.",
    ipstack_kElaborationDuplicateVlanId = "Duplicate VLAN ID.",
    ipstack_kElaborationDuplicateIpv4Address = "Duplicate IPv4 address.",
    ipstack_kElaborationDuplicateIpv6Address = "Duplicate IPv6 address.",
    ipstack_kElaborationVlanRequired = "At least one VLAN required per MAC.",
    ipstack_kElaborationVornIfcNameTooLong = "VORN interface name must be 8 characters or less.",
    ipstack_kElaborationMacNameTooLong = "MAC name must be 10 characters or less.",
    ipstack_kElaborationVlanNameTooLong = "VLAN name must be 15 characters or less.",
    ipstack_kElaborationMacAddressAcceptableValues = "Must be one of the following: 'inherit', 'generated', or a valid MAC address.",
    ipstack_kElaborationIPv4ModeAcceptableValues = "IPv4 mode must be one of the following: disabled, autoip, or static.",
    ipstack_kElaborationIPv6ModeAcceptableValues = "IPv6 mode must be one of the following: disabled, or enabled.",
    ipstack_kElaborationNotValidIPv4Address = "Not a valid IPv4 address.",
    ipstack_kElaborationNotValidIPv6AddressWithPrefix = "Must be a valid IPv6 address with prefix length appended.",
    ipstack_kElaborationNotValidIPv6AddressWithoutPrefix = "Must be a valid IPv6 address with no prefix length appended.",
    ipstack_kElaborationProxyServerProtocolAcceptableValues = "Must be one of the following: 'TCP' or 'UDP'.",
    ipstack_kElaborationProxyServerDirectionAcceptableValues = "Must be one of the following: 'outbound' or 'inbound'.",
    ipstack_kElaborationProxyServerAddressAcceptableValues = "Must be one of the following: valid IPv4 address, valid IPv6 address (without a prefix length), 'any', 'localhost', or empty string.",
    ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues = "Must be one of the following: valid IPv4 address, valid IPv6 address (without a prefix length), or 'localhost'.",
    ipstack_kElaborationLoopbackModeAcceptableValues = "Must be one of the following: 'externalOnly', 'internalOnly', or 'externalAndInternal'.",
    ipstack_kElaborationDeviceGone = "The device is gone: it was removed while in use.",
    ipstack_kElaborationNoDaemon = "The IP-stack daemon kelvrnipstackd does not run: a MAC address \"generated\" (the stack process's option -i makes one) needs a stack instance id from it. Start it with 'kelvrnipstackd -d' in the same network namespace.",
    ipstack_kElaborationDaemonNotTrusted = "The name of the IP-stack daemon kelvrnipstackd is served by a program of another user, which is not trusted (the error line names the user): a MAC address \"generated\" needs a stack instance id from the daemon. End that program, then start the daemon with 'kelvrnipstackd -d'.",
    ipstack_kElaborationDaemonNotRunning = "The IP-stack daemon kelvrnipstackd does not run, and this request is served by it. Start it with 'kelvrnipstackd -d' in the same network namespace.",
    ipstack_kElaborationDaemonRequestNotTrusted = "The name of the IP-stack daemon kelvrnipstackd is served by a program of another user, which is not trusted (the error line names the user), and this request is served by the daemon. End that program, then start the daemon with 'kelvrnipstackd -d'.",
    ipstack_kElaborationStackNotTrusted = "The stack's name is served by a process of another user, which is not trusted (the error line names the user): only a stack process of root or of this program's own user is used.",
    ipstack_kElaborationStackProcessEnded = "The stack process ended before it served.",
    ipstack_kElaborationStackProcessNotLoaded = "The stack process ended before it served: it could not be loaded, as a rule because a library it needs was not found (the error line, where there is one, is the loader's message).",
    ipstack_kUsageTypeExitStatus = "Exit Status",
    ipstack_kUsageTypeEndSignal = "Ended by Signal",
    ipstack_kUsageTypeErrorLine = "Error Line",
}

function usageTypes_eng.getString(key)
    return rows[key]
end

return usageTypes_eng
