// The protected run wipes the stack that its work used: what the frames of the work left
// there (a password an entry or the library copied into a local) is gone once
// protected_run returns, before anything else can read it. A plain program, so that the
// stack code, which both platforms share, runs under Wine too.
#include "check.h"
#include "secure/protected_run.h"

#include <stddef.h>

namespace {

constexpr size_t CANARY_SIZE = 256; // bytes of the pretend password left in a frame
constexpr size_t FRAME_SIZE = 1024; // bytes of each frame above it
constexpr int FRAMES = 16;          // frames between the work and the canary
constexpr unsigned char CANARY_BYTE = 0xA5;

constexpr ProtectedProgram TEST_PROGRAM = {"protected_run_test", "*** Test refused", "it",
                                           " (it stands)", 2};

volatile unsigned char* canary = nullptr; // where the deepest frame left its canary

// Leaves the canary in a frame FRAMES frames below the work, deep enough that the calls
// after the work (the output check) do not overwrite it themselves; each frame adds to
// the result, so that no call becomes a jump that reuses its caller's frame.
__attribute__((noinline)) int leave_canary(int depth)
{
    volatile unsigned char frame[FRAME_SIZE];
    frame[0] = static_cast<unsigned char>(depth);
    if (depth > 0)
        return leave_canary(depth - 1) + frame[0];
    volatile unsigned char secret[CANARY_SIZE];
    for (size_t i = 0; i < CANARY_SIZE; ++i)
        secret[i] = CANARY_BYTE;
    canary = secret;
    return frame[0];
}

int work(void*, bool*)
{
    leave_canary(FRAMES);
    return 0;
}

// Reads the canary's bytes where its frame was, as a reader of the process's memory would.
size_t canary_bytes_left()
{
    size_t left = 0;
    for (size_t i = 0; i < CANARY_SIZE; ++i)
        left += canary[i] == CANARY_BYTE;
    return left;
}

} // namespace

int main()
{
    CHECK_EQ(protected_run(&TEST_PROGRAM, work, nullptr), 0);
    if (CHECK(canary != nullptr))
        CHECK_EQ(canary_bytes_left(), size_t{0});
    return check_summary();
}
