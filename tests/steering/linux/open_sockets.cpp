/*
 * Raises the process's soft limit on open files to at least the count, and returns false if the
 * system refuses.
 */
#include "../steering_fixture.h"

#include <algorithm>
#include <sys/resource.h>

bool kestrova::test::allow_open_sockets(size_t count)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, count);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
