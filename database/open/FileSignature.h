#pragma once
// Signatures of source files: modification time and size (and, for an
// AUTOSAR database, of every ".arxml" file of its folder), the text form of
// dbaGetFileSignature64 and the CRC-32 of a file.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Nanoseconds since the epoch and bytes.
struct SourceSignature {
    int64_t time = 0;
    uint64_t size = 0;
};

// Full paths of the regular files of `folder` (empty: ".") whose names end
// with "." + `extension` (any name when `extension` is empty), in listing
// order, each inode once.
void listFilesWithExtension(const std::string& folder, const std::string& extension,
                            bool caseSensitive, std::vector<std::string>& files);

// 0 and the signature, or 0xBFF63081 with (0, 0). An ".arxml" path gives the
// newest time and the summed size of the ".arxml" files of its folder.
int32_t getFileSignatureOfSource(const std::string& path, SourceSignature& signature);

// Reflected CRC-32 (IEEE 802.3) of a whole file; 0xBFF63081 when it cannot
// be read.
int32_t crc32OfFile(const char* path, uint32_t& crc);
uint32_t crc32Update(uint32_t crc, const unsigned char* data, std::size_t length);

// The work of dbaGetFileSignature64: writes the signature text into `buffer`.
void getSignatureText(bool isDatabaseFile, uint64_t baudRate, const char* path, char* buffer,
                      uint32_t bufferLength, cEnsStatus& status);

}  // namespace kelvorndb
