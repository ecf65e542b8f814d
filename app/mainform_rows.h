#pragma once
// What the main window's source files share: where a row keeps its job, and the guard of the
// handlers that may not run while a source is added.

#include <Qt>

namespace mainform_detail {
constexpr int JobRole = Qt::UserRole;
}  // namespace mainform_detail

// Marks which handlers may not run while a source is added: their scan and probe let events
// through, and the DVD source has one state per process.
#define RETURN_WHILE_ADDING()                                                                                \
    do {                                                                                                     \
        if (adding_ > 0)                                                                                     \
            return;                                                                                          \
    } while (0)
