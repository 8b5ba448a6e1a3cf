/*
 * Builds the two settings-file exceptions; component, file id and status are the same, so only the
 * type and `line` tell them apart.
 */
#include "foundation/settings/cFileExceptions.h"

#include "kelvornStatus.h"

cFileOpenException::cFileOpenException(uint32_t line)
    : cExceptionBase(kSettingsFileComponent, kSettingsFileFileId, line, kelvornErrAliasFileOpen) {}

cFileOpenException::~cFileOpenException() = default;

cFileReadException::cFileReadException(uint32_t line)
    : cExceptionBase(kSettingsFileComponent, kSettingsFileFileId, line, kelvornErrAliasFileOpen) {}

cFileReadException::~cFileReadException() = default;
