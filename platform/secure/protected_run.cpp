// The protected run of both programs, the same on every platform.
#include "secure/protected_run.h"

#include "secure/hardening.h"
#include "secure/output_check.h"
#include "secure/secret.h"

#include <stdio.h>
#include <stdlib.h>

static const ProtectedProgram* running = nullptr; // the program under protected_run
static bool output_checked = false; // standard output has been checked and any loss reported

// Checks standard output once, saying on standard error what was lost; returns the exit
// status: a run whose output was lost fails, unless its effect stands (only the report of
// it is missing).
static int checked_status(const ProtectedProgram* program, int status, bool stands)
{
    output_checked = true;
    if (secure_report_lost_output(program->name, stands ? program->stands_note : "") &&
        !stands)
        return program->failure_status;
    return status;
}

// A run that ends by exit() has its status set already, and its passwords and the stack
// below still to be wiped.
static void check_at_exit()
{
    secure_wipe_secrets();
    secure_wipe_stack();
    if (!output_checked)
        checked_status(running, 0, false);
}

bool protected_run_trusted()
{
    char tracer[SECURE_TRACER_TEXT_SIZE];
    switch (secure_check_trust(tracer, sizeof tracer)) {
    case SECURE_TRUSTED:
        if (secure_secrets_all_named())
            return true;
        printf("%s: a password buffer could not be named for wiping, so an ending signal "
               "could leave it in memory.\n",
               running->refusal);
        break;
    case SECURE_TRACED:
        printf("%s: it is traced by %s, which could watch and steer %s.\n", running->refusal,
               tracer, running->watched);
        break;
    case SECURE_TRACED_IN_NAMESPACE:
        printf("%s: it is traced by %s in a user namespace other than the system's, where no "
               "tracer is trusted.\n",
               running->refusal, tracer);
        break;
    case SECURE_TRACER_UNSEEN:
        printf("%s: it runs in a user and a PID namespace other than the system's, where a "
               "tracer outside them could not be seen.\n",
               running->refusal);
        break;
    case SECURE_STATUS_UNKNOWN:
        printf("%s: its own status in /proc cannot be read, so a tracer cannot be ruled out.\n",
               running->refusal);
        break;
    case SECURE_READABLE:
        printf("%s: it could not make itself unreadable, so other processes could read %s.\n",
               running->refusal, running->watched);
        break;
    }
    return false;
}

// The wipe of the stack is called from this frame, so that it covers the work's frames,
// which lay just below it.
int protected_run(const ProtectedProgram* program, ProtectedWork work, void* context)
{
    running = program;
    atexit(check_at_exit);
    secure_forbid_core_dumps(); // a core file would hold whatever password is in memory
    secure_make_unreadable();
    bool stands = false;
    int status = program->failure_status;
    if (protected_run_trusted()) {
        secure_lock_stack();
        status = work(context, &stands);
    }
    secure_wipe_stack(); // what the entries and the library's calls left below this frame
    return checked_status(program, status, stands);
}

int protected_finish(const ProtectedProgram* program, int status, bool stands)
{
    secure_wipe_stack();
    return checked_status(program, status, stands);
}
