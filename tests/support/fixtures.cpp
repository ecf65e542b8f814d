#include "tests/support/fixtures.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Each test program works in a scratch folder of its own (testing::TempDir() answers it): test
// programs running side by side, in one build tree or in several on the machine, write files of
// the same names there and must not read each other's. The user's configuration folder moves
// into it too, so that a window test that forgets to choose a settings file of its own writes
// nothing (a skin name, an output folder) into the settings of whoever runs the tests.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char tmpl[] = "/tmp/quondrel-tests-XXXXXX";
        if (const char *d = ::mkdtemp(tmpl)) {
            path = d;
            ::setenv("TEST_TMPDIR", (path + "/").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        }
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};
const ScratchFolder scratch_folder;

}  // namespace

namespace testfx {

std::string fixtures_dir()
{
    const char *dir = std::getenv("QUONDREL_FIXTURES");
    return dir ? std::string(dir) : std::string();
}

std::string fixture_path(const std::string &rel) { return fixtures_dir() + "/" + rel; }

bool is_file(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string temp_path(const std::string &name)
{
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
    if (d.back() != '/')
        d += '/';
    return d + "quondrel-" + std::to_string(getpid()) + "-" + name;
}

bool is_dir(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return bool(out);
}

CommandResult run_command(const std::string &command)
{
    CommandResult r;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string python3() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string shell_quote(const std::string &s)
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

TempDir::TempDir()
{
    char tmpl[] = "/tmp/quondrel-test-XXXXXX";
    const char *d = ::mkdtemp(tmpl);
    path_ = d ? d : "";
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace testfx
