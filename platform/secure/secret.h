// Secrets in memory: a wipe that the compiler cannot remove, the areas that an ending
// signal (or an exit) wipes while they are named, and a guard that names one for as long
// as it lives.
#pragma once

#include <stddef.h>

constexpr size_t SECURE_MAX_SECRETS = 8; // areas wiped when a signal ends the run

// Overwrites size bytes at memory with zeros, even when the memory is never read again.
void secure_wipe(void* memory, size_t size);

// Names size bytes at memory as a secret, for secure_wipe_secrets to wipe while it is
// named; returns false, naming nothing, when SECURE_MAX_SECRETS are named already (that
// area is then wiped only by its owner, and secure_secrets_all_named says so from then on).
bool secure_keep_secret(void* memory, size_t size);

// The number of secrets named now.
size_t secure_secrets_named();

// Returns false once a secret could not be named for a full table: a run that finds it so
// before an entry stops there.
bool secure_secrets_all_named();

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
