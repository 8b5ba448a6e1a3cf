#pragma once
// Placeholders on a host's closed standard descriptors, shared by every copy
// of this code in the process (each library carries its own): a placeholder
// is known by what it is, a sealed memory file of a fixed name, and its
// holders by their shared locks on it, in whatever library they live; the
// last to let go closes it.
namespace standard_placeholder {

constexpr int kStandardCount = 3;

// Holds each of 0, 1 and 2 that is free or a placeholder: a free one gets a
// new placeholder, a placeholder one more holder. `held[standard]` gets a
// private reference (a descriptor above 2) to the placeholder held there,
// -1 where the descriptor is the host's own or none could be held.
void HoldAll(int (&held)[kStandardCount]) noexcept;

// Lets go of what HoldAll held; a placeholder without holders is closed.
void ReleaseAll(int (&held)[kStandardCount]) noexcept;

// In a forked child, which shares its parent's placeholders: closes those
// made by another process, and `held` references to them (a child's guard
// holds afresh with HoldAll).
void CloseInherited() noexcept;
void DropInherited(int (&held)[kStandardCount]) noexcept;

}  // namespace standard_placeholder
