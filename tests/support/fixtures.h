#pragma once
// What every test that reads generated material or runs a reference tool shares: where the
// material is (see tests/fixtures/gen/ for what is made), reading and writing files, running a
// command, and REQUIRE_FIXTURE, which fails a test whose material is missing.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testfx {

// The material folder, from QUONDREL_FIXTURES (set for every test CTest runs); empty when a test
// program is started by hand without it.
std::string fixtures_dir();

// DIR/rel, e.g. fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB").
std::string fixture_path(const std::string &rel);

// A file name in the temporary folder that no other test process uses: several build trees run
// their suites on one machine at the same time, and the temporary folder is shared.
std::string temp_path(const std::string &name);

bool is_file(const std::string &path);
bool is_dir(const std::string &path);

// Whole file as bytes or text; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string &path);
std::string read_text(const std::string &path);
// Replaces the file's contents; false when it cannot be written in full.
bool write_file(const std::string &path, const std::vector<uint8_t> &data);

struct CommandResult {
    int status = -1;  // exit status, -1 when the command could not run or was killed
    std::string out;  // standard output
};

// Runs a shell command and collects its standard output (standard error passes through).
CommandResult run_command(const std::string &command);

// The system's Python (Debian's python3 package); a python3 earlier on PATH may be a slow
// version-manager shim.
std::string python3();

// Quotes a path for the shell.
std::string shell_quote(const std::string &s);

// A scratch folder removed with its contents when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testfx

// Ends the test with a failure naming the file when generated material is missing: material that
// was renamed or never made must fail the run, not let it pass with the test unrun.
#define REQUIRE_FIXTURE(path)                                                                                \
    do {                                                                                                     \
        const std::string required_path_ = (path);                                                           \
        ASSERT_TRUE(testfx::is_file(required_path_) || testfx::is_dir(required_path_))                       \
            << "missing test material: " << required_path_;                                                  \
    } while (0)
