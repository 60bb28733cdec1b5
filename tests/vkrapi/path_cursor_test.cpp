// The path cursor over strings alone: the names a walk is given for a path, with links
// (a name that is a link, and its target) spliced in as a walk meets them. Plain C++, so
// that it runs on Linux and, under Wine, as a Windows program. Prints each mismatch;
// exits 1 when there is one.
#include "check.h"
#include "files/path_cursor.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

using Links = std::map<std::string, std::string>; // a link's name, and its target

// Walks path with the cursor as a walk would, names of size bytes (PATH_CURSOR_SIZE at most), each name in links
// followed; returns the steps: each name ("$" after the last one), ".." for up, a link as
// "name>target", then "end", "long" (a name too long), "loop" (a link too many) or
// "toolong" (a target that does not fit).
static std::string walked(const char* path, char separator, const Links& links = {},
                          size_t size = 256)
{
    PathCursor cursor;
    if (!path_cursor_start(&cursor, path, separator))
        return "toolong";
    std::string steps;
    for (;;) {
        char name[PATH_CURSOR_SIZE];
        bool last = false;
        PathStep step = path_cursor_next(&cursor, name, size, &last);
        if (step == PATH_END)
            return steps + "end";
        if (step == PATH_NAME_TOO_LONG)
            return steps + "long";
        steps += std::string(step == PATH_UP ? ".." : name) + (last ? "$" : "");
        auto link = links.find(name);
        if (step == PATH_NAME && link != links.end()) {
            if (!path_cursor_take_link(&cursor))
                return steps + " loop";
            if (!path_cursor_splice(&cursor, link->second.data(), link->second.size()))
                return steps + " toolong";
            steps += ">" + link->second;
        }
        steps += " ";
    }
}

// A chain of n links, l1 to l2 and so on, the last to "real".
static Links chain(int n)
{
    Links links;
    for (int i = 1; i <= n; ++i)
        links["l" + std::to_string(i)] = i == n ? "real" : "l" + std::to_string(i + 1);
    return links;
}

// The steps of following the n links from first in links, each on the way ("name>target ").
static std::string followed(const Links& links, std::string first, int n)
{
    std::string steps;
    for (int i = 0; i < n; ++i) {
        const std::string& target = links.at(first);
        steps += first + ">" + target + " ";
        first = target;
    }
    return steps;
}

int main()
{
    const std::string a_long_name(255, 'n');
    const std::string path_4095 = "/" + std::string(4094, 'p');
    const std::string fits(4092, 't');   // with its separator and "/z", 4095 bytes
    const std::string too_long(4093, 't');
    const Links loop = {{"one", "two"}, {"two", "one"}};

    struct Case {
        const char* what;
        std::string path;
        char separator;
        Links links;
        size_t size;
        std::string wanted;
    };
    const Case cases[] = {
        {"names", "/a/b", '/', {}, 256, "a b$ end"},
        {"runs of separators", "//a///b//", '/', {}, 256, "a b$ end"},
        {"the root", "/", '/', {}, 256, "end"},
        {"no names at all", "", '/', {}, 256, "end"},
        {"dots skipped, the name before them no longer last", "/a/./b/.", '/', {}, 256,
         "a b end"},
        {"dots alone", "/././/.", '/', {}, 256, "end"},
        {"up", "/a/../b", '/', {}, 256, "a .. b$ end"},
        {"up as the last name", "/a/..", '/', {}, 256, "a ..$ end"},
        {"three dots are a name", "/.../..x", '/', {}, 256, "... ..x$ end"},
        {"a name as long as the buffer holds", "/" + a_long_name, '/', {}, 256,
         a_long_name + "$ end"},
        {"a name one byte longer", "/abcdefgh/x", '/', {}, 8, "long"},
        {"a name just short of it", "/abcdefg/x", '/', {}, 8, "abcdefg x$ end"},
        {"a link on the way", "/l/z", '/', {{"l", "x/y"}}, 256, "l>x/y x y z$ end"},
        {"a link as the last name, its target's last name last", "/a/l", '/', {{"l", "t"}},
         256, "a l$>t t$ end"},
        {"a link to a path from the root", "/a/l/b", '/', {{"l", "/r"}}, 256,
         "a l>/r r b$ end"},
        {"a link with up in its target", "/a/l/b", '/', {{"l", "../c"}}, 256,
         "a l>../c .. c b$ end"},
        {"a link to a folder with a trailing separator", "/l", '/', {{"l", "d/"}}, 256,
         "l$>d/ d$ end"},
        {"a chain of 40 links", "/l1/x", '/', chain(40), 256,
         followed(chain(40), "l1", 40) + "real x$ end"},
        {"a chain of 41 links", "/l1/x", '/', chain(41), 256,
         followed(chain(41), "l1", 40) + "l41 loop"},
        {"a loop", "/one/x", '/', loop, 256, followed(loop, "one", 40) + "one loop"},
        {"a path as long as the cursor holds", path_4095, '/', {}, 4096,
         path_4095.substr(1) + "$ end"},
        {"a path one byte longer", path_4095 + "p", '/', {}, 4096, "toolong"},
        {"a target that just fits", "/l/z", '/', {{"l", fits}}, 4096,
         "l>" + fits + " " + fits + " z$ end"},
        {"a target one byte longer", "/l/z", '/', {{"l", too_long}}, 4096, "l toolong"},
        {"another separator", "C:\\a\\\\b/c\\", '\\', {}, 256, "C: a b/c$ end"},
    };
    for (const Case& c : cases) {
        CheckCase named(c.what);
        CHECK_EQ(walked(c.path.c_str(), c.separator, c.links, c.size), c.wanted);
    }

    struct Parent {
        const char* folder;
        const char* wanted;
    };
    const Parent parents[] = {{"/a/b", "/a"}, {"/a", ""}, {"", ""}};
    for (const Parent& p : parents) {
        char folder[16];
        snprintf(folder, sizeof folder, "%s", p.folder);
        path_cursor_parent(folder, '/');
        const std::string name = std::string("the parent of ") + p.folder;
        CheckCase named(name.c_str());
        CHECK_EQ(std::string(folder), p.wanted);
    }
    return check_summary();
}
