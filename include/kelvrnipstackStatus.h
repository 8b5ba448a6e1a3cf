/*
 * Status codes of the IP-stack deliverables (the client library, the stack
 * process and the daemon), defined once. A status is a signed 32-bit value:
 * 0 success, negative error, positive warning.
 *
 * Each code is a macro whose text is the code's constant as the status
 * detail records it ("error_constant"): KELVRNIPSTACK_CONSTANT_TEXT(code)
 * gives that text.
 *
 * Usable from C and C++.
 */
#ifndef KELVRNIPSTACK_STATUS_H
#define KELVRNIPSTACK_STATUS_H

#include <stdint.h>

#define KELVRNIPSTACK_CONSTANT_TEXT_(code) #code
/* "((int32_t)0xFFFFCD38)" for kelvrnipstackErrInternal. */
#define KELVRNIPSTACK_CONSTANT_TEXT(code) KELVRNIPSTACK_CONSTANT_TEXT_(code)

#define kelvrnipstackErrInternal ((int32_t)0xFFFFCD38) /* -13000: internal error: an unexpected exception, a value that does not fit, a table used after library unload, invalid or conflicting options of the stack process */
#define kelvrnipstackErrUnknownProperty ((int32_t)0xFFFFCD37) /* -13001: unknown property */
#define kelvrnipstackErrBufferTooSmall ((int32_t)0xFFFFCD36) /* -13002: buffer smaller than the property value, or a property value of the wrong size */
#define kelvrnipstackErrNoSuchInterface ((int32_t)0xFFFFCD35) /* -13003: an interface or address text names no interface index, VLAN name or address of the stack */
#define kelvrnipstackErrMtuTooLarge ((int32_t)0xFFFFCD34) /* -13004: MTU larger than the port carries */
#define kelvrnipstackErrShuttingDown ((int32_t)0xFFFFCD33) /* -13005: the stack process is shutting down */
#define kelvrnipstackErrMixedStacks ((int32_t)0xFFFFCD32) /* -13006: the sockets of one selection belong to more than one stack */
#define kelvrnipstackErrInvalidArgument ((int32_t)0xFFFFCD31) /* -13007: a required argument is missing or invalid */
#define kelvrnipstackErrUnknownSocket ((int32_t)0xFFFFCD30) /* -13008: unknown socket id */
#define kelvrnipstackErrUnknownStack ((int32_t)0xFFFFCD2F) /* -13009: unknown stack handle or name, or the stack does not run */
#define kelvrnipstackErrDefaultStackInUse ((int32_t)0xFFFFCD2E) /* -13010: the default stack is still in use */
#define kelvrnipstackErrInfoVersion ((int32_t)0xFFFFCD2D) /* -13011: stack information version other than 1 */
#define kelvrnipstackErrTooLarge ((int32_t)0xFFFFCD2C) /* -13012: a request larger than the shared-memory block or the socket's receive buffer */
#define kelvrnipstackErrConfigNotJson ((int32_t)0xFFFFCD2B) /* -13013: configuration text is not valid JSON */
#define kelvrnipstackErrJsonLibrary ((int32_t)0xFFFFCD29) /* -13015: failure of the JSON library */
#define kelvrnipstackErrConfigWrongType ((int32_t)0xFFFFCD28) /* -13016: configuration member of the wrong JSON type */
#define kelvrnipstackErrConfigMissingMember ((int32_t)0xFFFFCD27) /* -13017: required configuration member missing; a MAC without VLANs */
#define kelvrnipstackErrConfigBadValue ((int32_t)0xFFFFCD26) /* -13018: configuration value not acceptable (pattern, duplicate, range) */
#define kelvrnipstackErrNameInUse ((int32_t)0xFFFFCD24) /* -13020: stack name already in use, or its stack process already runs */
#define kelvrnipstackErrNoData ((int32_t)0xFFFFCD23) /* -13021: high-level helper given no data or buffer, or length 0 */
#define kelvrnipstackErrTextBuffer ((int32_t)0xFFFFCD22) /* -13022: error-text buffer missing or smaller than 2 bytes */
#define kelvrnipstackWarnTextCut ((int32_t)0xFFFFCD21) /* -13023: error text cut to fit the buffer */
#define kelvrnipstackErrKitNoResources ((int32_t)0xFFFFCD20) /* -13024: the kit had no room for a network device or VLAN */
#define kelvrnipstackErrInvalidStackName ((int32_t)0xFFFFCD1F) /* -13025: invalid stack name */
#define kelvrnipstackErrAddressNotAdded ((int32_t)0xFFFFCD1E) /* -13026: the stack had no room to add an address to an interface */
#define kelvrnipstackErrConfigNameTooLong ((int32_t)0xFFFFCD1D) /* -13027: configuration name too long */
#define kelvrnipstackErrIpcBroken ((int32_t)0xFFFFCD1C) /* -13028: IPC connection to the stack process or daemon broken; shared-memory, interprocess or process-start failure */
#define kelvrnipstackErrRouteNotAdded ((int32_t)0xFFFFCD1B) /* -13029: the stack had no room to add a route */
#define kelvrnipstackErrInfoFormat ((int32_t)0xFFFFCD1A) /* -13030: all-stacks format other than 0 or 1 */
#define kelvrnipstackErrNoMemory ((int32_t)0xFFFFCA0C) /* -13812: out of memory */
#define kelvrnipstackErrNoBuffer ((int32_t)0xFFFFCA0A) /* -13814: no data or buffer (or length 0) for a shared-memory payload */
#define kelvrnipstackErrSocketInvalid ((int32_t)0xFFFFCA02) /* -13822: invalid argument of a socket operation (socket error 22) */
#define kelvrnipstackErrNotSupported ((int32_t)0xFFFFC9E9) /* -13847: operation not offered by the back end */
#define kelvrnipstackErrConnectionClosed ((int32_t)0xFFFFC9E1) /* -13855: connection closed before the requested data arrived */
#define kelvrnipstackErrTimeout ((int32_t)0xFFFFC9DC) /* -13860: time-out, or socket not ready */
#define kelvrnipstackErrAddressBuffer ((int32_t)0xFFFFC9CA) /* -13878: the caller's address text buffer is too small */

/* Socket errors: -(13800 + n) carries the socket error number n, from
 * kelvrnipstackErrSocketFirst (-13800) down to kelvrnipstackErrSocketLast
 * (-13999). */
#define kelvrnipstackErrSocketFirst ((int32_t)0xFFFFCA18) /* -13800: socket error 0 */
#define kelvrnipstackErrSocketLast ((int32_t)0xFFFFC951) /* -13999: socket error 199 */

/* Platform codes of the error translator, the runtime toggles and the
 * platform wrappers. */
#define kelvrnipstackErrPlatformNoMemory ((int32_t)0xFFFF34E0) /* -52000: no memory */
#define kelvrnipstackErrPlatformInternal ((int32_t)0xFFFF34DD) /* -52003: internal or script failure */
#define kelvrnipstackErrPlatformInvalidParameter ((int32_t)0xFFFF34DB) /* -52005: invalid parameter or library not loadable */
#define kelvrnipstackErrPlatformNotFound ((int32_t)0xFFFF34DA) /* -52006: not found */

#endif /* KELVRNIPSTACK_STATUS_H */
