// Derives one client key, as the library does at a sign-on, and prints how long that took
// in wall-clock and in CPU seconds: the unit that the bench measures the wait after the
// last Enter in.
//   bench-derive ITERATIONS
#include "secure/secret.h"
#include "server/credential.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

double seconds(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    long iterations = argc == 2 ? strtol(argv[1], nullptr, 10) : 0;
    if (iterations < static_cast<long>(MIN_ITERATIONS) || iterations > static_cast<long>(MAX_ITERATIONS)) {
        fprintf(stderr, "usage: bench-derive ITERATIONS (%u to %u)\n",
                static_cast<unsigned>(MIN_ITERATIONS), static_cast<unsigned>(MAX_ITERATIONS));
        return 2;
    }
    uint8_t salt[SALT_SIZE] = {};
    uint8_t key[KEY_SIZE];
    double wall = seconds(CLOCK_MONOTONIC);
    double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
    ReturnCode rc = derive_client_key("bench-password", salt, static_cast<uint32_t>(iterations), key);
    cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    wall = seconds(CLOCK_MONOTONIC) - wall;
    secure_wipe(key, sizeof key);
    if (rc != RC_OK)
        return 1;
    printf("%.6f %.6f\n", wall, cpu);
    return 0;
}
