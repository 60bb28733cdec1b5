// A command started as a traced child, for the test programs that trace what they start
// (tests/hardening/tracer.cpp and memory_scan.cpp).
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>
#include <unistd.h>

// Forks a child that asks to be traced by this process (PTRACE_TRACEME) and runs command
// (found on PATH; the child exits 127 when it cannot be run), so that the child stops at
// its start for the caller's first waitpid; returns the child's pid, or -1 when fork fails.
inline pid_t start_traced(char** command)
{
    pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(command[0], command);
        _exit(127);
    }
    return child;
}
