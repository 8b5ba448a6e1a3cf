#pragma once
// The command line the stack process and the daemon share: -d/--daemon and
// -h/--help before the program's own arguments, and the background start
// that runs the program again without them.
#include <vector>

namespace nKELVRNIPSTACK_23_8 {

enum class tProgramOptions { run, background, help, invalid };

// getopt_long over "+dh" (parsing stops at the first non-option); -h ends
// parsing at once, an option not in the list gives invalid (after getopt's
// own message).
tProgramOptions ParseProgramOptions(int argc, char** argv);

// argv[0] and the arguments from the parser's index on, null-terminated. In
// background mode the "--" that ended the options stays in front of a
// remaining option, so the new image stops its own parsing there too.
std::vector<char*> RemainingArguments(int argc, char** argv, bool background);

// daemon(0, 0), then the running image again with `arguments`; returns only
// when either fails.
void RestartInBackground(std::vector<char*>& arguments);

// Writes one byte to a self-pipe, again after EINTR.
void WriteToSelfPipe(int writeEnd, char byte);

}  // namespace nKELVRNIPSTACK_23_8
