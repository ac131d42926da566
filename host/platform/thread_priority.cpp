#include "host/platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kRaisedNice = -10;

} // namespace

bool raiseThreadPriority()
{
    // On Linux the nice value is per thread when addressed by thread id.
    const id_t thread = id_t(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, thread, kRaisedNice) == 0)
        return true;
    // Without the right to go below 0, take what is allowed: nothing is lost by failing.
    return false;
}

} // namespace platform
