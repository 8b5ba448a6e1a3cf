-- Host script of the script translator: reads the registration settings
-- and loads the translator script they name.
local json = require("json")
require("stdint")
local utils = require("kelxlatorluautils")

kelxlatorlua_name = nil
kelxlatorlua_xlator = nil
kelxlatorlua_settings = {}

function kelxlatorlua_errHandler(errorIn)
    return tostring(errorIn) .. "\n" .. debug.traceback()
end

-- The module search path from the ";"-separated folders of the settings.
local function searchPath(name, folders)
    local pieces = {}
    for folder in string.gmatch(folders, "[^;]+") do
        folder = string.gsub(utils.expandPath(name, folder), "\\", "/")
        if string.sub(folder, -1) ~= "/" then
            folder = folder .. "/"
        end
        pieces[#pieces + 1] = folder .. "?.lua"
    end
    return table.concat(pieces, ";")
end

function kelxlatorlua_setupEnv(name, registrationInfo)
    local info = json.decode(registrationInfo)
    kelxlatorlua_name = name
    if type(info) ~= "table" then
        error("registration settings are not a JSON object")
    end
    if info.kelxlatorlua_path == nil then
        package.path = ""
    else
        package.path = searchPath(name, info.kelxlatorlua_path)
    end
    package.cpath = ""
    kelxlatorlua_xlator = require(info.kelxlatorlua_xlator)
    if info.kelxlatorlua_settings ~= nil then
        kelxlatorlua_settings = info.kelxlatorlua_settings
    end
end
