#pragma once
// Copying a file in chunks with progress and cancel, for copies to and from removable volumes.
// A copy that is cancelled or fails leaves no file behind: every write is checked and the data
// is flushed to the device before the copy counts as done, so a full memory stick is a failed
// copy, not a short file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class CopyOutcome { Copied, Cancelled, Failed };

// Called before the first chunk (0 bytes done) and after each; returning false cancels.
using CopyProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Copies `from` to `to` in chunks of `chunk` bytes (0 stands for 1 MiB). With `replace` false an
// existing `to` is never touched (the copy fails); with it true an existing file is overwritten.
CopyOutcome copy_file_chunked(const std::string &from, const std::string &to, size_t chunk,
                              const CopyProgress &progress, bool replace);

// Writes the bytes as the file `to` with the same care: checked writes, flushed to the device, no
// file left when anything fails.
bool write_file_checked(const std::string &to, const void *data, size_t size, bool replace);
