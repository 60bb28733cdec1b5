// Test-only shim, preloaded with LD_PRELOAD: makes every heap request of exactly 1025
// bytes (the size of a return-code text buffer) fail, and passes all others on, so that a
// test can show what the program does when no memory is left for a text.
#include <stddef.h>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size)
{
    if (size == 1025)
        return nullptr;
    return __libc_malloc(size);
}
