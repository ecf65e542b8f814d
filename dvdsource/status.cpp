#include "dvdsource/status.h"

int32_t session_status = STATUS_OK;
