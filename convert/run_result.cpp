#include "convert/run_result.h"

std::string conversion_failure_text(const ConvertOptions &o)
{
    if (o.errorCode == 0)
        return {};
    return "Could not convert to \"" + o.outputFileName + "\" (error " + std::to_string(o.errorCode) + ")";
}
