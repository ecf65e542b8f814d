#pragma once
// Where the generated DVD material lives (see tests/fixtures/gen/dvd.sh for what is there), and
// small helpers the tests that read it share.

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfx {

// The material folder, from QUONDREL_FIXTURES (set for tests declared with FIXTURES); empty when
// the test runs outside CTest without it.
inline std::string fixtures_dir()
{
    const char *dir = std::getenv("QUONDREL_FIXTURES");
    return dir ? std::string(dir) : std::string();
}

// DIR/rel, e.g. fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB").
inline std::string fixture_path(const std::string &rel) { return fixtures_dir() + "/" + rel; }

// A file name in the temporary folder that no other test process uses: several build trees run
// their suites on one machine at the same time, and the temporary folder is shared.
inline std::string temp_path(const std::string &name)
{
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
    if (d.back() != '/')
        d += '/';
    return d + "quondrel-" + std::to_string(getpid()) + "-" + name;
}

// Whole file as bytes; empty when it cannot be read.
inline std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct CommandResult {
    int status = -1;   // exit status, -1 when the command could not run or was killed
    std::string out;   // standard output
};

// Runs a shell command and collects its standard output (standard error passes through).
inline CommandResult run_command(const std::string &command)
{
    CommandResult r;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return r;
}

// The system's Python (Debian's python3 package); a python3 earlier on PATH may be a slow
// version-manager shim.
inline std::string python3()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Quotes a path for the shell.
inline std::string shell_quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace testfx
