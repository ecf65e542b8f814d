#pragma once
// Names of the video syntax that the headers, the slice layer and the motion compensation share:
// start codes, extension ids, picture types and structures, macroblock type bits, motion types.

#include <cstdint>

// The 24 bits every start code begins with.
inline constexpr uint32_t START_CODE_PREFIX = 0x000001;

// Start codes, as the 32 bits 0x000001xx.
enum : uint32_t {
    PICTURE_START_CODE = 0x100,
    SLICE_START_CODE_FIRST = 0x101,
    SLICE_START_CODE_LAST = 0x1AF,
    USER_DATA_START_CODE = 0x1B2,
    SEQUENCE_HEADER_CODE = 0x1B3,
    EXTENSION_START_CODE = 0x1B5,
    SEQUENCE_END_CODE = 0x1B7,
    GROUP_START_CODE = 0x1B8,
};

// extension_start_code_identifier
enum : int {
    EXT_SEQUENCE = 1,
    EXT_SEQUENCE_DISPLAY = 2,
    EXT_QUANT_MATRIX = 3,
    EXT_COPYRIGHT = 4,
    EXT_PICTURE_DISPLAY = 7,
    EXT_PICTURE_CODING = 8,
};

// picture_coding_type
enum : int { PIC_I = 1, PIC_P = 2, PIC_B = 3, PIC_D = 4 };
// picture_structure
enum : int { PIC_TOP_FIELD = 1, PIC_BOTTOM_FIELD = 2, PIC_FRAME = 3 };
// Macroblock type bits as the variable-length tables give them.
enum : int {
    MBT_INTRA = 1,
    MBT_PATTERN = 2,
    MBT_BACKWARD = 4,
    MBT_FORWARD = 8,
    MBT_QUANT = 16,
};
// motion_type: frame pictures use FIELD, FRAME, DUAL_PRIME; field pictures FIELD, 16X8, DUAL_PRIME.
enum : int { MC_FIELD = 1, MC_FRAME = 2, MC_16X8 = 2, MC_DUAL_PRIME = 3 };
