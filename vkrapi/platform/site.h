// Where the stand-in's site lies when nothing names it, one implementation per platform:
// the default options file, the default server and password folders, how an operator
// writes the options file's variable in this system's shell, and where the operator reads
// about the options file.
#pragma once

// Returns the options file read when the caller and VKR_CONFIG name none: /etc/vkr/kpl.sys
// on POSIX systems, %ProgramData%\vkr\kpl.sys on Windows, beside the site's folders and
// outside the programs' folder, which an upgrade of the programs replaces.
const char* default_options_path();

// Returns the ServerDir used when kpl.sys gives none: /var/lib/vkr/server on POSIX
// systems, %ProgramData%\vkr\server on Windows.
const char* default_server_dir();

// Returns the PasswordDir used when kpl.sys gives none: /var/lib/vkr/password on POSIX
// systems, %ProgramData%\vkr\password on Windows.
const char* default_password_dir();

// Returns the variable that names the options file as this system's shell writes its
// value: $VKR_CONFIG on POSIX systems, %VKR_CONFIG% on Windows.
const char* options_variable_text();

// Returns where an operator of this system reads about the options file: the manual page
// kpl.sys(5) on POSIX systems; on Windows, which has no manual pages, the text kpl.sys.5.txt
// that comes with the programs.
const char* options_reference_text();
