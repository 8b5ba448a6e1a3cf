#pragma once
// The plug-in's version-information texts.

namespace nVORNPLUGIN_AE100 {

// "key=value" texts, ended by a null entry. Among the keys:
// "nKELVersion_FileDescription" and "nKELVersion_ProductVersion".
const char* const* GetVersionInfoTexts();

}  // namespace nVORNPLUGIN_AE100
