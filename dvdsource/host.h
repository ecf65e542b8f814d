#pragma once
// The DVD source's own host seam: the block copy the frame queue calls through a hook. The boxes and
// the progress the source shows are the common host services.

#include <cstddef>

#include "common/host.h"

using MemCopyFn = void *(*)(void *dst, const void *src, size_t count);

extern MemCopyFn mem_copy_hook;

// The block copy behind mem_copy_hook: the odd leading bytes one at a time, then 32-bit words, so
// that any length copies exactly.
void *mem_copy(void *dst, const void *src, size_t count);
void mem_copy_install();
