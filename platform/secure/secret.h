// Secrets in memory: a wipe that the compiler cannot remove, the areas that an ending
// signal (or an exit) wipes while they are named, and a guard that names one for as long
// as it lives.
#pragma once

#include <stddef.h>

constexpr size_t SECURE_MAX_SECRETS = 8; // areas wiped when a signal ends the run

// Overwrites size bytes at memory with zeros, even when the memory is never read again.
void secure_wipe(void* memory, size_t size);

// Names size bytes at memory as a secret, for secure_wipe_secrets to wipe while it is
// named; at most SECURE_MAX_SECRETS at once (more are wiped only by their owner).
void secure_keep_secret(void* memory, size_t size);

// Wipes the secret at memory and stops naming it; its owner calls it before the memory goes.
void secure_forget_secret(void* memory);

// Wipes every secret named now; safe in a signal handler, which calls it before a signal
// ends the process.
void secure_wipe_secrets();

// Names an area as a secret from its construction to its end, when it is wiped and
// forgotten, on every path out of the scope that declares it.
struct KeptSecret {
    void* memory;

    KeptSecret(void* area, size_t size) : memory(area) { secure_keep_secret(area, size); }
    ~KeptSecret() { secure_forget_secret(memory); }
    KeptSecret(const KeptSecret&) = delete;
    KeptSecret& operator=(const KeptSecret&) = delete;
};
