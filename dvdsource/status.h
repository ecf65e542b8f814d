#pragma once
// The decoding session's status: one integer that every decoding loop of the DVD source tests.
//   0        ok
//   1 .. 10  recoverable video errors; the rest of the current slice is abandoned
//   100      error (no picture header found, a stream the decoder refuses)
//   101      end of input
//   102      read error
// Values of 50 and above end decoding; the loops stop as soon as they see one.

enum : int {
    DVDSRC_STATUS_OK = 0,
    DVDSRC_STATUS_FATAL = 50,  // first value that ends decoding
    DVDSRC_STATUS_ERROR = 100,
    DVDSRC_STATUS_END = 101,
    DVDSRC_STATUS_READ_ERROR = 102,
};

extern int dvdsrc_status;
