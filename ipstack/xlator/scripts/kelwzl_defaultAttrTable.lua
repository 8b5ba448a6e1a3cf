-- The attribute table used when no product-specific one exists: it knows
-- no attribute.
local attrTable = {}

attrTable.encoding = "utf-8"

function attrTable.getAttribute(attrID)
    return nil
end

return attrTable
