#pragma once
// The C heap's free pages.

namespace moriv::platform {

// Hands the pages of the C heap's free blocks back to the system. The heap keeps the space of
// blocks once freed (the page's assets as served, a large listing) resident until then.
void release_free_heap();

}  // namespace moriv::platform
