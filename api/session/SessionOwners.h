#pragma once
// Which process a session reference belongs to. A child of a fork holds
// copies of its parent's sessions: its calls on them would act on the
// parent's ports (a clear would release them, a stop stop them), so the
// sessions open at a fork are the parent's and the child's calls on them
// are refused. Sessions the child creates afterwards are its own.
#include <cstdint>

namespace nVORNAPI120 {

// A session this process created, noted before its reference is handed
// out.
void NoteSessionCreated(uint32_t reference) noexcept;
// A session this process closed.
void NoteSessionClosed(uint32_t reference) noexcept;
// Whether `reference` may name a session of an ancestor: in a process
// forked from another, any reference it did not create itself (also one
// that another thread of the parent was creating at the fork). One relaxed
// load in a process that was not forked.
bool IsInheritedSession(uint32_t reference) noexcept;

}  // namespace nVORNAPI120
