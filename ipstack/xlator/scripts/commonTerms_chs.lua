-- Words of the error reports (chs): usage-type labels.
usageTypes_chs = {}
usageTypes_chs.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "最小值",
    kUsageTypeMaxValue = "最大值",
    kUsageTypeRequestedValue = "请求的值",
    kUsageTypeBadValue = "错误值",
    kUsageTypeValue = "值",
    kUsageTypeAttributeId = "属性 ID",
    kUsageTypeAttributeIdentifier = "属性",
    kUsageTypeAffectedAttribute = "受影响的属性",
    kUsageTypeConflictingAttr = "冲突的属性",
    kUsageTypeConflictingProperty = "冲突的属性",
    kUsageTypeUnspecifiedProperty = "未指定的属性",
}

function usageTypes_chs.getString(key)
    return rows[key]
end

return usageTypes_chs
