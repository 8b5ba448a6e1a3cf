#pragma once
// Exceptions of the settings-file reader and writer; both carry the product
// code kelvornErrAliasFileOpen (0xBFF63104) as a User error.
#include "foundation/ensStatus/cEnsStatus.h"

// Where the settings-file reader and writer record its failures.
inline constexpr uint32_t kSettingsFileComponent = 10;
inline constexpr uint32_t kSettingsFileFileId = 9;

class cFileOpenException : public nZOVURA000::cExceptionBase {
public:
    explicit cFileOpenException(uint32_t line);
    ~cFileOpenException() override;
};

class cFileReadException : public nZOVURA000::cExceptionBase {
public:
    explicit cFileReadException(uint32_t line);
    ~cFileReadException() override;
};
