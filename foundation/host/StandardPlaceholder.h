#pragma once
// Placeholders on a host's closed standard descriptors, shared by every copy
// of this code in the process (each library carries its own): a placeholder
// is a sealed memory file whose page says what it is, a mark no file of the
// host's has by accident, and counts its holders, in whatever library they
// live; the last to let go closes it. Needs neither /proc nor a descriptor
// above 2.
namespace standard_placeholder {

constexpr int kStandardCount = 3;

// A placeholder's page, as one holder maps it.
struct tPage;

// Holds each of 0, 1 and 2 that is free or a placeholder: a free one gets a
// new placeholder, a placeholder one more holder. `held[standard]` gets the
// holder's mapping of the placeholder held there, null where the descriptor
// is the host's own or none could be held. Called with signals blocked: a
// handler's call then never meets a placeholder its own thread left half
// made or half closed.
void HoldAll(tPage* (&held)[kStandardCount]) noexcept;

// Lets go of what HoldAll held; a placeholder without holders is closed.
void ReleaseAll(tPage* (&held)[kStandardCount]) noexcept;

// In a forked child, which shares its parent's placeholders: closes those
// made by another process, and drops `held` mappings of them without
// counting (a child's guard holds afresh with HoldAll).
void CloseInherited() noexcept;
void DropInherited(tPage* (&held)[kStandardCount]) noexcept;

}  // namespace standard_placeholder
