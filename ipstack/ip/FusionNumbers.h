#pragma once
// Translation between the public socket-API numbering and the kit's, and
// the kit failure rule of the socket operations.
#include <cstdint>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8::FusionNumbers {

// A value outside a table gives -1 (0xFFFF for a family read back).
int FamilyToKit(int family);
int FamilyFromKit(int family);
int SocketTypeToKit(int type);
int SocketTypeFromKit(int type);
int ProtocolToKit(int protocol);
int ProtocolFromKit(int protocol);
int ShutdownToKit(int how);
int FlagsToKit(int flags);
int LevelToKit(int level);
int OptionToKit(int level, int option);  // `level` in the public numbering

// The family field of an address handed to the kit (length above 2, or
// negative) in kit numbering; `copy` holds the translated address. A length
// beyond the copy is cut to it.
const void* AddressToKit(const void* address, int& length, uint8_t (&copy)[128]);
// Rewrites the 16-bit family of an address the kit filled (when given).
void AddressFromKit(void* address);

// The kit failure rule: the thread's last kit error (none: nothing) as its
// negative status code with "internal_error" {"code","string","api",
// "file","line"}, when the status takes the code.
void KitFailure(kelerr::Status& status, const kelerr::SourceLocation& location);

}  // namespace nKELVRNIPSTACK_23_8::FusionNumbers

// The location of a failed kit call ("qvError").
#define KIT_CALL_LOCATION()                                                                   \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, \
                              "qvError"})
