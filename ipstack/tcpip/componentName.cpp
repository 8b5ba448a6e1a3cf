// The library's name in the debug-print line prefixes.
#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";
