# Writes build_info.h at build time. Run as
#   cmake -DTEMPLATE=... -DOUTPUT=... -DBI_PRODUCT=... -DBI_VERSION=... -DBI_BUILD_NUMBER=...
#         -DBI_API_LEVEL=... -DBI_HOST=... -DBI_OS=... -P build_info.cmake
# The dates are those of the build, or of SOURCE_DATE_EPOCH when it is set (string(TIMESTAMP)
# honours it), so two builds of one commit with the same epoch print the same report. The file
# is rewritten only when its text changes.
string(TIMESTAMP weekday "%a" UTC)
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP clock "%H:%M:%S" UTC)
string(TIMESTAMP year "%Y" UTC)
# The date command pads the day of the month with a space, not a zero.
string(REGEX REPLACE "^0" " " day "${day}")
set(BI_DATE "${weekday} ${month} ${day} ${clock} UTC ${year}")
string(TIMESTAMP BI_TIMESTAMP "%Y-%m-%dT%H:%M:%S+00" UTC)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
