#pragma once
// A folder that nobody can write in, root included (the tests run as root, for whom a folder's mode
// is no obstacle): an empty file system mounted read-only over it for the life of the object.
//
//   ReadOnlyFolder folder(tmp / "readonly");
//   ASSERT_TRUE(folder.mounted()) << folder.why();

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path))
    {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        mounted_ = ::mount("quondrel-readonly", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed.
    std::string why() const { return "a read-only mount at " + path_ + ": " + std::strerror(error_); }

private:
    std::string path_;
    bool mounted_ = false;
    int error_ = 0;
};
