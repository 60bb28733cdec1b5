// The named secrets that an ending signal wipes: what is named is wiped, what is forgotten
// is wiped once and then left alone, and a full table leaves the rest to their owners.
#include "secret.h"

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
        for (auto& area : areas)
            secure_keep_secret(area, sizeof area);
        secure_wipe_secrets();
        for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i)
            EXPECT_TRUE(all_zero(areas[i], sizeof areas[i])) << "round " << round << ", " << i;
        EXPECT_EQ(areas[SECURE_MAX_SECRETS][0], 'x') << "one more than the table holds";
        for (auto& area : areas)
            secure_forget_secret(area);
    }
}
