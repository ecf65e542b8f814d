#pragma once
// The decoding session's status word. The input, the demultiplexer and the decoders set it; every
// decoding loop stops once it goes above 49.

#include <cstdint>

enum : int32_t {
    STATUS_OK = 0,
    // 1 to 10: recoverable video errors that abandon the rest of a slice.
    STATUS_WARNING_LAST = 10,
    STATUS_STOP = 50,  // loops stop when the status exceeds 49
    STATUS_ERROR = 100,
    STATUS_END = 101,
    STATUS_READ_ERROR = 102,
};

// One decoding thread reads and writes it at a time (the session hands it over between the GUI
// thread and the conversion worker), so it is a plain integer.
extern int32_t session_status;

inline bool session_stopped() { return session_status >= STATUS_STOP; }
