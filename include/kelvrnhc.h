/*
 * Hardware-configuration store (libkelvrnhc.so.2): configuration sessions,
 * port renumbering and device aliases, and the product path helpers.
 *
 * The qvhc functions hand their status back as two 32-bit words, the code
 * and the info word, each stored only when its pointer is not null.
 */
#ifndef KELVRNHC_H
#define KELVRNHC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELVRNHC_API __attribute__((visibility("default")))

/* A new configuration session; null on failure. */
KELVRNHC_API void* qvhcCreateSession(int32_t* code, int32_t* info);
/* Closes and forgets a session; an unknown handle is ignored. */
KELVRNHC_API void qvhcDestroySession(void* session);
/* Gives the port (serial number, 1-based port index) a new logical number
   1..200; a port of the same protocol holding it takes the old number. */
KELVRNHC_API void qvhcReassignMapping(void* session, uint32_t serialNumber, uint32_t portIndex,
                                      uint32_t newPortNumber, int32_t* code, int32_t* info);
/* Copies the device's alias with its NUL; returns its length + 1 (0 on
   failure). A null buffer only asks for the length. */
KELVRNHC_API uint64_t qvhcDeviceGetAlias(void* session, uint32_t serialNumber, uint32_t portCount,
                                         uint64_t bufferSize, char* buffer, int32_t* code, int32_t* info);
/* Sets the device's alias: the text up to its NUL or its first bufferSize
   bytes; letters, digits and ',' only. */
KELVRNHC_API void qvhcDeviceSetAlias(void* session, uint32_t serialNumber, uint32_t portCount,
                                     uint64_t bufferSize, const char* alias, int32_t* code, int32_t* info);

/* Writes the path of a product folder (type 1-3, kind of the type) into the
   buffer, creating the folder (except for type 1 kind 3, the database
   cache). Returns 0 or a status code. */
KELVRNHC_API int32_t VornGetPath(uint32_t type, int32_t kind, char* buffer, uint32_t bufferSize);
/* Appends a component to the path in the buffer, with one '/' between. */
KELVRNHC_API int32_t VornAppendPath(char* path, uint32_t bufferSize, const char* component);

#ifdef __cplusplus
}
#endif

#endif /* KELVRNHC_H */
