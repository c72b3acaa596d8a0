// Captures on the sending interface, which make its wire slower: the kernel copies every frame for each of
// them inside the sender's system call, as a slower host's packet path costs more.
#pragma once

#include "platform/linux/file_descriptor.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace kestrova::bench {

/// That many `dumpcap` processes capture on the interface, to /dev/null, while this exists. They are made in
/// the calling thread's network.
class Captures {
public:
    Captures(const char* interface, uint32_t count);
    Captures(const Captures&) = delete;
    Captures& operator=(const Captures&) = delete;
    ~Captures() = default;

private:
    /// Ends them, by their ids, however the constructor left. A capture whose standard error is closed dies
    /// of the next line that it writes, so their pipes stay open until then.
    struct Processes {
        Processes() = default;
        Processes(const Processes&) = delete;
        Processes& operator=(const Processes&) = delete;
        ~Processes();

        std::vector<pid_t> ids;
        std::vector<std::unique_ptr<platform::FileDescriptor>> outputs;
    };

    void start(const char* interface);

    Processes processes_;
};

} // namespace kestrova::bench
