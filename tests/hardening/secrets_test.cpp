// The named secrets that an ending signal wipes: what is named is wiped, what is forgotten
// is wiped once and then left alone, a full table refuses the rest and says so, and a
// guard forgets what it named on every way out of its scope.
#include "secure/secret.h"

#include <gtest/gtest.h>

#include <string.h>

static bool all_zero(const char* memory, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (memory[i] != 0)
            return false;
    return true;
}

TEST(Secrets, NamedOnesAreWipedAndForgottenOnesLeftAlone)
{
    char first[32];
    char second[16];
    memset(first, 'a', sizeof first);
    memset(second, 'b', sizeof second);
    secure_keep_secret(first, sizeof first);
    secure_keep_secret(second, sizeof second);
    secure_wipe_secrets();
    EXPECT_TRUE(all_zero(first, sizeof first));
    EXPECT_TRUE(all_zero(second, sizeof second));

    memset(first, 'a', sizeof first);
    secure_forget_secret(first);
    EXPECT_TRUE(all_zero(first, sizeof first)) << "forgetting wipes";
    memset(first, 'a', sizeof first);
    memset(second, 'b', sizeof second);
    secure_wipe_secrets();
    EXPECT_EQ(first[0], 'a') << "a forgotten area is no longer wiped";
    EXPECT_TRUE(all_zero(second, sizeof second));
    secure_forget_secret(second);
}

TEST(Secrets, FreedSlotsServeAgainAndAFullTableTakesNoMore)
{
    char areas[SECURE_MAX_SECRETS + 1][8];
    for (int round = 0; round < 2; ++round) {
        memset(areas, 'x', sizeof areas);
        for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i)
            EXPECT_TRUE(secure_keep_secret(areas[i], sizeof areas[i])) << round << ", " << i;
        EXPECT_EQ(secure_secrets_named(), SECURE_MAX_SECRETS);
        EXPECT_FALSE(secure_keep_secret(areas[SECURE_MAX_SECRETS], sizeof areas[0]))
            << "a full table says it took no more";
        EXPECT_FALSE(secure_secrets_all_named()) << "and keeps saying so";
        secure_wipe_secrets();
        for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i)
            EXPECT_TRUE(all_zero(areas[i], sizeof areas[i])) << "round " << round << ", " << i;
        EXPECT_EQ(areas[SECURE_MAX_SECRETS][0], 'x') << "one more than the table holds";
        for (auto& area : areas)
            secure_forget_secret(area);
    }
}

// The guard names its area for its scope and forgets it on the way out, an early return
// included: wiped then, and no longer wiped by a signal afterwards (its memory may be
// someone else's by then).
static bool kept_until_early_return(char* area, size_t size, bool leave_early)
{
    KeptSecret kept(area, size);
    memset(area, 's', size);
    if (leave_early)
        return false;
    secure_wipe_secrets();
    return all_zero(area, size);
}

TEST(Secrets, AGuardForgetsItsAreaOnEveryWayOut)
{
    for (bool leave_early : {false, true}) {
        char area[24];
        bool wiped_while_kept = kept_until_early_return(area, sizeof area, leave_early);
        EXPECT_TRUE(leave_early || wiped_while_kept) << "named while the guard lives";
        EXPECT_TRUE(all_zero(area, sizeof area)) << "wiped at the end, early: " << leave_early;
        memset(area, 'a', sizeof area);
        secure_wipe_secrets();
        EXPECT_EQ(area[0], 'a') << "forgotten at the end, early: " << leave_early;
    }
}
