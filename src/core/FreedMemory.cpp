#include "core/FreedMemory.h"

#include <malloc.h>
#include <thread>

namespace FreedMemory {

void giveBack() {
    // Trimming walks every arena and takes each one's lock in turn: not on the main thread.
    std::thread([] { ::malloc_trim(0); }).detach();
}

} // namespace FreedMemory
