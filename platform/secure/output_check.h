// Standard output whose failures are never silent: what was written to it and lost (a full
// device, a closed descriptor, a terminal that hung up) is found and reported.
#pragma once

constexpr int SECURE_OUTPUT_ERROR_UNKNOWN = -1; // output was lost, the system no longer says why

// Flushes standard output; returns 0 when everything written to it so far has reached it,
// else the error that lost some of it (an errno value, or SECURE_OUTPUT_ERROR_UNKNOWN).
// One implementation per platform.
int secure_standard_output_error();

// Checks that everything written to standard output reached it; when it did not, says so in
// one line on standard error ("PROGRAM: standard output: REASON" and note) and returns true.
bool secure_report_lost_output(const char* program, const char* note);
