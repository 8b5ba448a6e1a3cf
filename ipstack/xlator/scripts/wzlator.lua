-- The translator script: static descriptions of codes from error tables
-- and error-text folders, and the "json1" report of a status detail.
require("kelwzl_utilities")
local utils = require("kelxlatorluautils")
local cjson = require("cjson")

wzlator = {}

wzlator.ThreeLetterLngStrings = { "eng", "fra", "deu", "jpn", "kor", "chs" }
wzlator.Ades = { "none", "vz", "tmz", "plotsuite" }

local kUnsupportedFormat = -52029
local kNotFound = "Error description not found"

-- Usage keys whose values are attribute identifiers.
local attributeUsages = {
    kUsageTypeAttributeId = true,
    kUsageTypeAttributeIdentifier = true,
    kUsageTypeAffectedAttribute = true,
    kUsageTypeConflictingAttr = true,
    kUsageTypeConflictingProperty = true,
    kUsageTypeUnspecifiedProperty = true,
}

-- Usages whose value is itself a term of the term table (the problem that a
-- configuration report describes): shown as the term's text.
local termUsages = {
    ipstack_kUsageTypeProblemDesc = true,
}

local function threeLetters(lang)
    return wzlator.ThreeLetterLngStrings[(tonumber(lang) or -1) + 1] or "zzz"
end

local function checkEncoding(tbl)
    if tbl.encoding ~= "utf-8" then
        error("Unsupported encoding")
    end
    return tbl
end

-- The module of that name, or nil when it cannot be loaded.
local function tryRequire(name)
    local ok, module = pcall(require, name)
    if ok and type(module) == "table" then
        return checkEncoding(module)
    end
    return nil
end

local function setting(name)
    return kelxlatorlua_settings[name]
end

local function searchDriverFolder(driverFolder, languageFolder, code, lang)
    local ok, text = pcall(utils.findErrorDescriptionFromDir, driverFolder .. languageFolder, code)
    if ok and text ~= nil then
        return utils.mbsToUtf8(lang, text)
    end
    return nil
end

local function searchErrorsFolder(folder, code, lang)
    local ok, text = pcall(utils.findErrorDescriptionFromErrorsDir, folder, code, lang)
    if ok and text ~= nil then
        return utils.mbsToUtf8(lang, text)
    end
    return nil
end

function wzlator.getStaticDesc(code, lang, ade)
    local sep = string.sub(package.config, 1, 1)
    local three = threeLetters(lang)
    local languageFolder = kelwzl_utilities.convertLangShortToLong(three)
    local errorsFolder = utils.expandPath(kelxlatorlua_name, setting("kelSharedErrorsDir"))
    code = kelwzl_unmapErrorCode(code)

    local desc = nil
    local errorTable = tryRequire("errors_" .. three)
    if errorTable == nil and three ~= "eng" then
        errorTable = tryRequire("errors_eng")
    end
    if errorTable ~= nil then
        desc = errorTable.getString(code)
    end

    if desc == nil and setting("QDErrorsDir") ~= nil and setting("driverName") ~= nil then
        local driverFolder = utils.expandPath(kelxlatorlua_name, setting("QDErrorsDir")) .. sep ..
            setting("driverName") .. sep
        desc = searchDriverFolder(driverFolder, languageFolder, code, lang)
        if desc == nil and languageFolder ~= "English" then
            desc = searchDriverFolder(driverFolder, "English", code, 0)
        end
    end
    if desc == nil then
        desc = searchErrorsFolder(errorsFolder, code, lang)
    end
    if desc == nil then
        desc = searchErrorsFolder(errorsFolder, code, 0)
    end
    return desc or kNotFound
end

-- The attribute table: product-specific ones first, then the default.
local function loadAttributeTable(three, ade, adeName)
    local driverName = setting("driverName")
    local candidates = {}
    if driverName ~= nil then
        if ade ~= 0 then
            candidates[#candidates + 1] = driverName .. "_attributes_" .. three .. "_" .. adeName
            if three ~= "eng" then
                candidates[#candidates + 1] = driverName .. "_attributes_eng_" .. adeName
            end
        end
        candidates[#candidates + 1] = driverName .. "_attributes_" .. three
        if three ~= "eng" then
            candidates[#candidates + 1] = driverName .. "_attributes_eng"
        end
    end
    candidates[#candidates + 1] = "kelwzl_defaultAttrTable"
    for _, name in ipairs(candidates) do
        local tbl = tryRequire(name)
        if tbl ~= nil then
            return tbl, ""
        end
    end
    return nil, "Cannot load " .. candidates[#candidates] .. "\n"
end

local function loadTermTable(three)
    local terms = tryRequire("commonTerms_" .. three)
    if terms == nil and three ~= "eng" then
        terms = tryRequire("commonTerms_eng")
    end
    return terms
end

local function valueText(value)
    if value == cjson.null then
        return "null"
    end
    return tostring(value)
end

function wzlator.getDynamicDesc(errjson, lang, ade, format)
    if format ~= "json1" then
        return kUnsupportedFormat
    end
    local detail = cjson.decode(errjson)
    if type(detail) ~= "table" then
        detail = {}
    end
    local three = wzlator.ThreeLetterLngStrings[(tonumber(lang) or -1) + 1]
    if three == nil then
        three = "zzz"
        lang = 0
    end
    local adeName = wzlator.Ades[ade + 1]

    local attributes, internalError = loadAttributeTable(three, ade, adeName)
    local terms = loadTermTable(three)

    local function term(key)
        if terms ~= nil and type(key) == "string" then
            local text = terms.getString(key)
            if text ~= nil then
                return text
            end
        end
        return key
    end

    local function attribute(id)
        local number = tonumber(id)
        local hex = number and string.format("%08X", number) or valueText(id)
        local found = attributes ~= nil and attributes.getAttribute(hex) or nil
        if found == nil then
            return { shortName = "0x" .. hex }
        end
        return found
    end

    local function usageValue(usage, value)
        if attributeUsages[usage] then
            return attribute(value).shortName or valueText(value)
        end
        if termUsages[usage] then
            return term(valueText(value))
        end
        return valueText(value)
    end

    local function mapValues(value, convert)
        if type(value) == "table" then
            local texts = {}
            for i, element in ipairs(value) do
                texts[i] = convert(element)
            end
            return texts
        end
        return convert(value)
    end

    local dynamic = {}
    local info = detail.translator_info
    local orderedData = type(info) == "table" and info.ordered_data or nil
    if type(orderedData) == "table" then
        for _, entry in ipairs(orderedData) do
            local kind = type(entry) == "table" and entry.type or nil
            if kind == "usage" then
                local item = { type = "usage", key = term(entry.usage) }
                local valueType = entry.value_type
                if entry.value ~= nil then
                    -- The configuration reports name the value's scalar type
                    -- ("string", "int32_t", "uint32_t"): shown as it is.
                    if valueType == nil or type(valueType) == "string" then
                        item.value = mapValues(entry.value, function(v) return usageValue(entry.usage, v) end)
                    elseif type(valueType) == "table" and valueType.type == "enum" then
                        local enums = attribute(valueType.id).enums or {}
                        item.value = mapValues(entry.value, function(v)
                            local text = valueText(v)
                            return enums[text] or text
                        end)
                    end
                end
                dynamic[#dynamic + 1] = item
            elseif kind == "elaboration" or kind == "header" then
                dynamic[#dynamic + 1] = { type = kind, value = term(entry.usage) }
            elseif kind == "empty" then
                dynamic[#dynamic + 1] = { type = "empty" }
            end
        end
    end

    local debugItems = {}
    if detail.component ~= nil then
        debugItems[#debugItems + 1] = { type = "usage", key = "Component", value = valueText(detail.component) }
    end
    if detail.file ~= nil then
        debugItems[#debugItems + 1] = { type = "usage", key = "File", value = valueText(detail.file) }
    end
    if detail.line ~= nil then
        debugItems[#debugItems + 1] = { type = "usage", key = "Line", value = valueText(detail.line) }
    end
    if internalError ~= "" then
        debugItems[#debugItems + 1] = { type = "usage", key = "internal_error_string", value = internalError }
    end
    detail.translator_info = nil
    detail.component = nil
    detail.file = nil
    detail.line = nil
    debugItems[#debugItems + 1] = { type = "usage", key = "rest_of_input_json", value = cjson.encode(detail) }

    return cjson.encode({ dynamic = dynamic, debug = debugItems })
end

return wzlator
