/*
 * Copies a file, or writes a buffer, to a path. Every write is checked and the result is flushed
 * with fsync before it counts, and the target is removed whenever the outcome is not a success.
 * Unless replacing, both entry points open the target with O_EXCL, so an existing file makes them
 * fail. Both send their data through write_all.
 */
#include "platform/filecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Writes all n bytes, looping over short writes and retrying when a signal interrupts. A write
// that returns 0 counts as failure, so the loop cannot spin on a descriptor that accepts nothing.
bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

CopyOutcome copy_file_chunked(const std::string &from, const std::string &to, size_t chunk,
                              const CopyProgress &progress, bool replace)
{
    if (chunk == 0)
        chunk = 1 << 20;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return CopyOutcome::Failed;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return CopyOutcome::Failed;
    }
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    // Progress is asked before the target is opened, so a cancel here leaves no file at all, not
    // even an empty one.
    if (progress && !progress(0, total)) {
        ::close(in);
        return CopyOutcome::Cancelled;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (out < 0) {
        ::close(in);
        return CopyOutcome::Failed;
    }
    std::vector<uint8_t> buffer(chunk);
    uint64_t done = 0;
    CopyOutcome outcome = CopyOutcome::Copied;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = CopyOutcome::Failed;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out, buffer.data(), static_cast<size_t>(n))) {
            outcome = CopyOutcome::Failed;
            break;
        }
        done += static_cast<uint64_t>(n);
        if (progress && !progress(done, total)) {
            outcome = CopyOutcome::Cancelled;
            break;
        }
    }
    ::close(in);
    // A removable medium may report a full device only when its data is written out.
    if (outcome == CopyOutcome::Copied && ::fsync(out) != 0)
        outcome = CopyOutcome::Failed;
    if (::close(out) != 0 && outcome == CopyOutcome::Copied)
        outcome = CopyOutcome::Failed;
    // The partial file is unlinked only here, after the target was opened. An O_EXCL open that
    // failed on an existing file returned earlier and leaves that file alone.
    if (outcome != CopyOutcome::Copied)
        ::unlink(to.c_str());
    return outcome;
}

bool write_file_checked(const std::string &to, const void *data, size_t size, bool replace)
{
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (out < 0)
        return false;
    bool ok = write_all(out, static_cast<const uint8_t *>(data), size) && ::fsync(out) == 0;
    // close is evaluated first in the &&, so it runs even when the write or fsync already failed.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}
