// The user-facing reason why no sound device plays.
#include "host/audio/audio_output.h"

namespace mac {

std::string audio_device_problem()
{
    if (audio_device_open())
        return {};
    std::string why = audio_open_failure();
    return why.empty() ? "no sound device" : "no sound device (" + why + ")";
}

} // namespace mac
