// Placeholder until the motion-compensation module lands: forms no prediction.
#include "dvdsource/mpeg2/decoder.h"

void mc_predict_macroblock(int, int, int, int, const int[2][2][2], const int[2][2], const int[2]) {}
