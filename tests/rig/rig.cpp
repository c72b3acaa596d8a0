/*
 * Brings the library up on a software adapter with a scripted network, moves its time, and takes
 * it down again with checks for leftovers. The constructor sets the environment, describes the
 * devices and installs the inventory before start(), so that the library finds them during
 * initialization. In manual timing, run_until() moves the adapter and the clock together from
 * timer to timer. The destructor checks the adapter only after clean-up, when nothing should be
 * alive on it.
 */
#include "rig/rig.h"

#include "device/windows/kestrova_win.h"
#include "runtime/registries.h"

#include <gmock/gmock.h>
#include <stdexcept>

// Tests ask for more memory than there is, and expect the heap to say no. The sanitizers' would abort.
// They call these two before they are ready for instrumented code.
extern "C" [[gnu::visibility("default"), gnu::no_sanitize_address]] const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" [[gnu::visibility("default"), gnu::no_sanitize_thread]] const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace kestrova::test {

Rig::Rig(const RigOptions& options)
    : log{options.log_level}, adapter{options.timing, clock.now()}, timing_{options.timing}
{
    // It comes before the test's own variables, so that an entry in options.env can replace it.
    env_.emplace_back("NIBX_INTERFACES", "");
    for (const auto& [name, value] : options.env)
        env_.emplace_back(name, value);

    ports_["127.0.0.1"] = adapter.loopback_luid();
    network.adapters.push_back({.luid = adapter.loopback_luid(),
                                .name = "{loopback}",
                                .friendly_name = "loopback",
                                .is_up = true,
                                .is_loopback = true,
                                .addresses = {ipv4("127.0.0.1")}});
    for (const ExtraDevice& device : options.devices)
        add_device(device);
    set_network_inventory(options.host_network ? nullptr : &network);

    // The destructor does not run when a constructor throws, so the pointer to `network` has to be
    // withdrawn here.
    if (const kvx_status_t status = options.start ? start() : KVX_OK) {
        set_network_inventory(nullptr);
        throw std::runtime_error{"start-up failed with " + std::to_string(status)};
    }
}

Rig::~Rig()
{
    if (kvx_cleanup() == KVX_ERR_BUSY) {
        ADD_FAILURE() << "a stream was left open";
        // The next test should not fail for it.
        delete_registries();
        kvx_cleanup();
    }
    EXPECT_THAT(adapter.live_objects(), testing::IsEmpty());
    if (!refusals_allowed_) {
        EXPECT_THAT(adapter.refusals(), testing::IsEmpty());
    }

    qlam::provider::forget_devices();
    set_network_inventory(nullptr);
    // The last first, in case a variable was set twice.
    while (!env_.empty())
        env_.pop_back();
}

void Rig::add_device(ExtraDevice device)
{
    // Far above the index of any interface of the host.
    const auto number = static_cast<uint32_t>(ports_.size());
    const uint32_t index = 0x800000 + 2 * number;
    const std::string name = "port" + std::to_string(number);
    if (device.mac.back() == 0)
        device.mac.back() = static_cast<uint8_t>(number);

    if (device.vlan_id == 0) {
        network.add_adapter(index, name, device.mac, {device.ip});
    } else {
        network.add_adapter(index, name, device.mac, {});
        network.add_adapter(index + 1, name + "." + std::to_string(device.vlan_id), device.mac, {device.ip},
                            device.vlan_id);
    }
    // The port belongs to the physical adapter even if the address sits on the VLAN adapter above
    // it.
    ports_[device.ip] = platform::ethernet_luid(index);
    adapter.add_port(ports_[device.ip], name);
}

kvx_status_t Rig::start()
{
    qlam::provider::forget_devices();
    log.install();
    const kvx_init_config config{};
    if (const kvx_status_t status = kvx_init(&config); status != KVX_OK || timing_ != Timing::manual)
        return status;
    const kvn_user_clock_params manual{&ManualClock::read, &clock};
    return kvn_use_user_clock_v1(&manual);
}

uint64_t Rig::port_of(const std::string& ip) const
{
    return ports_.at(ip);
}

void Rig::run_until(uint64_t time)
{
    const auto timers = high_priority_manager();
    uint64_t next_timer = settle_timers(*timers, now());
    // The adapter reaches each timer's time before the clock does, so its work up to then is done
    // when the timers are settled. With timers at 4 and 12, a run from 0 to 10 stops at 4 and ends
    // at 10. The max() keeps a time in the past from turning the clock back.
    for (; next_timer <= time; next_timer = settle_timers(*timers, now())) {
        adapter.advance_to(next_timer);
        clock.set(std::max(next_timer, now()));
    }
    adapter.advance_to(time);
    clock.set(std::max(time, now()));
}

} // namespace kestrova::test
