// credprime: sets up the password with which the database's backup interface signs on to
// the storage manager server. main answers the identification requests and runs the
// start-up checks against the client library; the session then signs on and has the
// server take the password.
#pragma once

#include "password_dialogue.h"
#include "vkr_client.h"

// The three passwords of a run; they live in main and are wiped on every way out.
struct Passwords {
    char current[PASSWORD_BUFFER_SIZE];
    char new_password[PASSWORD_BUFFER_SIZE];
    char confirmation[PASSWORD_BUFFER_SIZE];
};

// Shows the banner, asks for the passwords, signs on with sign_on_level, has the server
// take the new password (or the current one again) and signs off; returns the exit status.
int run_password_session(const ApiLevel* sign_on_level, Passwords* passwords);
