#pragma once
// Small C-style reader of INI settings files: loads a whole file into memory as
// sections of key/value pairs and answers lookups by section and key.
#include <cstdint>

struct IniFile;

// Parse options (IniFile_SetOptions); the default is IniFile_StripDoubleQuotes.
enum : unsigned {
    IniFile_KeepEmptyValues = 1u,    // "key=" is stored with an empty value
    IniFile_StripDoubleQuotes = 2u,  // "value" loses its surrounding double quotes
    IniFile_StripSingleQuotes = 4u,  // 'value' loses its quotes (when 2 did not apply)
    IniFile_ColonAndOrphanKeys = 8u, // ':' also separates; keys before any header go to "(null)"
};

// Result codes.
enum : int {
    IniFile_ErrByteOrderMark = -3,   // UTF-16 or UTF-32 byte-order mark
    IniFile_ErrNoMemory = -12,
    IniFile_ErrNotFound = -22,       // no path, or no such file
    IniFile_ErrOpen = -5001,         // exists but cannot be opened
    IniFile_ErrRead = -5002,
    IniFile_ErrNotUnsigned = -5022,
};

// An empty reader; null for a reserved value other than 0 or when memory runs out.
IniFile* IniFile_New(int reserved);
// Frees the reader; null is allowed.
void IniFile_Free(IniFile* ini);

// Loads a file, replacing what the reader held; 0 or a negative code.
int IniFile_Load(IniFile* ini, const char* path);

// 1 and *value set when found (the value stays owned by the reader), else 0 and null.
int IniFile_GetValue(IniFile* ini, const char* section, const char* key, const char** value);
// 1 when the key exists, else 0.
int IniFile_HasKey(IniFile* ini, const char* section, const char* key);
// 1 and *value set for a valid unsigned 32-bit number, 0 when missing or blank,
// IniFile_ErrNotUnsigned otherwise.
int IniFile_GetUnsigned(IniFile* ini, const char* section, const char* key, uint32_t* value);

// Settings of the reader (take effect for the next load or lookup).
void IniFile_SetOptions(IniFile* ini, unsigned options);
void IniFile_SetMerge(IniFile* ini, bool merge);             // default on
void IniFile_SetCaseSensitive(IniFile* ini, bool sensitive); // default off

// Line of the key found by the last successful lookup, -1 before any.
int IniFile_GetLastKeyLine(const IniFile* ini);
// Line of the first invalid line of the last load, -1 when none.
int IniFile_GetFirstInvalidLine(const IniFile* ini);

// Compares two texts without regard to case, ignoring white space around them;
// 0 when equal, else negative or positive like strcmp. Null sorts first.
int IniFile_CompareNoCase(const char* a, const char* b);
