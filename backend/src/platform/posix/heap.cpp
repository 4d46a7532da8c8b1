/*
 * Asks glibc to return free heap memory to the system; without glibc it does nothing.
 */
#include "platform/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace moriv::platform {

void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace moriv::platform
