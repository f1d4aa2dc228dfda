#include "threads/release_elsewhere.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace glimm {

void GiveBackFreedMemory()
{
#if defined(__GLIBC__)
    // glibc keeps what it frees below its top for the process; another allocator returns
    // large blocks by itself.
    ::malloc_trim(0);
#endif
}

} // namespace glimm
