// The password dialogue. One pass asks for the current password, then a new one, then
// the new one again; an invalid entry or a mismatch starts the pass again. Every password
// buffer is wiped before it takes a new value, and the entry buffer before the dialogue
// returns, so nothing of an earlier, longer entry survives behind a later one.
#include "password_dialogue.h"

#include "console/console.h"
#include "line_editor.h"
#include "secure/secret.h"
#include "vkr_client.h"

#include <stdio.h>
#include <string.h>

namespace {

bool (*entry_check)() = nullptr; // asked before each prompt; see set_entry_check

// Reads one entry into entry (ENTRY_BUFFER_SIZE bytes) after printing prompt, stores its
// length in *length and ends the prompt's line; returns false, with nothing more printed,
// when the terminal was lost during the entry (no one is there to answer), or when the
// entry check refused it (and said why).
bool ask(const char* prompt, char* entry, size_t* length)
{
    if (entry_check != nullptr && !entry_check())
        return false;
    console_show_prompt(prompt);
    *length = read_masked_line(entry, ENTRY_BUFFER_SIZE);
    if (console_input_lost())
        return false;
    printf("\n");
    return true;
}

// Copies an entry of at most MAX_PASSWORD_LENGTH characters into a password buffer,
// leaving nothing of an earlier password behind it.
void store_password(char* password, const char* entry, size_t length)
{
    secure_wipe(password, PASSWORD_BUFFER_SIZE);
    memcpy(password, entry, length);
}

} // namespace

void set_entry_check(bool (*check)())
{
    entry_check = check;
}

uint16_t prompt_passwords(char* current, char* new_password, char* confirmation)
{
    char entry[ENTRY_BUFFER_SIZE];
    KeptSecret kept(entry, sizeof entry);
    // The status and the count are 16-bit words, as the dialogue's callers have always
    // taken them; the status is 0 or 1.
    uint16_t mismatches = 0; // pairs of new passwords that differed; nothing resets it
    uint16_t status = 1;
    size_t length = 0;
    for (;;) {
        if (!ask("Enter your current password:", entry, &length))
            break;
        if (length == 0) {
            printf("\nAuthentication failure, current password input required by the VKR server.\n");
            status = 1;
            break;
        }
        // The editor ends an entry at its MAX_PASSWORD_LENGTH-th character and so never
        // gives a longer one; these checks stay for any other source of entries.
        if (length > MAX_PASSWORD_LENGTH) {
            printf("Current password is invalid.  Please try again.\n");
            continue;
        }
        store_password(current, entry, length);

        if (!ask("Enter your new password:", entry, &length))
            break;
        if (length > MAX_PASSWORD_LENGTH) {
            printf("New password is invalid.  Please try again.\n");
            continue;
        }
        if (length == 0) {
            // No new password: the current one is to be stored again, and nothing of an
            // unconfirmed new password from an earlier pass is kept.
            secure_wipe(new_password, PASSWORD_BUFFER_SIZE);
            secure_wipe(confirmation, PASSWORD_BUFFER_SIZE);
            status = 0;
            break;
        }
        store_password(new_password, entry, length);

        if (!ask("Enter your new password again:", entry, &length))
            break;
        if (length == 0 || length > MAX_PASSWORD_LENGTH) {
            printf("New password is invalid.  Please try again.\n");
            continue;
        }
        store_password(confirmation, entry, length);
        if (strcmp(new_password, confirmation) == 0) {
            status = 0;
            break;
        }
        ++mismatches;
        if (mismatches > 3) {
            printf("Password entry failed.  Program exiting.\n");
            status = 1;
            break;
        }
        printf("\nYour new passwords do not match.  Try again.\n");
    }
    return status;
}
