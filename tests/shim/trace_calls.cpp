// Test-only shim, preloaded with LD_PRELOAD in front of the real client library: appends
// each of the eight operations that the program calls, with its arguments, to the file
// named by VKR_CALL_TRACE, in the test double's trace form (such as "vkrSetUp(1,
// setup=zeroed)"), and passes the call on to the library unchanged. Passwords are traced
// only as set or NULL. It shows which calls a run against the stand-in made.
#include "double/trace_line.h"
#include "vkrapi.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append_trace_line("VKR_CALL_TRACE", format, args);
    va_end(args);
}

const char* state(const void* data, size_t size)
{
    return data == nullptr ? "NULL" : all_zero(data, size) ? "zeroed" : "dirty";
}

const char* set_or_null(const void* pointer)
{
    return pointer == nullptr ? "NULL" : "set";
}

// The library's own definition of name, the next one after this shim's.
template <typename Function> Function next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        fprintf(stderr, "call trace: %s not found in the library\n", name);
        abort();
    }
    return reinterpret_cast<Function>(found);
}

} // namespace

extern "C" {

ReturnCode vkrQueryApiLevel(ApiLevel* level)
{
    trace("vkrQueryApiLevel(level=%s)", state(level, sizeof *level));
    return next<ReturnCode (*)(ApiLevel*)>("vkrQueryApiLevel")(level);
}

ReturnCode vkrSetUp(int32_t multithreaded, EnvironmentSetup* setup)
{
    trace("vkrSetUp(%d, setup=%s)", static_cast<int>(multithreaded), state(setup, sizeof *setup));
    return next<ReturnCode (*)(int32_t, EnvironmentSetup*)>("vkrSetUp")(multithreaded, setup);
}

ReturnCode vkrQueryClientOptions(ClientOptions* options)
{
    trace("vkrQueryClientOptions(options=%s)", set_or_null(options));
    return next<ReturnCode (*)(ClientOptions*)>("vkrQueryClientOptions")(options);
}

ReturnCode vkrSignOn(SessionHandle* handle, const ApiLevel* level, const char* node_name,
                     const char* owner_name, const char* password,
                     const char* application_type, const char* options, const char* reserved)
{
    trace("vkrSignOn(node=%s, password=%s)", set_or_null(node_name), set_or_null(password));
    return next<ReturnCode (*)(SessionHandle*, const ApiLevel*, const char*, const char*,
                               const char*, const char*, const char*, const char*)>(
        "vkrSignOn")(handle, level, node_name, owner_name, password, application_type, options,
                     reserved);
}

ReturnCode vkrChangePassword(SessionHandle handle, const char* old_password,
                             const char* new_password)
{
    trace("vkrChangePassword(%u)", handle);
    return next<ReturnCode (*)(SessionHandle, const char*, const char*)>("vkrChangePassword")(
        handle, old_password, new_password);
}

ReturnCode vkrSignOff(SessionHandle handle)
{
    trace("vkrSignOff(%u)", handle);
    return next<ReturnCode (*)(SessionHandle)>("vkrSignOff")(handle);
}

ReturnCode vkrCleanUp(int32_t multithreaded)
{
    trace("vkrCleanUp(%d)", static_cast<int>(multithreaded));
    return next<ReturnCode (*)(int32_t)>("vkrCleanUp")(multithreaded);
}

ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text)
{
    trace("vkrReturnCodeText(%u, %u)", handle, static_cast<unsigned>(rc));
    return next<ReturnCode (*)(SessionHandle, ReturnCode, char*)>("vkrReturnCodeText")(handle, rc,
                                                                                       text);
}

} // extern "C"
