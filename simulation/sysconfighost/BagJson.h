#pragma once
// Property bags as the host shows and changes them.
#include <cstdint>
#include <string>

#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelsimsysconfig {

// {"0x0A01B000":value,...} over every tag of the bag in tag order: booleans,
// numbers, GUIDs as "{...}" texts, strings as UTF-8, timestamps as
// {"seconds":s,"fraction":f}.
std::string BagJson(IwzSysPropertyBag4* bag);

// Sets a tag that the bag holds from text, by the tag's kind. Text that does
// not fit the kind gives E_INVALIDARG; a tag the bag lacks 0x80040371.
HRESULT SetFromText(IwzSysPropertyBag4* bag, uint32_t tag, const std::string& text);

// A tag or number in decimal or 0x-hex; false when text is not one.
bool ParseUnsigned(const std::string& text, uint32_t& value);

}  // namespace kelsimsysconfig
