#pragma once
// Codes of the platform layer (errors near -52000) and the mapping of
// operating-system error numbers to them.
#include <array>
#include <cstdint>

inline constexpr int32_t kelapalerr_memoryFull = -52000;
inline constexpr int32_t kelapalerr_notSupported = -52002;  // ENOTTY, ENOTSUP, non-ASCII text where not allowed
inline constexpr int32_t kelapalerr_softwareFaultAPALInternalUseOnly = -52003;
inline constexpr int32_t kelapalerr_invalidParameter = -52005;
inline constexpr int32_t kelapalerr_resourceNotFound = -52006;
inline constexpr int32_t kelapalerr_timedOut = -52007;
inline constexpr int32_t kelapalerr_osFault = -52008;
inline constexpr int32_t kelapalerr_resourceNotInitialized = -52010;
inline constexpr int32_t kelapalerr_inProgress = -52011;      // EALREADY, EINPROGRESS
inline constexpr int32_t kelapalerr_noSpace = -52012;         // ENOSPC, EOVERFLOW
inline constexpr int32_t kelapalerr_objectNameCollision = -52013;
inline constexpr int32_t kelapalerr_ownerDead = -52014;       // EOWNERDEAD
inline constexpr int32_t kelapalerr_deadlock = -52015;        // EDEADLK, ENOLCK
inline constexpr int32_t kelapalerr_threadRunning = -52016;   // thread controller already running
inline constexpr int32_t kelapalerr_bufferTooSmall = -52019;  // ENOBUFS
inline constexpr int32_t kelapalerr_objectRemoved = -52020;   // EIDRM
inline constexpr int32_t kelapalerr_connectionAborted = -52023;  // ECONNABORTED
inline constexpr int32_t kelapalerr_ioFault = -52024;         // EIO, EPIPE, EBADMSG
inline constexpr int32_t kelapalerr_interrupted = -52025;     // EINTR, ECONNRESET
inline constexpr int32_t kelapalerr_accessDenied = -52026;    // EPERM, EACCES, EROFS
inline constexpr int32_t kelapalerr_invalidSequence = -52027; // bad multibyte or UTF-8 sequence
inline constexpr int32_t kelapalerr_unsupportedFormat = -52029;
inline constexpr int32_t kelapalerr_busy = -52031;            // EBUSY

// Component name the foundation reports with.
inline constexpr const char kelapalComponentName[] = "vorn";

namespace nKELAPAL000 {

inline constexpr int kErrnoTableSize = 131;  // errno 0 to 130

// Platform code of every errno 0 to 130.
extern const std::array<int32_t, kErrnoTableSize> ErrnoToKelapalCode;

// Platform code of an errno: the table entry, or kelapalerr_osFault for
// a value outside the table.
int32_t MapErrnoToKelapalCode(int errnum);

}  // namespace nKELAPAL000
