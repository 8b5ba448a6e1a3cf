#include "plugin-ae/version/VersionInfoTexts.h"

namespace nVORNPLUGIN_AE100 {

namespace {

const char* const kVersionInfoTexts[] = {
    "nKELVersion_FileDescription=Kelvorn automotive-Ethernet plug-in",
    "nKELVersion_ProductVersion=1.0.0",
    "nKELVersion_OriginalFilename=libkelvrnpiae.so.1",
    nullptr,
};

}  // namespace

const char* const* GetVersionInfoTexts() { return kVersionInfoTexts; }

}  // namespace nVORNPLUGIN_AE100
