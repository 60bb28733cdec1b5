// The report of lost standard output, the same on every platform.
#include "secure/output_check.h"

#include <stdio.h>
#include <string.h>

bool secure_report_lost_output(const char* program, const char* note)
{
    int error = secure_standard_output_error();
    if (error == 0)
        return false;
    fprintf(stderr, "%s: standard output: %s%s\n", program,
            error == SECURE_OUTPUT_ERROR_UNKNOWN ? "write error" : strerror(error), note);
    return true;
}
