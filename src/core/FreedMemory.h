#pragma once

// Memory the program freed but the allocator still holds.
namespace FreedMemory {

// Hands the heap's free pages back to the system, on a thread of its own: the allocator keeps
// what a burst of work freed (a session's pictures, in the arenas of whichever threads drew
// them) for as long as the process runs unless asked. Returns at once.
void giveBack();

} // namespace FreedMemory
