#pragma once
// Damage made at test time in copies of a generated VOB: the packs of a sound track found with
// their time stamps, whole sectors zeroed, bits flipped in what they carry.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vobdamage {

constexpr size_t kSector = 2048;

// A pack whose first packet is a sound track: AC-3 or LPCM in private stream 1, or MPEG audio.
struct SoundPack {
    int id;  // the sub-stream id in private stream 1 (0x80 AC-3, 0xA0 LPCM ...), else the PES id
    size_t sector;
    double seconds;  // its time stamp (or -1 without one)
    size_t payload;  // offset in the VOB of the first byte after the headers
};

inline double pts_seconds(const uint8_t *p)
{
    const uint64_t t = (static_cast<uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
                       (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) |
                       (p[4] >> 1);
    return static_cast<double>(t) / 90000.0;
}

// The packs of the track `want` (-1: of every track), in order.
inline std::vector<SoundPack> sound_packs(const std::vector<uint8_t> &vob, int want = -1)
{
    std::vector<SoundPack> found;
    for (size_t at = 0; at + kSector <= vob.size(); at += kSector) {
        const uint8_t *p = vob.data() + at;
        if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA)
            continue;
        const size_t pes = 14 + (p[13] & 7);
        const uint8_t *q = p + pes;
        if (q[0] || q[1] || q[2] != 1)
            continue;
        const bool mpeg_audio = (q[3] & 0xE0) == 0xC0;
        if (q[3] != 0xBD && !mpeg_audio)
            continue;
        size_t data = pes + 9 + q[8];
        if (data + 8 > kSector)
            continue;
        int id = q[3];
        if (!mpeg_audio) {
            id = p[data];
            if ((id & 0xF8) == 0x80)
                data += 4;  // sub-stream id, frame count, first access unit pointer
            else if ((id & 0xF8) == 0xA0)
                data += 7;  // the same and the LPCM header
            else
                continue;
        }
        if (want >= 0 && id != want)
            continue;
        found.push_back({id, at / kSector, (q[7] & 0x80) ? pts_seconds(q + 9) : -1.0, at + data});
    }
    return found;
}

// Zeroes `count` packs of the track `id` (-1: any) from the first whose stamp lies `place` seconds
// or more after the first pack's, at each place; returns the sectors zeroed.
inline std::vector<size_t> zero_sound_packs(std::vector<uint8_t> &vob, int count,
                                            const std::vector<double> &places, int id = -1)
{
    const std::vector<SoundPack> packs = sound_packs(vob, id);
    std::vector<size_t> zeroed;
    if (packs.empty())
        return zeroed;
    const double first = packs.front().seconds;
    for (double place : places) {
        size_t i = 0;
        while (i < packs.size() && packs[i].seconds - first < place)
            ++i;
        for (size_t k = i; k < i + static_cast<size_t>(count) && k < packs.size(); ++k) {
            const auto from = vob.begin() + static_cast<long>(packs[k].sector * kSector);
            std::fill(from, from + static_cast<long>(kSector), 0);
            zeroed.push_back(packs[k].sector);
        }
    }
    return zeroed;
}

// Zeroes every pack of the track `id` (-1: any) whose stamp lies less than `seconds` after the first
// pack's; returns the sectors zeroed.
inline std::vector<size_t> zero_first_sound_packs(std::vector<uint8_t> &vob, double seconds, int id = -1)
{
    const std::vector<SoundPack> packs = sound_packs(vob, id);
    std::vector<size_t> zeroed;
    for (const SoundPack &p : packs) {
        if (p.seconds - packs.front().seconds >= seconds)
            break;
        const auto from = vob.begin() + static_cast<long>(p.sector * kSector);
        std::fill(from, from + static_cast<long>(kSector), 0);
        zeroed.push_back(p.sector);
    }
    return zeroed;
}

// Flips one bit of what `count` packs of the track `id` (-1: any) carry, chosen with `seed` among
// those whose stamp, in seconds after the first pack's, lies where `allowed` says; returns the
// packs' sectors.
template <typename Allowed>
std::vector<size_t> flip_sound_bits(std::vector<uint8_t> &vob, int count, uint32_t seed, Allowed allowed,
                                    int id = -1)
{
    const std::vector<SoundPack> packs = sound_packs(vob, id);
    std::vector<size_t> chosen;
    if (packs.empty())
        return chosen;
    std::vector<SoundPack> candidates;
    for (const SoundPack &p : packs)
        if (p.seconds >= 0 && allowed(p.seconds - packs.front().seconds))
            candidates.push_back(p);
    std::mt19937 rng(seed);
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (int k = 0; k < count && k < static_cast<int>(candidates.size()); ++k) {
        const SoundPack &p = candidates[static_cast<size_t>(k)];
        const size_t end = (p.sector + 1) * kSector;
        const size_t byte = p.payload + rng() % (end - p.payload);
        vob[byte] ^= static_cast<uint8_t>(1u << (rng() % 8));
        chosen.push_back(p.sector);
    }
    return chosen;
}

}  // namespace vobdamage
