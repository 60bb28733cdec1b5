// The locked and wiped stack below the caller, the same on every platform over the
// platform's page lock.
#include "secure/hardening.h"
#include "secure/secret.h"

// The area is written first, so that its pages exist; once locked, they stay locked after
// this frame is gone, for as long as the stack keeps them, which is the whole run. Not
// inlined, so that the area lies below the caller's frame.
__attribute__((noinline)) void secure_lock_stack()
{
    unsigned char area[SECURE_LOCKED_STACK_SIZE];
    secure_wipe(area, sizeof area);
    secure_lock_memory(area, sizeof area);
}

__attribute__((noinline)) void secure_wipe_stack()
{
    unsigned char area[SECURE_LOCKED_STACK_SIZE];
    secure_wipe(area, sizeof area);
}
