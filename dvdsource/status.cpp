#include "dvdsource/status.h"

int dvdsrc_status = DVDSRC_STATUS_OK;
