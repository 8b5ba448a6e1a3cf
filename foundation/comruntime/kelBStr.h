#pragma once
// CkelBStr: owns one length-prefixed wide text (kel::vbx::WideBufferAlloc),
// or null.
#include "foundation/vbx/core/vbxString.h"

class CkelBStr {
public:
    CkelBStr() = default;
    CkelBStr(const CkelBStr& other);
    // attach takes the pointer over; otherwise the text is copied.
    CkelBStr(wchar_t* text, bool attach);
    explicit CkelBStr(const wchar_t* text);
    // Text in the locale's character set; null stays null.
    explicit CkelBStr(const char* localText);
    explicit CkelBStr(const kel::vbx::WideString& text);
    ~CkelBStr();

    CkelBStr& operator=(const CkelBStr& other);

    // A new buffer holding a copy of text; null gives null.
    static wchar_t* AllocCopy(const wchar_t* text);
    // A holder of UTF-8 text; null stays null.
    static CkelBStr FromUtf8(const char* utf8);

    // Frees the text; the holder becomes null.
    void Empty();
    void Free() { Empty(); }
    // Hands the text over to the caller; the holder becomes null.
    wchar_t* Detach();
    wchar_t* Get() const { return str_; }
    // The address of the held pointer, to pass as an out-parameter. The
    // holder must be null (a held text would leak otherwise).
    wchar_t** Address() { return &str_; }

private:
    static wchar_t* CopyBuffer(const wchar_t* buffer);

    wchar_t* str_ = nullptr;
};
