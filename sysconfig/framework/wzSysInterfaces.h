/*
 * These declarations are the binary contract between the framework and the expert: result codes,
 * value types and abstract interfaces called through virtual function tables. The framework
 * obtains an expert from the exported creation function, moves between its interfaces with
 * QueryInterface, and gets property bags and enumerators back from it. In the other direction it
 * hands in a search sink and a plug-and-play callback for the expert to call. Inserting, removing
 * or reordering a virtual function shifts the later slots, and a side built against the old order
 * then calls the wrong function.
 */
#pragma once
// Interfaces of the system-configuration framework as the expert serves and
// uses them: the slot order of every interface is the order of its virtual
// functions (no virtual destructors, so slot 0 is QueryInterface).
//
// Strings crossing these interfaces are length-prefixed wide strings
// (kel::vbx::WideBufferAlloc); a string handed out belongs to the receiver.
#include <cstdint>

#include "foundation/comruntime/kelComTypes.h"

// ---- Results ---------------------------------------------------------------
inline constexpr HRESULT S_FALSE = 1;
// The hexadecimal values exceed the range of a signed 32-bit HRESULT, hence the unsigned literals
// and the casts. The top bit marks a failure and makes the result negative: 0x80004001 becomes
// -2147467263. A test for less than zero therefore catches these codes but lets S_FALSE, which is
// 1, through as a success.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The property exists with another value kind, or cannot be read as the needed one.
inline constexpr HRESULT WZSYS_E_PROPERTY_KIND = static_cast<HRESULT>(0x80040370u);
// The property is not in the bag.
inline constexpr HRESULT WZSYS_E_PROPERTY_ABSENT = static_cast<HRESULT>(0x80040371u);
// No item or device of that name or serial number.
inline constexpr HRESULT WZSYS_E_NO_SUCH_ITEM = static_cast<HRESULT>(0x80040375u);
// The new alias or port name is refused.
inline constexpr HRESULT WZSYS_E_NAME_REFUSED = static_cast<HRESULT>(0x8004037Au);
// The new name is already used by another item.
inline constexpr HRESULT WZSYS_E_NAME_IN_USE = static_cast<HRESULT>(0x8004037Bu);
// Firmware operation not allowed in the current firmware state.
inline constexpr HRESULT WZSYS_E_FIRMWARE_STATE = static_cast<HRESULT>(0x80040385u);

// ---- Property values -------------------------------------------------------
enum PropertyValueKind : int32_t {
    // GetTagType passes these numbers as a plain int32_t, so both sides must agree on them. A new
    // kind needs an unused number; renumbering an existing one breaks callers built earlier.
    kPropertyBool = 1,
    kPropertyInt = 2,
    kPropertyUInt = 3,
    kPropertyDouble = 4,
    kPropertyGuid = 5,
    kPropertyString = 6,
    kPropertyTimestamp = 7,
};

// Fraction of a second in units of 2^-64 s, then whole seconds since
// 1904-01-01 00:00:00 UTC.
struct wzSysAttrTimestampUTC {
    // The fraction is unsigned and counts forward even when seconds is negative: seconds -1 with
    // fraction 2^63, half a second, is 1903-12-31 23:59:59.5 UTC.
    uint64_t fraction;
    // 1970-01-01 00:00:00 UTC is 2082844800 on this scale, which is the amount to add to a Unix
    // time.
    int64_t seconds;
};
// GetTimestamp and SetTimestamp pass this structure by pointer, so its size and member order
// belong to the contract. The check catches an added member or padding, but not two members
// exchanged.
static_assert(sizeof(wzSysAttrTimestampUTC) == 16);

// Change kinds passed to the notification callback.
inline constexpr int32_t kWzSysItemsAdded = 1;
inline constexpr int32_t kWzSysItemsRemoved = 2;
inline constexpr int32_t kWzSysItemsUpdated = 3;

// ---- IUnknown --------------------------------------------------------------
struct IUnknown {
    // By COM rules a successful call returns a pointer with its own reference, which the caller
    // must release. The address can differ from the one the call was made on, as CwzSysVorn
    // inherits several separate interfaces.
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;  // 0
    virtual uint32_t AddRef() = 0;                                   // 1
    // Lifetime is managed by Release alone. With no virtual destructor in the interfaces, deleting
    // an object through an interface pointer would be undefined behaviour.
    virtual uint32_t Release() = 0;                                  // 2
};

// ---- Enumerators -----------------------------------------------------------
// {FB09815D-7F02-459F-87B8-78227BE84126}
inline constexpr IID IID_IwzSysEnumStringList = {
    0xFB09815D, 0x7F02, 0x459F, {0x87, 0xB8, 0x78, 0x22, 0x7B, 0xE8, 0x41, 0x26}};
// The list is read through a cursor that Next and Skip move and Reset returns to the start. The
// number delivered comes back in fetched and can be below count near the end, so only that many
// entries are to be used and freed.
struct IwzSysEnumStringList : IUnknown {
    // Each delivered string is new and belongs to the caller.
    virtual HRESULT Next(uint32_t count, wchar_t** items, uint32_t* fetched) = 0;  // 3
    virtual HRESULT Skip(uint32_t count) = 0;                                       // 4
    virtual HRESULT Reset() = 0;                                                    // 5
    virtual HRESULT Clone(IwzSysEnumStringList** out) = 0;                          // 6
};

// {B21429CD-0DDD-48FA-9DDD-33A1CFA79CDE}
inline constexpr IID IID_IwzSysEnumPropertyTag = {
    0xB21429CD, 0x0DDD, 0x48FA, {0x9D, 0xDD, 0x33, 0xA1, 0xCF, 0xA7, 0x9C, 0xDE}};
// Tags are plain numbers, so unlike the strings of the other enumerator they need no freeing one
// by one.
struct IwzSysEnumPropertyTag : IUnknown {
    virtual HRESULT Next(uint32_t count, uint32_t* tags, uint32_t* fetched) = 0;  // 3
    virtual HRESULT Skip(uint32_t count) = 0;                                      // 4
    virtual HRESULT Reset() = 0;                                                   // 5
    virtual HRESULT Clone(IwzSysEnumPropertyTag** out) = 0;                        // 6
};

// ---- Property bags ---------------------------------------------------------
// {9F3973B1-2DAD-4ED7-98E5-DF0BDA39414C}
inline constexpr IID IID_IwzSysPropertyBag = {
    0x9F3973B1, 0x2DAD, 0x4ED7, {0x98, 0xE5, 0xDF, 0x0B, 0xDA, 0x39, 0x41, 0x4C}};
// {B122AAB9-2F03-4E75-A0D1-A0F7C7DF2838}
inline constexpr IID IID_IwzSysPropertyBag2 = {
    0xB122AAB9, 0x2F03, 0x4E75, {0xA0, 0xD1, 0xA0, 0xF7, 0xC7, 0xDF, 0x28, 0x38}};
// {E275E061-297B-4463-A5F1-5D2D9D8F3898}
inline constexpr IID IID_IwzSysPropertyBag3 = {
    0xE275E061, 0x297B, 0x4463, {0xA5, 0xF1, 0x5D, 0x2D, 0x9D, 0x8F, 0x38, 0x98}};
// {3E2F201D-CABE-466F-93AE-502244C18DDE}
inline constexpr IID IID_IwzSysPropertyBag4 = {
    0x3E2F201D, 0xCABE, 0x466F, {0x93, 0xAE, 0x50, 0x22, 0x44, 0xC1, 0x8D, 0xDE}};

// Declared ahead because Clone in IwzSysPropertyBag2 already hands out the latest bag interface,
// which is defined further down.
struct IwzSysPropertyBag4;

// A bag holds typed values under 32-bit tags, and the result codes separate a missing tag
// (WZSYS_E_PROPERTY_ABSENT) from one stored with another kind (WZSYS_E_PROPERTY_KIND). Each typed
// setter in slots 8 to 13 has its getter seven slots later, as SetBool in 8 and GetBool in 15.
struct IwzSysPropertyBag : IUnknown {
    virtual HRESULT GetAllTags(IwzSysEnumPropertyTag** out) = 0;            // 3
    virtual HRESULT HasTag(uint32_t tag) = 0;                                // 4
    virtual HRESULT GetTagType(uint32_t tag, int32_t* kind) = 0;            // 5
    virtual HRESULT RemoveTag(uint32_t tag) = 0;                             // 6
    virtual HRESULT RemoveAll() = 0;                                         // 7
    // Booleans travel as int32_t, which fixes their width on both sides of the interface.
    virtual HRESULT SetBool(uint32_t tag, int32_t value) = 0;               // 8
    virtual HRESULT SetInt(uint32_t tag, int32_t value) = 0;                // 9
    virtual HRESULT SetUInt(uint32_t tag, uint32_t value) = 0;              // 10
    virtual HRESULT SetDouble(uint32_t tag, double value) = 0;              // 11
    // The GUID goes by value here but by pointer in GetGuid. Changing this to a reference would
    // alter the calling convention without moving a slot, so the slot numbers would not reveal the
    // mismatch.
    virtual HRESULT SetGuid(uint32_t tag, GUID value) = 0;                  // 12
    virtual HRESULT SetString(uint32_t tag, const wchar_t* value) = 0;      // 13
    // Holds its place in the table: without it GetBool would move from slot 15 to 14, and the
    // getters after it would move too.
    virtual HRESULT Reserved14() = 0;                                        // 14
    virtual HRESULT GetBool(uint32_t tag, int32_t* value) = 0;              // 15
    virtual HRESULT GetInt(uint32_t tag, int32_t* value) = 0;               // 16
    virtual HRESULT GetUInt(uint32_t tag, uint32_t* value) = 0;             // 17
    virtual HRESULT GetDouble(uint32_t tag, double* value) = 0;             // 18
    virtual HRESULT GetGuid(uint32_t tag, GUID* value) = 0;                 // 19
    virtual HRESULT GetString(uint32_t tag, wchar_t** value) = 0;           // 20
    // No parameter carries the fraction of a second. A caller that needs it uses GetTimestamp of
    // IwzSysPropertyBag3.
    virtual HRESULT GetTimestampFields(uint32_t tag, int32_t* year, int32_t* month, int32_t* day,
                                       int32_t* hour, int32_t* minute, int32_t* second) = 0;  // 21
};

// Each later bag interface derives from the one before and appends its slots, so a pointer to a
// newer bag also serves code that knows only an older one. An addition therefore goes into a
// further derived interface, not into an existing one.
struct IwzSysPropertyBag2 : IwzSysPropertyBag {
    virtual HRESULT Clone(IwzSysPropertyBag4** out) = 0;                     // 22
    virtual HRESULT ClearChangedTags() = 0;                                  // 23
    virtual HRESULT GetChangedTags(IwzSysEnumPropertyTag** out) = 0;        // 24
};

struct IwzSysPropertyBag3 : IwzSysPropertyBag2 {
    virtual HRESULT GetTimestamp(uint32_t tag, wzSysAttrTimestampUTC* value) = 0;        // 25
    virtual HRESULT SetTimestamp(uint32_t tag, const wzSysAttrTimestampUTC* value) = 0;  // 26
};

struct IwzSysPropertyBag4 : IwzSysPropertyBag3 {
    virtual HRESULT Lock() = 0;                                              // 27
    virtual HRESULT Unlock() = 0;                                            // 28
    // Works on the change mark of one tag, whereas ClearChangedTags in slot 23 takes no tag.
    virtual HRESULT ClearTagChanged(uint32_t tag, int32_t* othersChanged) = 0;  // 29
    virtual HRESULT MarkTagChanged(uint32_t tag) = 0;                        // 30
};

// ---- Framework call-backs --------------------------------------------------
// Receives the items of a search, one bag per call of slot 5.
struct IwzSysSearchSink : IUnknown {
    virtual HRESULT Reserved3() = 0;                                         // 3
    virtual HRESULT Reserved4() = 0;                                         // 4
    // The bag is an input parameter, so by COM rules a sink that keeps it after returning must
    // take its own reference with AddRef.
    virtual HRESULT ReportItem(IwzSysPropertyBag4* bag) = 0;                 // 5
};

// Receives hot-plug notifications: the cookie given at registration, the
// change kind and the names of the items concerned.
struct IwzSysPlugPlayCallback : IUnknown {
    // As with a reported bag, a callback that wants to read the names after returning must hold
    // its own reference to the list.
    virtual HRESULT Notify(void* cookie, int32_t kind, IwzSysEnumStringList* names) = 0;  // 3
};

// ---- The expert ------------------------------------------------------------
// {9C257614-172D-4D5D-81BB-3D4F72BD30A4}
inline constexpr IID IID_IwzSysExpert2 = {
    0x9C257614, 0x172D, 0x4D5D, {0x81, 0xBB, 0x3D, 0x4F, 0x72, 0xBD, 0x30, 0xA4}};
// {B259235B-6978-4402-8910-E19E1295F326}
inline constexpr IID IID_IwzSysExpert = {
    0xB259235B, 0x6978, 0x4402, {0x89, 0x10, 0xE1, 0x9E, 0x12, 0x95, 0xF3, 0x26}};
// {CF3357AD-3023-4121-A60E-2FF9B3A87BEE}
inline constexpr IID IID_IwzSysExpertInfo = {
    0xCF3357AD, 0x3023, 0x4121, {0xA6, 0x0E, 0x2F, 0xF9, 0xB3, 0xA8, 0x7B, 0xEE}};
// {C20E7758-0346-431A-A411-BF7C1E736A60}
inline constexpr IID IID_IwzSysExpertPlugPlay = {
    0xC20E7758, 0x0346, 0x431A, {0xA4, 0x11, 0xBF, 0x7C, 0x1E, 0x73, 0x6A, 0x60}};
// {8862BB0E-7B94-4E93-82EE-B6CF158A6518}
inline constexpr IID IID_IwzSysExpertDiagnostic = {
    0x8862BB0E, 0x7B94, 0x4E93, {0x82, 0xEE, 0xB6, 0xCF, 0x15, 0x8A, 0x65, 0x18}};
// {56493845-09CC-471C-BA01-DA8152FB957C}
inline constexpr IID IID_IwzSysExpertFirmware = {
    0x56493845, 0x09CC, 0x471C, {0xBA, 0x01, 0xDA, 0x81, 0x52, 0xFB, 0x95, 0x7C}};

// The three expert interfaces form one inheritance chain and share one table: slots 3 to 6 here, 7
// to 13 in IwzSysExpert and 14 to 16 in IwzSysExpert2. A new function here would push back the
// slots of both derived interfaces.
struct IwzSysExpertInfo : IUnknown {
    virtual HRESULT GetExpertClassId(GUID* out) = 0;          // 3
    virtual HRESULT GetExpertName(wchar_t** out) = 0;         // 4
    virtual HRESULT GetExpertVersion(wchar_t** out) = 0;      // 5
    virtual HRESULT GetExpertShortName(wchar_t** out) = 0;    // 6
};

struct IwzSysExpert : IwzSysExpertInfo {
    virtual HRESULT Initialize() = 0;                                                      // 7
    virtual HRESULT Finalize() = 0;                                                        // 8
    virtual HRESULT SearchForItemsAndProperties(IwzSysSearchSink* sink) = 0;              // 9
    virtual HRESULT SearchForItemNames(IwzSysEnumStringList** out) = 0;                   // 10
    virtual HRESULT GetPropertiesOfItem(const wchar_t* item, IwzSysPropertyBag4** out) = 0;  // 11
    virtual HRESULT PopulateOrRefreshProperties(const wchar_t* item, uint32_t count,
                                                const uint32_t* tags, void* ignored,
                                                IwzSysPropertyBag4** out) = 0;            // 12
    virtual HRESULT Reserved13() = 0;                                                      // 13
};

struct IwzSysExpert2 : IwzSysExpert {
    // Bit 0 of flags: rename even when another item has the name.
    virtual HRESULT RenameAlias(const wchar_t* item, const wchar_t* newName, uint32_t flags,
                                int32_t* conflict, wchar_t** conflictingItem) = 0;        // 14
    virtual HRESULT ValidatePropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag,
                                            IwzSysEnumPropertyTag** rejected) = 0;        // 15
    virtual HRESULT PersistPropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag,
                                           void* context) = 0;                            // 16
};

// This interface starts again from IUnknown, as do the diagnostic and firmware ones, so slot 3
// means something different in each. A client must get the pointer from QueryInterface;
// reinterpreting an IwzSysExpert2 pointer would call GetExpertClassId instead.
struct IwzSysExpertPlugPlay : IUnknown {
    // A null callback stops the notifications.
    virtual HRESULT RegisterNotificationCallback(IwzSysPlugPlayCallback* callback) = 0;  // 3
};

struct IwzSysExpertDiagnostic : IUnknown {
    virtual HRESULT PerformDeviceReset(const wchar_t* item, uint32_t options) = 0;       // 3
    virtual HRESULT DiagnosticSelfTest(const wchar_t* item, uint32_t options,
                                       wchar_t** message) = 0;                           // 4
    virtual HRESULT Reserved5() = 0;                                                      // 5
};

// The order of calls matters: cFirmwareUpgradeThread accepts an update only after a change has
// begun and otherwise raises WZSYS_E_FIRMWARE_STATE. Its version update returns once the thread
// has started, so success there does not mean the update is finished; later failures show up only
// in the polled state.
struct IwzSysExpertFirmware : IUnknown {
    virtual HRESULT BeginFirmwareChange(const wchar_t* item, void* ignored1, void* ignored2,
                                        wchar_t** out) = 0;                               // 3
    virtual HRESULT UpdateFirmwareImageAsync(const wchar_t* item, const wchar_t* name) = 0;    // 4
    virtual HRESULT UpdateFirmwareVersionAsync(const wchar_t* item, const wchar_t* name) = 0;  // 5
    virtual HRESULT Reserved6() = 0;                                                      // 6
    virtual HRESULT CheckFirmwareStatus(const wchar_t* item, int32_t* state,
                                        int32_t* second) = 0;                             // 7
};

// The plug-in's only export.
typedef HRESULT (*tCreateVornSysApiExpert)(void** out);
// Must match the name of the extern "C" function in ExpertEntry.cpp, and the function type above
// must match its signature. A lookup by name at run time gives the compiler no chance to check
// either.
inline constexpr const char kCreateVornSysApiExpertName[] = "createVornSysApiExpert";
