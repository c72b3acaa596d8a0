#include "support/linux/network_namespace.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sched.h>

namespace kestrova::test {

NetworkNamespace::NetworkNamespace()
    : home_{open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)},
      entered_{home_.is_open() && unshare(CLONE_NEWNET) == 0}
{
    if (entered_)
        std::ofstream{"/proc/sys/net/ipv6/conf/default/disable_ipv6"} << 1;
}

NetworkNamespace::~NetworkNamespace()
{
    if (entered_)
        setns(home_.get(), CLONE_NEWNET);
}

bool NetworkNamespace::ip(const std::string& arguments) const
{
    return entered_ && std::system(("ip " + arguments).c_str()) == 0;
}

bool NetworkNamespace::add_veth_pair(const std::string& one, const std::string& other) const
{
    return ip("link add " + one + " type veth peer name " + other) && ip("link set " + one + " up") &&
           ip("link set " + other + " up");
}

} // namespace kestrova::test
