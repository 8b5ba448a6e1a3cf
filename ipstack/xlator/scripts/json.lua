-- The "json" module: JSON text to script values and back, over the cjson
-- library.
local cjson = require("cjson")

local json = {}

json.null = cjson.null

function json.decode(text)
    return cjson.decode(text)
end

function json.encode(value)
    return cjson.encode(value)
end

return json
