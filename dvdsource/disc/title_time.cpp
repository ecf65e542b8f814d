/*
 * Turns a title's cell durations into running bounds in real seconds. nominal_clock picks the
 * frame clock from the rate: 30 near 30000/1001, 25 near 25, and 0 for a file list or any other
 * rate. Both title_time_scale and title_cell_bounds use it, so they agree on which titles count
 * NTSC frames. Each DvdTitle overload forwards the title's cells, rate and file-list flag.
 */
#include "dvdsource/disc/title_time.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kNtscRate = 30000.0 / 1001.0;

// The 0.01 tolerance lets a rate stored as 29.97 match 30000/1001 (29.97003).
bool near(double a, double b) { return std::abs(a - b) < 0.01; }

// The nominal clock an IFO counts a title's frames with; 0 where the lengths are plain seconds.
int nominal_clock(double frame_rate, bool file_list)
{
    if (file_list)
        return 0;
    if (near(frame_rate, kNtscRate))
        return 30;
    if (near(frame_rate, 25.0))
        return 25;
    return 0;
}

}  // namespace

double title_time_scale(double frame_rate, bool file_list)
{
    return nominal_clock(frame_rate, file_list) == 30 ? 1.001 : 1.0;
}

double title_time_scale(const DvdTitle &title)
{
    return title_time_scale(title.frame_rate, title.is_file_list != 0);
}

std::vector<double> title_cell_bounds(const DvdCell *cells, int count, double frame_rate, bool file_list)
{
    std::vector<double> bounds;
    bounds.push_back(0.0);
    const int clock = nominal_clock(frame_rate, file_list);
    int64_t frames = 0;
    double seconds = 0.0;
    // Null cells or a count of 0 give only the starting 0.
    for (int i = 0; cells && i < count; ++i) {
        // A negative duration counts as 0.
        const double d = cells[i].duration > 0 ? cells[i].duration : 0.0;
        if (clock == 0) {
            seconds += d;
            bounds.push_back(seconds);
            continue;
        }
        // Each cell is rounded to whole frames, and the count is kept as an integer, so rounding
        // cannot build up across cells. A 2.0 s cell at clock 30 is 60 frames, and its bound is 60
        // * 1001 / 30000 = 2.002 s.
        frames += std::llround(d * clock);
        // NTSC: 30 frames of the count are 1.001 s.
        bounds.push_back(clock == 30 ? static_cast<double>(frames) * 1001.0 / 30000.0
                                     : static_cast<double>(frames) / clock);
    }
    return bounds;
}

std::vector<double> title_cell_bounds(const DvdTitle &title)
{
    return title_cell_bounds(title.cells, title.cell_count, title.frame_rate, title.is_file_list != 0);
}
