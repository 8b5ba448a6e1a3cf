#pragma once
// Namespace URIs of FIBEX files and of the reader's configuration file, and
// the prefixes element names are matched with whatever prefixes a file uses.
//
// The ASAM URIs are the same in FIBEX 2.x and 3.x files. The product's
// extension ("kel") and configuration ("cfg") namespaces are our own URIs;
// the reader, the writer and the installed configuration files share them.
// FIBEX 4's .../it, .../ethernet and .../services namespaces stay unbound,
// as does .../fbx/all, which files name only in their schemaLocation.

namespace kelvornfx {

inline constexpr const char* kFibexUri = "http://www.asam.net/xml/fbx";
inline constexpr const char* kHarmonizedObjectsUri = "http://www.asam.net/xml";
inline constexpr const char* kFibexCanUri = "http://www.asam.net/xml/fbx/can";
inline constexpr const char* kFibexFlexRayUri = "http://www.asam.net/xml/fbx/flexray";
inline constexpr const char* kFibexLinUri = "http://www.asam.net/xml/fbx/lin";
inline constexpr const char* kFibexMostUri = "http://www.asam.net/xml/fbx/most";
inline constexpr const char* kXmlSchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
// The product's extension block ("kel:KEL-VORN-EXTENSION" and its values).
inline constexpr const char* kFibexExtensionUri = "urn:kelvorn:fibex-extension:1";
// Elements of "kelvornfx-cfg.xml".
inline constexpr const char* kFibexConfigUri = "urn:kelvorn:fibex-reader-config:1";

struct NamespaceBinding {
    const char* uri;
    const char* prefix;
};

// Registered before a FIBEX file is parsed.
inline constexpr NamespaceBinding kFibexNamespaceBindings[] = {
    {kFibexExtensionUri, "kel"}, {kFibexUri, "fx"},      {kXmlSchemaInstanceUri, "xi"},
    {kFibexFlexRayUri, "fr"},    {kFibexCanUri, "cn"},   {kFibexLinUri, "ln"},
    {kFibexMostUri, "mt"},       {kHarmonizedObjectsUri, "ho"},
};

inline constexpr const char* kFibexConfigPrefix = "cfg";
inline constexpr const char* kFibexConfigFileName = "kelvornfx-cfg.xml";

}  // namespace kelvornfx
