// Feeds arbitrary bytes to the AC-3 decoder in packets whose sizes come from the input, with
// either surround setting. Frames must pass the CRC to be decoded, so the fuzzer also gets a
// second path: the input with its CRC fixed up, which reaches the audio block parser.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdsource/ac3/ac3.h"

namespace {

uint16_t crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

int frame_bytes(uint8_t code_byte)
{
    static const int kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
    const int fscod = code_byte >> 6, code = code_byte & 0x3F;
    if (code > 37 || fscod == 3)
        return 0;
    const int k = kbps[code / 2];
    return 2 * (fscod == 0 ? 2 * k : fscod == 1 ? k * 15360 / 7056 + (code & 1) : 3 * k);
}

void feed(const uint8_t *data, size_t size, size_t packet)
{
    for (size_t pos = 0; pos < size; pos += packet) {
        const size_t len = size - pos < packet ? size - pos : packet;
        int first = 1;
        const int bytes = ac3_decode_buffer(data + pos, static_cast<int>(len), &first);
        if (bytes < 0 || bytes > kAc3PcmOutBytes || bytes % kAc3FrameOutBytes)
            __builtin_trap();
    }
    for (int i = 0; i < 64; ++i) {
        int first = 1;
        if (ac3_decode_buffer(nullptr, 0, &first) == 0)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t packet = 1 + data[0] * 16u;
    ac3_set_output_settings(3.0, data[1] & 1);
    ac3_reset();
    feed(data + 2, size - 2, packet);

    // the same bytes made into one frame with a good CRC: sync word, then the input
    if (size >= 8) {
        std::vector<uint8_t> frame = {0x0B, 0x77};
        frame.insert(frame.end(), data + 2, data + size);
        const int n = frame_bytes(frame[4]);
        if (n > 0) {
            frame.resize(static_cast<size_t>(n), 0);
            frame[n - 2] = frame[n - 1] = 0;
            const uint16_t crc = crc16(frame.data() + 2, static_cast<size_t>(n - 4));
            frame[n - 2] = static_cast<uint8_t>(crc >> 8);
            frame[n - 1] = static_cast<uint8_t>(crc);
            ac3_reset();
            feed(frame.data(), frame.size(), packet);
            feed(frame.data(), frame.size(), packet);  // again, on the state it left
        }
    }
    return 0;
}
