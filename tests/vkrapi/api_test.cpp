// The library's operations as the program calls them: set-up, handles and texts.
#include "temp_site.h"

#include "vkrapi.h"

#include <set>
#include <string>

namespace {

class Api : public TempSite {
protected:
    void SetUp() override
    {
        TempSite::SetUp();
        register_node();
        memset(&setup, 0, sizeof setup);
    }

    void TearDown() override
    {
        vkrCleanUp(1);
        TempSite::TearDown();
    }

    std::string text_of(SessionHandle handle, ReturnCode rc)
    {
        char text[VKR_TEXT_SIZE];
        vkrReturnCodeText(handle, rc, text);
        return text;
    }

    EnvironmentSetup setup;
    const ApiLevel level = {5, 3, 2};
};

TEST_F(Api, HandlesThatAreNotOpenAreRefused)
{
    ASSERT_EQ(vkrSetUp(1, &setup), RC_OK);
    EXPECT_EQ(vkrSignOff(0), RC_INVALID_HANDLE);
    EXPECT_EQ(vkrSignOff(12345), RC_INVALID_HANDLE);
    EXPECT_EQ(vkrChangePassword(12345, "first-pass-1", "first-pass-1"), RC_INVALID_HANDLE);

    SessionHandle handle = 0;
    ASSERT_EQ(vkrSignOn(&handle, &level, nullptr, nullptr, "first-pass-1", "QORVA WINDOWS",
                        nullptr, nullptr),
              RC_OK);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(vkrChangePassword(handle, "first-pass-1", "first-pass-1"), RC_OK);
    EXPECT_EQ(vkrSignOff(handle), RC_OK);
    EXPECT_EQ(vkrSignOff(handle), RC_INVALID_HANDLE) << "already signed off";
    EXPECT_EQ(vkrChangePassword(handle, "first-pass-1", "first-pass-1"), RC_INVALID_HANDLE);

    SessionHandle next = 0;
    ASSERT_EQ(vkrSignOn(&next, &level, nullptr, nullptr, nullptr, "QORVA WINDOWS", nullptr,
                        nullptr),
              RC_OK)
        << "the stored password signs on";
    EXPECT_NE(next, handle) << "a handle is not issued twice";

    // Eight sessions at once; a ninth waits for one of them to end.
    SessionHandle more[7];
    for (SessionHandle& h : more)
        ASSERT_EQ(vkrSignOn(&h, &level, nullptr, nullptr, nullptr, "QORVA WINDOWS", nullptr,
                            nullptr),
                  RC_OK);
    SessionHandle ninth = 0;
    EXPECT_EQ(vkrSignOn(&ninth, &level, nullptr, nullptr, nullptr, "QORVA WINDOWS", nullptr,
                        nullptr),
              RC_TOO_MANY_SESSIONS);
    EXPECT_EQ(vkrSignOff(more[3]), RC_OK);
    EXPECT_EQ(vkrSignOn(&ninth, &level, nullptr, nullptr, nullptr, "QORVA WINDOWS", nullptr,
                        nullptr),
              RC_OK);
    vkrCleanUp(1);
    EXPECT_EQ(vkrSignOff(next), RC_NOT_SET_UP);
}

// A node that a sign-on names is made a node name as the call comes in: in any case, and
// refused when empty or not a node name, the detail naming it cut to the longest a node
// name may be.
TEST_F(Api, ANodeNamedAtSignOnIsCheckedAsItComesIn)
{
    ASSERT_EQ(vkrSetUp(1, &setup), RC_OK);
    SessionHandle handle = 0;
    ASSERT_EQ(vkrSignOn(&handle, &level, "ostrelda1", nullptr, "first-pass-1", "QORVA WINDOWS",
                        nullptr, nullptr),
              RC_OK);
    EXPECT_EQ(vkrSignOff(handle), RC_OK);
    SessionHandle none = 0;
    EXPECT_EQ(vkrSignOn(&none, &level, "", nullptr, "first-pass-1", "QORVA WINDOWS", nullptr,
                        nullptr),
              RC_NO_NODE_NAME);
    EXPECT_EQ(vkrSignOn(&none, &level, "../N2", nullptr, "first-pass-1", "QORVA WINDOWS",
                        nullptr, nullptr),
              RC_NODE_NAME_INVALID);
    const std::string name(70, 'N');
    EXPECT_EQ(vkrSignOn(&none, &level, name.c_str(), nullptr, "first-pass-1", "QORVA WINDOWS",
                        nullptr, nullptr),
              RC_NODE_NAME_INVALID);
    const std::string text = text_of(none, RC_NODE_NAME_INVALID);
    EXPECT_TRUE(text.ends_with("): " + std::string(64, 'N'))) << text;
    EXPECT_EQ(none, 0u) << "no session for a refused name";
}

TEST_F(Api, FailuresExplainThemselves)
{
    EXPECT_EQ(vkrSignOn(nullptr, &level, nullptr, nullptr, "x", "QORVA WINDOWS", nullptr, nullptr),
              RC_NULL_ARGUMENT);
    SessionHandle handle = 0;
    EXPECT_EQ(vkrSignOn(&handle, &level, nullptr, nullptr, "x", "QORVA WINDOWS", nullptr, nullptr),
              RC_NOT_SET_UP);

    setenv("VKR_CONFIG", (root + "/missing.sys").c_str(), 1);
    ReturnCode rc = vkrSetUp(1, &setup);
    EXPECT_EQ(rc, RC_OPTIONS_NOT_FOUND);
    EXPECT_EQ(text_of(0, rc), "VKR2010E The client options file was not found: " + root +
                                  "/missing.sys: name the file in VKR_CONFIG, or put it at "
                                  "/etc/vkr/kpl.sys; kpl.sys(5) describes it");

    setenv("VKR_CONFIG", options.c_str(), 1);
    ASSERT_EQ(vkrSetUp(1, &setup), RC_OK);
    rc = vkrSignOn(&handle, &level, nullptr, nullptr, "wrong-pass", "QORVA WINDOWS", nullptr,
                   nullptr);
    EXPECT_EQ(rc, RC_WRONG_PASSWORD);
    EXPECT_EQ(handle, 0u) << "no handle for a refused sign-on";
    EXPECT_EQ(text_of(handle, rc), "VKR2040E The password is not correct for the node: OSTRELDA1");
    // The detail completes the text of the failure it came with, and of no other code; a
    // code that takes a detail and has none says so.
    EXPECT_EQ(text_of(handle, RC_NODE_UNKNOWN),
              "VKR2033E The node is not registered with the server: (no details)");
    EXPECT_EQ(text_of(handle, rc), "VKR2040E The password is not correct for the node: OSTRELDA1");
    const ApiLevel newer = {5, 3, 3};
    EXPECT_EQ(vkrSignOn(&handle, &newer, nullptr, nullptr, "first-pass-1", "QORVA WINDOWS",
                        nullptr, nullptr),
              RC_LIBRARY_LEVEL_TOO_LOW);
    EXPECT_EQ(text_of(0, 9999), "VKR9999E Unknown return code 9999.");

    // A client that stores no password cannot sign on without one, even where a password
    // file is stored.
    ASSERT_EQ(change(FIRST, FIRST), RC_OK) << detail.text;
    write_options("NodeName ostrelda1\nPasswordAccess prompt\n");
    ASSERT_EQ(vkrSetUp(1, &setup), RC_OK);
    rc = vkrSignOn(&handle, &level, nullptr, nullptr, nullptr, "QORVA WINDOWS", nullptr, nullptr);
    EXPECT_EQ(rc, RC_NO_PASSWORD);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(text_of(0, rc), "VKR2044E No password was given, and the client does not store one "
                              "(PasswordAccess prompt).");
    EXPECT_EQ(text_of(0, RC_PASSWORD_EXPIRED),
              "VKR0052E The password of this node has expired; the session may only change it.");
}

// A bad value in the options file stops the set-up, before any sign-on, with a text that
// names the file, the line and the reason.
TEST_F(Api, BadOptionValuesStopTheSetUp)
{
    const struct {
        const char* lines;
        const char* reason;
    } cases[] = {
        {"* a site\nNodeName ../etc/passwd\n",
         "line 2: option NodeName takes 1 to 64 letters, digits, '.', '_' or '-', not starting "
         "with '.'"},
        {"NodeName .hidden\n",
         "line 1: option NodeName takes 1 to 64 letters, digits, '.', '_' or '-', not starting "
         "with '.'"},
        {"NodeName ostrelda1\nServerDir server\n", "line 2: option ServerDir takes an absolute path"},
        {"NodeName ostrelda1\nPasswordAccess sometimes\n",
         "line 2: option PasswordAccess takes generate or prompt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        write_text(options, c.lines);
        ReturnCode rc = vkrSetUp(1, &setup);
        EXPECT_EQ(rc, RC_OPTIONS_INVALID);
        EXPECT_EQ(text_of(0, rc),
                  "VKR2012E The client options file is not valid: " + options + ": " + c.reason);
        ClientOptions client;
        EXPECT_EQ(vkrQueryClientOptions(&client), RC_NOT_SET_UP);
        vkrCleanUp(1);
    }
}

// The set-up checks what a sign-on will need: a site that cannot work fails it, with the
// code and the text that the sign-on would have got, and the library is then not set up,
// though a set-up before it succeeded.
TEST_F(Api, ASiteThatCannotWorkFailsTheSetUp)
{
    const struct {
        const char* what;
        const char* lines;
        bool password_dir_open; // the password folder is there, of mode 0755
        ReturnCode rc;
        std::string text;
    } cases[] = {
        {"the node not registered", "NodeName n2\nPasswordAccess generate\n", false,
         RC_NODE_UNKNOWN, "VKR2033E The node is not registered with the server: N2"},
        {"no node named", "PasswordAccess generate\n", false, RC_NO_NODE_NAME,
         "VKR2013E No node name was given: set the option NodeName in the client options file."},
        {"the password folder open to others", "NodeName ostrelda1\nPasswordAccess generate\n",
         true, RC_PASSWORD_FILE_UNSAFE,
         "VKR2052E The stored password is refused, as others could read or change it: " +
             password_dir + ": mode 0755 lets others in (0700 wanted)"},
        {"a prompt client: the password folder is not used",
         "NodeName ostrelda1\nPasswordAccess prompt\n", true, RC_OK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_options("NodeName ostrelda1\nPasswordAccess prompt\n");
        ASSERT_EQ(vkrSetUp(1, &setup), RC_OK) << "a site that works, set up first";
        if (c.password_dir_open && !path_exists(password_dir)) {
            ASSERT_EQ(mkdir(password_dir.c_str(), 0700), 0);
            ASSERT_EQ(chmod(password_dir.c_str(), 0755), 0);
        }
        write_options(c.lines);
        ReturnCode rc = vkrSetUp(1, &setup);
        EXPECT_EQ(rc, c.rc);
        ClientOptions client;
        EXPECT_EQ(vkrQueryClientOptions(&client), rc == RC_OK ? RC_OK : RC_NOT_SET_UP);
        if (rc != RC_OK) {
            EXPECT_EQ(text_of(0, rc), c.text);
        }
        vkrCleanUp(1);
    }
}

// Every code of the table, the stand-in's own and those vkrapi.h defines: each is known, its
// text begins with its own number, and no two codes share a value or a text.
TEST(ReturnCodes, EveryCodeHasItsOwnText)
{
    const ReturnCode codes[] = {
#define RETURN_CODE(name, value, with_detail, text) name,
#define PUBLIC_CODE(name, with_detail, text) name,
#include "return_code_table.h"
#undef RETURN_CODE
#undef PUBLIC_CODE
    };
    std::set<ReturnCode> values;
    std::set<std::string> texts;
    for (ReturnCode rc : codes) {
        char text[VKR_TEXT_SIZE];
        char prefix[16];
        snprintf(prefix, sizeof prefix, "VKR%04u", static_cast<unsigned>(rc));
        EXPECT_TRUE(return_code_known(rc)) << rc;
        EXPECT_EQ(strncmp(return_code_text(rc, "", text), prefix, strlen(prefix)), 0) << text;
        EXPECT_TRUE(values.insert(rc).second) << "value given twice: " << rc;
        EXPECT_TRUE(texts.insert(text).second) << "text given twice: " << text;
    }
}

} // namespace
