-- Conversions between the three-letter and the long language names.
kelwzl_utilities = {}

local shortToLong = {
    eng = "English",
    jpn = "Japanese",
    chs = "ChineseS",
    fra = "French",
    deu = "German",
    kor = "Korean",
    zzz = "Zzzzzzz",
}

local longToShort = {
    English = "eng",
    Japanese = "jpn",
    ChineseS = "chs",
    French = "fra",
    German = "deu",
    Korean = "kor",
}

function kelwzl_utilities.convertLangShortToLong(short)
    return shortToLong[short]
end

function kelwzl_utilities.convertLangLongToShort(long)
    return longToShort[long]
end

return kelwzl_utilities
