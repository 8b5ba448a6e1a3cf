#pragma once
// Services the TCP/IP kit leaves to the code that embeds it: its diagnostic
// sink, its random source and the growing text of the socket-table dump.
#include <cstdint>

extern "C" {

// One kit diagnostic: a "[component|file|line] [pid] " prefix when the
// thread's last diagnostic ended a line, then the message (cut at 511
// characters). The message ends a line when `format` ends in a line feed.
void FusionDiagnosticPrint(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The kit's OS_RAND: uniformly distributed in [0, 2147483647].
int32_t FusionRandom(void);

// Formats one piece (at most 254 characters) and appends it to `*text`,
// which is null for an empty text and is released with free(). Without
// memory the text stays as it was and false is returned.
bool FusionNetstatAppend(char** text, const char* format, ...) __attribute__((format(printf, 2, 3)));
}
