#include "adapter/test_handle.h"

#include "adapter/driver.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace nibx {
namespace {

template <typename Action>
void for_each_port(Action act)
{
    const std::lock_guard driver_guard{driver().mutex};
    for (const auto& entry : driver().ports()) {
        const std::lock_guard port_guard{*entry.second};
        act(*entry.second);
    }
}

template <typename Action>
decltype(auto) with_port(uint64_t luid, Action act)
{
    const std::lock_guard driver_guard{driver().mutex};
    Port& port = luid == loopback_port ? driver().loopback() : driver().port(luid);
    const std::lock_guard port_guard{port};
    return act(port);
}

std::optional<uint64_t> next_due()
{
    std::optional<uint64_t> earliest;
    for_each_port([&](Port& port) {
        if (const std::optional<uint64_t> due = port.sender().next_due())
            earliest = std::min(*due, earliest.value_or(*due));
    });
    return earliest;
}

} // namespace

struct TestHandle::State final : DriverObserver {
    void on_new_port(Port& port) override
    {
        if (timing == Timing::manual)
            port.overrides.time_ns = now_ns;
        if (is_tapping)
            install_tap(port);
    }

    bool on_call(const char* name, std::span<const uint8_t> bytes, bool releases) override
    {
        bool fails =
            !releases && ++calls_counted >= first_failing && calls_counted - first_failing < failing_count;
        if (keeps_calls || fails_if) {
            DriverCall call{name, {bytes.begin(), bytes.end()}};
            fails = fails || (!releases && fails_if && fails_if(call));
            if (keeps_calls)
                calls.push_back(std::move(call));
        }
        a_call_failed = a_call_failed || fails;
        return !fails;
    }

    void on_refusal(const char* call, const Refusal& refusal) override
    {
        refusals.push_back(std::string{call} + ": " + refusal.what());
    }

    void on_leak(Kind kind) override { ++leaked[static_cast<size_t>(kind)]; }

    void install_tap(Port& port)
    {
        port.overrides.tap = [this, luid = port.identity.luid](std::span<const uint8_t> frame,
                                                               Instant departure) {
            const std::lock_guard guard{tap_mutex};
            if (tap)
                tap({.port = luid,
                     .departure_ns = departure.real_time_ns,
                     .bytes = {frame.begin(), frame.end()}});
            return !wires_are_cut;
        };
    }

    /// Ports stay untapped until a test asks, so that a benchmark measures them as they are.
    template <typename Change>
    void change_tap(Change change)
    {
        is_tapping = true;
        for_each_port([&](Port& port) { install_tap(port); });
        const std::lock_guard guard{tap_mutex};
        change();
    }

    Timing timing = Timing::manual;
    std::atomic<uint64_t> now_ns{0};
    std::atomic<bool> is_tapping{false};

    // Under the driver's mutex.
    size_t calls_counted = 0;
    size_t first_failing = 0;
    size_t failing_count = 0;
    std::function<bool(const DriverCall&)> fails_if;
    bool a_call_failed = false;
    bool keeps_calls = false;
    std::vector<DriverCall> calls;
    std::vector<std::string> refusals;
    std::array<size_t, kind_count> leaked{};

    std::mutex tap_mutex;
    std::function<void(SentFrame&&)> tap;
    std::vector<SentFrame> sent_frames;
    bool wires_are_cut = false;
};

TestHandle::TestHandle(Timing timing, uint64_t start_ns) : state_{std::make_unique<State>()}
{
    state_->timing = timing;
    state_->now_ns = start_ns;

    const std::lock_guard guard{driver().mutex};
    require(driver().observer == nullptr, Status::bad_state, "another TestHandle exists");
    require(driver().open_contexts() == 0, Status::bad_state, "a context was opened before the TestHandle");
    driver().remove_unused_ports();
    driver().observer = state_.get();
}

// A test that failed may have left contexts open, and the next one should not fail for that.
TestHandle::~TestHandle()
{
    const std::lock_guard guard{driver().mutex};
    driver().observer = nullptr;
    driver().close_all();
    driver().remove_unused_ports();
}

uint64_t TestHandle::now() const
{
    return state_->timing == Timing::manual ? state_->now_ns.load() : host_instant().real_time_ns;
}

void TestHandle::step()
{
    for_each_port([&](Port& port) {
        while (port.turn()) {
        }
        // Sending may have taken time.
        if (port.overrides.time_ns)
            state_->now_ns = std::max(state_->now_ns.load(), *port.overrides.time_ns);
    });
}

void TestHandle::advance_to(uint64_t time_ns)
{
    step();
    while (now() < time_ns) {
        jump_to(std::min(next_due().value_or(time_ns), time_ns));
        step();
    }
}

void TestHandle::advance_until_idle()
{
    step();
    while (const std::optional<uint64_t> due = next_due()) {
        jump_to(*due);
        step();
    }
}

void TestHandle::jump_to(uint64_t time_ns)
{
    require(state_->timing == Timing::manual, Status::bad_state, "the clock is not manual");
    state_->now_ns = std::max(time_ns, now());
    for_each_port([&](Port& port) {
        port.overrides.time_ns = state_->now_ns;
        port.refresh_clock();
    });
}

void TestHandle::keep_sent_frames()
{
    state_->change_tap([&] {
        state_->tap = [&frames = state_->sent_frames](SentFrame&& frame) {
            frames.push_back(std::move(frame));
        };
    });
}

std::vector<SentFrame> TestHandle::take_sent_frames()
{
    const std::lock_guard guard{state_->tap_mutex};
    return std::exchange(state_->sent_frames, {});
}

void TestHandle::set_tap(std::function<void(const SentFrame&)> tap)
{
    state_->change_tap([&] { state_->tap = std::move(tap); });
}

void TestHandle::cut_wires(bool cut)
{
    state_->change_tap([&] { state_->wires_are_cut = cut; });
}

void TestHandle::refuse_frames(int error, uint64_t port)
{
    with_port(port, [&](Port& found) { found.overrides.refusal = error; });
}

void TestHandle::inject(std::span<const uint8_t> frame, uint64_t port)
{
    with_port(port, [&](Port& found) {
        const WireFrame arriving{.bytes = frame};
        found.refresh_clock();
        found.deliver({&arriving, 1});
        found.deliver_events();
    });
}

uint64_t TestHandle::drops(Drop reason, uint64_t port) const
{
    return with_port(port, [&](Port& found) { return found.drops(reason); });
}

uint64_t TestHandle::drops(uint64_t port) const
{
    uint64_t total = 0;
    for (size_t reason = 0; reason < drop_reason_count; ++reason)
        total += drops(static_cast<Drop>(reason), port);
    return total;
}

void TestHandle::add_port(uint64_t luid, const std::string& name)
{
    const std::lock_guard guard{driver().mutex};
    driver().add_port({.luid = luid, .name = name}, std::make_unique<InProcessWire>());
}

uint64_t TestHandle::loopback_luid() const
{
    return with_port(loopback_port, [](Port& port) { return port.identity.luid; });
}

void TestHandle::pace_as_on_a_real_wire(uint64_t port)
{
    with_port(port, [](Port& found) { found.overrides.wire_is_real = true; });
}

void TestHandle::take_time_to_send(uint64_t ns_for_each_frame, uint64_t port)
{
    with_port(port, [&](Port& found) { found.overrides.ns_for_each_frame = ns_for_each_frame; });
}

void TestHandle::set_device_ids(uint32_t vendor_id, uint32_t device_id, uint64_t port)
{
    with_port(port, [&](Port& found) {
        found.identity.vendor_id = vendor_id;
        found.identity.device_id = device_id;
    });
}

void TestHandle::set_capability(CapabilityType type, Field field, uint32_t value, uint64_t port)
{
    with_port(port, [&](Port& found) { found.capabilities.set(type, field, value); });
}

void TestHandle::fail_call(size_t n, size_t count)
{
    const std::lock_guard guard{driver().mutex};
    state_->calls_counted = 0;
    state_->first_failing = n;
    state_->failing_count = n != 0 ? count : 0;
    state_->a_call_failed = false;
}

void TestHandle::fail_calls_if(std::function<bool(const DriverCall&)> matches)
{
    const std::lock_guard guard{driver().mutex};
    state_->fails_if = std::move(matches);
}

bool TestHandle::a_call_failed() const
{
    const std::lock_guard guard{driver().mutex};
    return state_->a_call_failed;
}

void TestHandle::keep_calls()
{
    const std::lock_guard guard{driver().mutex};
    state_->keeps_calls = true;
}

std::vector<DriverCall> TestHandle::take_calls()
{
    const std::lock_guard guard{driver().mutex};
    return std::exchange(state_->calls, {});
}

std::vector<std::string> TestHandle::refusals() const
{
    const std::lock_guard guard{driver().mutex};
    return state_->refusals;
}

std::map<std::string, size_t> TestHandle::live_objects() const
{
    std::map<std::string, size_t> live;
    for (size_t kind = 0; kind < kind_count; ++kind) {
        if (const size_t count = live_objects(static_cast<Kind>(kind)); count != 0)
            live[name_of(static_cast<Kind>(kind))] = count;
    }
    const std::lock_guard guard{driver().mutex};
    if (driver().open_contexts() != 0)
        live["context"] = driver().open_contexts();
    return live;
}

size_t TestHandle::live_objects(Kind kind) const
{
    size_t count = 0;
    for_each_port([&](Port& port) { count += port.objects().count(kind); });
    const std::lock_guard guard{driver().mutex};
    return count + state_->leaked[static_cast<size_t>(kind)];
}

} // namespace nibx
