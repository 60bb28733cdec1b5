// Runs a program and writes to a file how long it ran and its peak resident memory. The
// bench runs every measured program through this small launcher rather than forking it
// from Python, because a forked child starts with its parent's resident size, which would
// then be counted as the program's own peak.
//   bench-measure RESULT_FILE PROGRAM [ARGUMENT...]
// RESULT_FILE gets "NANOSECONDS PEAK_KIB EXIT_STATUS\n"; the exit status is -N for signal N.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bench-measure RESULT_FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long nanoseconds = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    FILE* result = fopen(argv[1], "w");
    if (result == nullptr)
        return 2;
    fprintf(result, "%lld %ld %d\n", nanoseconds, usage.ru_maxrss, exit_status);
    return fclose(result) == 0 ? 0 : 2;
}
