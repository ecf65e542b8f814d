#pragma once
// The title table as the rest of the program reads it: a title set's titles with their cells, sound
// and subpicture labels as the IFO gives them (disc/ifo), and where the cells lie in a title's
// playing time (disc/title_time).

#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/title_time.h"
