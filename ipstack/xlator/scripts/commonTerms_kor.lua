-- Words of the error reports (kor): usage-type labels.
usageTypes_kor = {}
usageTypes_kor.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "최소값",
    kUsageTypeMaxValue = "최대값",
    kUsageTypeRequestedValue = "요청된 값",
    kUsageTypeBadValue = "잘못된 값",
    kUsageTypeValue = "값",
    kUsageTypeAttributeId = "속성 ID",
    kUsageTypeAttributeIdentifier = "속성",
    kUsageTypeAffectedAttribute = "영향을 받는 속성",
    kUsageTypeConflictingAttr = "충돌하는 속성들",
    kUsageTypeConflictingProperty = "충돌하는 속성",
    kUsageTypeUnspecifiedProperty = "지정되지 않은 속성",
}

function usageTypes_kor.getString(key)
    return rows[key]
end

return usageTypes_kor
