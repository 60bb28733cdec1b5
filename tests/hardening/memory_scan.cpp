// Runs a command and, when it ends (any way: exit, an ending signal), stops it at its exit
// (PTRACE_O_TRACEEXIT, after atexit handlers and the stdio flush, before the memory goes)
// and searches every writable mapping for the secrets named in a file: each secret whole,
// and every run of 8 of its characters in a row. Needs root: the programs are not dumpable.
//
//   memory_scan REPORT SECRETS COMMAND [ARGUMENT...]
//
// SECRETS holds one secret a line. REPORT gets one line per copy found:
//   SECRET_INDEX LENGTH MAPPING_NAME OFFSET_IN_MAPPING
// (a run of matching characters, merged over overlapping 8-character windows). The scanner
// passes SIGHUP, SIGINT and SIGTERM on to the command and ends as the command did.
#include "traced_child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

static constexpr size_t RUN_LENGTH = 8; // the shortest part of a secret searched for
static constexpr int PASSED_ON[] = {SIGHUP, SIGINT, SIGTERM};

static volatile pid_t command_pid = 0;

static void fail(const char* what)
{
    fprintf(stderr, "memory_scan: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void pass_on(int number)
{
    if (command_pid > 0)
        kill(command_pid, number);
}

static uint64_t window_of(const unsigned char* bytes)
{
    uint64_t value = 0;
    memcpy(&value, bytes, sizeof value);
    return value;
}

struct Secrets {
    std::vector<std::string> texts;
    std::unordered_map<uint64_t, size_t> windows; // 8 bytes of a secret -> its index
};

static Secrets read_secrets(const char* path)
{
    Secrets secrets;
    FILE* file = fopen(path, "r");
    if (file == nullptr)
        fail(path);
    char line[1024];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0')
            continue;
        std::string text = line;
        size_t index = secrets.texts.size();
        secrets.texts.push_back(text);
        for (size_t i = 0; i + RUN_LENGTH <= text.size(); ++i)
            secrets.windows.emplace(window_of(reinterpret_cast<const unsigned char*>(text.data()) + i),
                                    index);
    }
    fclose(file);
    return secrets;
}

// Reports every copy in bytes (a mapping of the given name); short secrets are searched whole.
static void search(const Secrets& secrets, const std::vector<unsigned char>& bytes,
                   const char* name, FILE* report)
{
    size_t size = bytes.size();
    for (size_t index = 0; index < secrets.texts.size(); ++index) {
        const std::string& text = secrets.texts[index];
        if (text.size() >= RUN_LENGTH || text.empty())
            continue;
        for (size_t i = 0; i + text.size() <= size; ++i)
            if (memcmp(bytes.data() + i, text.data(), text.size()) == 0)
                fprintf(report, "%zu %zu %s %zx\n", index, text.size(), name, i);
    }
    size_t i = 0;
    while (i + RUN_LENGTH <= size) {
        auto found = secrets.windows.find(window_of(bytes.data() + i));
        if (found == secrets.windows.end()) {
            ++i;
            continue;
        }
        size_t start = i;
        size_t end = i + RUN_LENGTH;
        ++i;
        while (i + RUN_LENGTH <= size && i <= end &&
               secrets.windows.count(window_of(bytes.data() + i)) != 0) {
            end = i + RUN_LENGTH;
            ++i;
        }
        fprintf(report, "%zu %zu %s %zx\n", found->second, end - start, name, start);
        i = end;
    }
}

struct Mapping {
    unsigned long start;
    unsigned long end;
    bool writable;
    std::string name;
};

// The mappings of the process; an unnamed one just below the stack is the part of the stack
// that mlock split off ("[stack, locked]"), any other unnamed one "[anonymous]".
static std::vector<Mapping> read_maps(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/maps", pid);
    FILE* maps = fopen(path, "r");
    if (maps == nullptr)
        fail("opening the command's maps");
    std::vector<Mapping> mappings;
    char line[4096];
    while (fgets(line, sizeof line, maps) != nullptr) {
        Mapping mapping = {0, 0, false, ""};
        char permissions[8] = "";
        int name_at = 0;
        if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &mapping.start, &mapping.end, permissions,
                   &name_at) < 3)
            continue;
        mapping.writable = permissions[1] == 'w';
        mapping.name = line + name_at;
        mapping.name.erase(mapping.name.find_last_not_of(" \n") + 1);
        for (char& c : mapping.name)
            if (c == ' ')
                c = '_';
        mappings.push_back(mapping);
    }
    fclose(maps);
    for (size_t i = 0; i < mappings.size(); ++i) {
        if (!mappings[i].name.empty())
            continue;
        bool below_stack = false;
        for (size_t j = i + 1; j < mappings.size() && mappings[j].start == mappings[j - 1].end; ++j)
            if (mappings[j].name == "[stack]")
                below_stack = true;
        mappings[i].name = below_stack ? "[stack,locked]" : "[anonymous]";
    }
    return mappings;
}

static void scan(pid_t pid, const Secrets& secrets, FILE* report)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/mem", pid);
    int mem = open(path, O_RDONLY);
    if (mem < 0)
        fail("opening the command's memory");
    for (const Mapping& mapping : read_maps(pid)) {
        if (!mapping.writable)
            continue;
        std::vector<unsigned char> bytes(mapping.end - mapping.start);
        ssize_t count = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(mapping.start));
        if (count <= 0)
            continue; // [vvar] and the like cannot be read
        bytes.resize(static_cast<size_t>(count));
        search(secrets, bytes, mapping.name.c_str(), report);
    }
    close(mem);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: memory_scan REPORT SECRETS COMMAND [ARGUMENT...]\n");
        return 2;
    }
    Secrets secrets = read_secrets(argv[2]);
    FILE* report = fopen(argv[1], "w");
    if (report == nullptr)
        fail(argv[1]);
    pid_t child = start_traced(argv + 3);
    if (child < 0)
        fail("fork");
    command_pid = child;
    struct sigaction action = {};
    action.sa_handler = pass_on;
    sigemptyset(&action.sa_mask);
    for (int number : PASSED_ON)
        sigaction(number, &action, nullptr);

    int status = 0;
    bool scanned = false;
    bool started = false;
    for (;;) {
        pid_t pid = waitpid(child, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            fail("waitpid");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal_number = WSTOPSIG(status);
        if ((status >> 16) == PTRACE_EVENT_EXIT) {
            scan(child, secrets, report);
            scanned = true;
            signal_number = 0;
        } else if (signal_number == SIGTRAP && !started) {
            started = true;
            // The stop at the exec: from here on, stop at the exit too.
            ptrace(PTRACE_SETOPTIONS, child, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
            signal_number = 0;
        }
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_number)));
    }
    fprintf(report, "end %s\n", scanned ? "scanned" : "not-scanned");
    fclose(report);
    if (WIFSIGNALED(status)) {
        struct rlimit none = {0, 0}; // a fault's signal, raised here, leaves no core file
        setrlimit(RLIMIT_CORE, &none);
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
