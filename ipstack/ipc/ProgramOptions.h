#pragma once
// The command line the stack process and the daemon share: -d/--daemon and
// -h/--help before the program's own arguments, and the background start
// that runs the program again without them. A background start detaches
// only once the program serves: until then it runs in the starting folder
// with the starter's standard streams, and the starter waits; it exits 0
// when the program serves, else 1 after the program has printed its error.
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

// Starts the running image again with `arguments` in a new session and
// waits until it serves (DetachWhenServing) or ends; the exit status for the
// starter: 0 once it serves, else 1.
int StartInBackground(std::vector<char*>& arguments);

// In the program started by StartInBackground: takes over the starter's
// wait (before anything else of the program runs). Nothing in a program
// started otherwise.
void TakeBackgroundStart();
// Once the program serves: changes to "/", puts /dev/null on the standard
// streams and lets the starter go. Nothing in a program not started in
// the background; only the first call acts.
void DetachWhenServing() noexcept;

// Writes one byte to a self-pipe, again after EINTR.
void WriteToSelfPipe(int writeEnd, char byte);

}  // namespace nKELVRNIPSTACK_23_8
