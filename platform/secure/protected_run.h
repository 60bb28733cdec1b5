// The one way both programs run the work that handles passwords. Before it: no core file,
// unreadable, no tracer that could watch (a refusal line on standard output and the
// program's failure status otherwise), the stack below locked. After it, on every way out
// that returns: the stack below wiped, standard output checked. A run ended by exit() from
// deep inside is checked at the exit, with its named secrets and the stack wiped.
//
// The calling sequence, from main:
//   - a run that handles no secret (a version report) ends with protected_finish();
//   - any other returns protected_run(program, work, context), which calls work once,
//     only when the run is trusted; the work may call protected_run_trusted() again before
//     each entry of a password.
#pragma once

// The exit statuses of both programs, which only main and the work it runs choose.
constexpr int EXIT_STATUS_SUCCESS = 0; // done as asked, and the identification requests
constexpr int EXIT_STATUS_FAILURE = 1; // every failure, reported on standard output

// What a program says in its refusal and its report of lost output, and how it fails.
struct ProtectedProgram {
    const char* name;        // opens the line on lost output: "credprime"
    const char* refusal;     // opens a refusal line: "*** Run refused"
    const char* watched;     // what a tracer or a reader could get at: "the password entry"
    const char* stands_note; // ends the line on lost output when the work's effect stands
    int failure_status;      // the exit status of a refused run, or of lost output
};

// The work of a run: returns the exit status, and sets *stands once what it did stands
// whatever becomes of its report (the server took the password, the records changed).
using ProtectedWork = int (*)(void* context, bool* stands);

// Runs work(context) protected, as above; returns the exit status: program's failure status
// when the run is refused or its output was lost (unless the work's effect stands), else
// the work's.
int protected_run(const ProtectedProgram* program, ProtectedWork work, void* context);

// Checks again that no one watches the run and that every secret could be named (so an
// ending signal wipes it), printing the refusal of the program under protected_run;
// returns false when not. For the check before each entry.
bool protected_run_trusted();

// Ends a run of program that needs no protection and returned status: wipes the stack
// below the caller and checks standard output, as protected_run does; returns the exit
// status by the same rule.
int protected_finish(const ProtectedProgram* program, int status, bool stands);
