// credprime: sets up the password with which the database's backup interface signs on to
// the storage manager server. main answers the identification requests and runs the
// start-up checks against the client library; the session then signs on and has the
// server take the password.
#pragma once

constexpr int EXIT_STATUS_SUCCESS = 0; // success, and the identification requests
constexpr int EXIT_STATUS_FAILURE = 1; // every failure
