-- Words of the error reports (jpn): usage-type labels and the IP-stack configuration terms.
usageTypes_jpn = {}
usageTypes_jpn.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "最小値",
    kUsageTypeMaxValue = "最大値",
    kUsageTypeRequestedValue = "要求された値",
    kUsageTypeBadValue = "不正な値",
    kUsageTypeValue = "値",
    kUsageTypeAttributeId = "属性ID",
    kUsageTypeAttributeIdentifier = "プロパティ",
    kUsageTypeAffectedAttribute = "影響を受ける属性",
    kUsageTypeConflictingAttr = "競合するプロパティ",
    kUsageTypeConflictingProperty = "競合するプロパティ",
    kUsageTypeUnspecifiedProperty = "指定されていないプロパティ",
    ipstack_kUsageTypeExpectedType = "想定される型",
    ipstack_kUsageTypeActualType = "実際の型",
    ipstack_kUsageTypeExpectedMember = "想定されるメンバー名",
    ipstack_kUsageTypeActualStringValue = "実際の文字列値",
    ipstack_kUsageTypeProblemDesc = "問題の説明",
    ipstack_kUsageTypeConfigContext = "コンテキスト",
    ipstack_kUsageTypeParserErrorDescription = "パーサーエラー",
    ipstack_kElaborationDuplicateVlanName = "VLAN名が重複しています。",
    ipstack_kElaborationDuplicateMacName = "MAC名が重複しています。",
    ipstack_kElaborationDuplicateVlanId = "VLAN IDが重複しています。",
    ipstack_kElaborationDuplicateIpv4Address = "IPv4アドレスが重複しています。",
    ipstack_kElaborationDuplicateIpv6Address = "IPv6アドレスが重複しています。",
    ipstack_kElaborationVlanRequired = "MACごとに少なくとも1つのVLANが必要です。",
    ipstack_kElaborationVornIfcNameTooLong = "VORNインタフェース名は8文字以下である必要があります。",
    ipstack_kElaborationMacNameTooLong = "MAC名は10文字以下である必要があります。",
    ipstack_kElaborationVlanNameTooLong = "VLAN名は15文字以下である必要があります。",
    ipstack_kElaborationMacAddressAcceptableValues = "'inherit'、'generated'、または有効なMACアドレスのいずれかである必要があります。",
    ipstack_kElaborationIPv4ModeAcceptableValues = "IPv4モードはdisabled、autoip、staticのいずれかである必要があります。",
    ipstack_kElaborationIPv6ModeAcceptableValues = "IPv6モードはdisabledまたはenabledのいずれかである必要があります。",
    ipstack_kElaborationNotValidIPv4Address = "有効なIPv4アドレスではありません。",
    ipstack_kElaborationNotValidIPv6AddressWithPrefix = "プレフィックス長を付けた有効なIPv6アドレスである必要があります。",
    ipstack_kElaborationNotValidIPv6AddressWithoutPrefix = "プレフィックス長を付けない有効なIPv6アドレスである必要があります。",
    ipstack_kElaborationProxyServerProtocolAcceptableValues = "'TCP'または'UDP'のいずれかである必要があります。",
    ipstack_kElaborationProxyServerDirectionAcceptableValues = "'outbound'または'inbound'のいずれかである必要があります。",
    ipstack_kElaborationProxyServerAddressAcceptableValues = "有効なIPv4アドレス、有効なIPv6アドレス（プレフィックス長なし）、'any'、'localhost'、または空の文字列のいずれかである必要があります。",
    ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues = "有効なIPv4アドレス、有効なIPv6アドレス（プレフィックス長なし）、または'localhost'のいずれかである必要があります。",
    ipstack_kElaborationLoopbackModeAcceptableValues = "'externalOnly'、'internalOnly'、'externalAndInternal'のいずれかである必要があります。",
    ipstack_kElaborationDeviceGone = "デバイスがなくなりました。使用中に取り外されました。",
    ipstack_kElaborationNoDaemon = "IPスタックデーモン kelvrnipstackd が動作していません。MACアドレス \"generated\"（スタックプロセスの -i オプションが作るものも）はスタックインスタンスIDをデーモンから取得します。同じネットワーク名前空間で 'kelvrnipstackd -d' で起動してください。",
    ipstack_kElaborationDaemonNotTrusted = "IPスタックデーモン kelvrnipstackd の名前を、信頼されない別のユーザーのプログラムが使っています（エラー行にそのユーザーが示されます）。MACアドレス \"generated\" はスタックインスタンスIDをデーモンから取得します。そのプログラムを終了し、'kelvrnipstackd -d' でデーモンを起動してください。",
    ipstack_kElaborationDaemonNotRunning = "IPスタックデーモン kelvrnipstackd が動作していません。この要求はデーモンが処理します。同じネットワーク名前空間で 'kelvrnipstackd -d' で起動してください。",
    ipstack_kElaborationDaemonRequestNotTrusted = "IPスタックデーモン kelvrnipstackd の名前を、信頼されない別のユーザーのプログラムが使っています（エラー行にそのユーザーが示されます）。この要求はデーモンが処理します。そのプログラムを終了し、'kelvrnipstackd -d' でデーモンを起動してください。",
    ipstack_kElaborationStackNotTrusted = "スタックの名前を、信頼されない別のユーザーのプロセスが使っています（エラー行にそのユーザーが示されます）。root またはこのプログラム自身のユーザーのスタックプロセスだけが使われます。",
    ipstack_kElaborationStackProcessEnded = "スタックプロセスはサービス開始前に終了しました。",
    ipstack_kElaborationStackProcessNotLoaded = "スタックプロセスはサービス開始前に終了しました。読み込めませんでした。通常は必要なライブラリが見つからないためです（エラー行がある場合、それはローダーのメッセージです）。",
    ipstack_kUsageTypeExitStatus = "終了ステータス",
    ipstack_kUsageTypeEndSignal = "終了シグナル",
    ipstack_kUsageTypeErrorLine = "エラー行",
}

function usageTypes_jpn.getString(key)
    return rows[key]
end

return usageTypes_jpn
