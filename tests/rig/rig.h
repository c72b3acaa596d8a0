// The whole library, started through its exports, on the software adapter.
#pragma once

#include "adapter/test_handle.h"
#include "rig/scripted_network.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/scoped_env.h"

#include <kestrova/kestrova.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace kestrova::test {

/// One more device, on a port with an in-process wire of its own.
struct ExtraDevice {
    /// From 127.0.0.0/8, since streams bind sockets to it.
    std::string ip;
    /// 0 for none.
    uint16_t vlan_id = 0;
    platform::MacAddress mac{0x02, 0x4B, 0x56, 0x00, 0x00, 0x00};
};

using Timing = nibx::TestHandle::Timing;

struct RigOptions {
    /// With `manual`, one clock drives the library and the adapter, and only the test moves it. With
    /// `threads` the adapter runs by itself, and the library is on the system clock.
    Timing timing = Timing::manual;
    /// Set for as long as the rig lives.
    std::map<std::string, std::string> env;
    /// Beside 127.0.0.1. A MAC address that ends in 0 gets the device's number there: 1, 2 and so on.
    std::vector<ExtraDevice> devices;
    /// Without it, the test prepares `adapter` and `network` first and then calls start().
    bool start = true;
    /// The library looks at the host's real interfaces and not at `network`.
    bool host_network = false;
    LogLevel log_level = LogLevel::debug;
};

/// When it goes, it fails the test unless clean-up succeeds, no object is left on the adapter, and the
/// adapter had nothing to refuse. One exists at a time.
class Rig {
public:
    explicit Rig(const RigOptions& options = {});
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    ~Rig();

    /// Starts the library, also anew after the test's own clean-up.
    kvx_status_t start();

    /// For a test that provokes the adapter on purpose.
    void allow_refusals() { refusals_allowed_ = true; }

    Timing timing() const { return timing_; }

    /// The port of an extra device or of 127.0.0.1, for the operations of `adapter`.
    uint64_t port_of(const std::string& ip) const;

    // The manual clock. Send times and the frames' departure times are both on its scale.

    uint64_t now() const { return clock.now(); }

    /// Lets time pass. Each timer fires at its due time, and each packet leaves at its own.
    void run_until(uint64_t time);
    void run_for(uint64_t duration) { run_until(now() + duration); }

    /// Does all that is due now: timers, doorbells, packets, completions.
    void step() { run_until(now()); }

    LogCapture log;
    ManualClock clock;
    nibx::TestHandle adapter;
    ScriptedNetwork network;

private:
    void add_device(ExtraDevice device);

    Timing timing_;
    std::list<ScopedEnv> env_;
    std::map<std::string, uint64_t> ports_;
    bool refusals_allowed_ = false;
};

} // namespace kestrova::test
