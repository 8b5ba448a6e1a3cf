#pragma once
// Which process a session reference belongs to. A child of a fork holds
// copies of its parent's sessions: its calls on them would act on the
// parent's ports (a clear would release them, a stop stop them), so the
// sessions open at a fork are the parent's and the child's calls on them
// are refused. Sessions the child creates afterwards are its own.
#include <cstdint>

namespace nVORNAPI120 {

// A session this process created, noted before its reference is handed
// out (a fork in between would leave the child's copy unrefused); it is no
// longer taken for an inherited one.
void NoteSessionCreated(uint32_t reference) noexcept;
// A session this process closed.
void NoteSessionClosed(uint32_t reference) noexcept;
// Whether `reference` was open in an ancestor when this process was forked
// from it. One relaxed load in a process that holds no inherited session.
bool IsInheritedSession(uint32_t reference) noexcept;

}  // namespace nVORNAPI120
