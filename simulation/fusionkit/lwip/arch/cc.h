#ifndef FUSIONKIT_ARCH_CC_H
#define FUSIONKIT_ARCH_CC_H
/* Platform definitions of lwIP for the TCP/IP kit stand-in (Linux). */

#include <stdlib.h>
#include <sys/time.h>
#include <sys/types.h>

#define LWIP_UNIX_LINUX
#if defined __LP64__
#define IPV6_FRAG_COPYHEADER 1
#endif

#define LWIP_TIMEVAL_PRIVATE 0
#define LWIP_ERRNO_INCLUDE <errno.h>
#define LWIP_ERRNO_STDINCLUDE 1
#define LWIP_DONT_PROVIDE_BYTEORDER_FUNCTIONS

typedef unsigned int sys_prot_t;

/* lwIP's diagnostics go to the kit's diagnostic sink with their file and
 * line; x is a parenthesised printf argument list. */
void FusionDiagnosticPrint(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FusionRandom(void);
#define FUSIONKIT_UNPAREN(...) __VA_ARGS__
#define LWIP_PLATFORM_DIAG(x) \
  do { FusionDiagnosticPrint(__FILE__, __LINE__, FUSIONKIT_UNPAREN x); } while (0)
#define LWIP_PLATFORM_ASSERT(x) \
  do { FusionDiagnosticPrint(__FILE__, __LINE__, "Assertion \"%s\" failed\n", x); abort(); } while (0)

#endif /* FUSIONKIT_ARCH_CC_H */
