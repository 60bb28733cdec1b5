// Sessions of the library with the test build's count of key derivations: a sign-on with
// a password and its change derive two keys, not three, and the old password is still
// checked on every path (signed on with a password or with the password file, and after
// another run has changed the password in between).
#include "temp_site.h"

#include "vkrapi.h"

namespace {

// Runs the library calls and the server calls of TempSite on the same folders. A test can
// therefore sign on through a handle, then use sign_on or change to look at the stored password or
// alter it behind that handle.
class Session : public TempSite {
protected:
    void SetUp() override
    {
        // Must come first: it creates the folders and fills config, which register_node needs, and
        // sets VKR_CONFIG.
        TempSite::SetUp();
        register_node();
        EnvironmentSetup setup;
        memset(&setup, 0, sizeof setup);
        ASSERT_EQ(vkrSetUp(1, &setup), RC_OK);
    }

    void TearDown() override
    {
        vkrCleanUp(1);
        TempSite::TearDown();
    }

    SessionHandle open(const char* password, ReturnCode expected = RC_OK)
    {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        SessionHandle handle = 0;
        EXPECT_EQ(vkrSignOn(&handle, &level, nullptr, nullptr, password, "TEST", nullptr, nullptr),
                  expected);
        return handle;
    }

    // Key derivations since the last call.
    uint32_t derived()
    {
        uint32_t now = test_derivation_count();
        // Unsigned subtraction gives the right difference even if the counter wraps round.
        uint32_t since = now - mark;
        mark = now;
        return since;
    }

    const ApiLevel level = {5, 3, 2};
    uint32_t mark = test_derivation_count();
};

TEST_F(Session, SignOnAndChangeDeriveTwoKeys)
{
    // Discards whatever SetUp added to the count, since mark is taken at construction, before the
    // node is registered.
    derived();
    SessionHandle handle = open(FIRST);
    EXPECT_EQ(derived(), 1u) << "sign-on";
    ASSERT_EQ(vkrChangePassword(handle, FIRST, SECOND), RC_OK);
    EXPECT_EQ(derived(), 1u) << "the change derives the new password only";
    EXPECT_EQ(vkrSignOff(handle), RC_OK);
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_EQ(sign_on(FIRST), RC_WRONG_PASSWORD);
}

TEST_F(Session, WrongOldPasswordIsRefusedAfterASignOnWithThePassword)
{
    SessionHandle handle = open(FIRST);
    derived();
    // Near misses of FIRST: another last character, another case, a trailing space, and a much
    // shorter text.
    for (const char* wrong : {"first-pass-2", "First-pass-1", "first-pass-1 ", "x"}) {
        EXPECT_EQ(vkrChangePassword(handle, wrong, SECOND), RC_WRONG_PASSWORD) << wrong;
        EXPECT_EQ(derived(), 1u) << wrong << ": not the verified password, checked in full";
    }
    EXPECT_EQ(sign_on(FIRST), RC_OK) << "nothing changed";
}

TEST_F(Session, SignedOnWithThePasswordFileTheOldPasswordIsCheckedInFull)
{
    ASSERT_EQ(change(FIRST, FIRST), RC_OK) << "stores the password file";
    derived();
    SessionHandle handle = open(nullptr);
    EXPECT_EQ(derived(), 0u) << "the password file needs no derivation";
    EXPECT_EQ(vkrChangePassword(handle, "not-the-pass", SECOND), RC_WRONG_PASSWORD);
    EXPECT_EQ(derived(), 1u);
    // The refused attempt must not count as verification, so this change still derives twice.
    ASSERT_EQ(vkrChangePassword(handle, FIRST, SECOND), RC_OK);
    EXPECT_EQ(derived(), 2u) << "the old password in full, and the new one";
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

TEST_F(Session, PasswordChangedByAnotherRunSinceTheSignOn)
{
    // The handle has seen FIRST verified, but the record changes next, so that earlier check must
    // no longer be enough.
    SessionHandle handle = open(FIRST);
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << "another run";
    EXPECT_EQ(vkrChangePassword(handle, FIRST, "third-pass-3"), RC_WRONG_PASSWORD);
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

TEST_F(Session, ExpiredPasswordStillFollowsTheReuseRule)
{
    ASSERT_EQ(server_expire(&config, AsNode(NODE), &detail), RC_OK);
    derived();
    // The sign-on reports the expiry, yet its handle must still serve to change the password.
    SessionHandle handle = open(FIRST, RC_PASSWORD_EXPIRED);
    EXPECT_EQ(vkrChangePassword(handle, FIRST, FIRST), RC_PASSWORD_REUSED);
    EXPECT_EQ(vkrChangePassword(handle, FIRST, "short"), RC_PASSWORD_TOO_SHORT);
    ASSERT_EQ(vkrChangePassword(handle, FIRST, SECOND), RC_OK);
    // One for the sign-on and one for SECOND, so the two refusals above derive nothing: the reused
    // password, and "short" with 5 characters against a minimum of 8.
    EXPECT_EQ(derived(), 2u) << "sign-on and the new password";
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

} // namespace
