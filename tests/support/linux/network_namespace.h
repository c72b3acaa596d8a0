// A network of the test's own, with no route out.
#pragma once

#include "platform/linux/file_descriptor.h"

#include <string>

namespace kestrova::test {

/// Moves the calling thread into a new network namespace, and back when it goes. Sockets and threads that
/// were made meanwhile stay inside; the host removes the namespace with the last of them.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();

    /// False without the privilege. Skip the test then.
    bool is_entered() const { return entered_; }

    /// Runs `ip` with these arguments, inside the namespace only. True when it succeeded.
    bool ip(const std::string& arguments) const;

    /// Two interfaces joined by a cable, both up, and silent: they have no address, and IPv6 is off.
    bool add_veth_pair(const std::string& one, const std::string& other) const;

private:
    platform::FileDescriptor home_;
    bool entered_;
};

} // namespace kestrova::test
