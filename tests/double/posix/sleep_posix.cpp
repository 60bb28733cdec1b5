/*
 * Waits by nanosleep, resumed after signals.
 */
#include "sleep.h"

#include <errno.h>
#include <time.h>

void double_sleep_ms(unsigned ms)
{
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted call leaves the unslept time in left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
