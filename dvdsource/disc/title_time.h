#pragma once
// Where a title's cells lie in its playing time, in real seconds. An IFO counts a cell's length in
// frames of a nominal clock, 30 to the second for NTSC while its pictures run at 30000/1001 (25 for
// PAL, which runs at 25): a cell of 60 NTSC frames lasts 2.002 s, and an hour of cells 3603.6 s.
// Each bound comes from a whole count of those frames, so that where one cell ends and where the
// next one starts is the same number, and a picture k/rate s into the title lies in one cell only.

#include <vector>

#include "dvdsource/disc/cell.h"
#include "dvdsource/disc/ifo.h"

// Real seconds per second of the cells' own count: 1.001 for an NTSC title of an IFO, 1 otherwise
// (PAL, a file list, whose lengths are measured, or a title whose rate is not known).
double title_time_scale(double frame_rate, bool file_list);
double title_time_scale(const DvdTitle &title);

// The start of every cell and the end of the last: count + 1 values from 0. A cell of another
// angle (its length 0) takes no time.
std::vector<double> title_cell_bounds(const DvdCell *cells, int count, double frame_rate, bool file_list);
std::vector<double> title_cell_bounds(const DvdTitle &title);
