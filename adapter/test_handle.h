// A test's hold on the software adapter. It is part of the target nibx_objects and not of the shared library.
#pragma once

#include "adapter/capabilities.h"
#include "adapter/drops.h"
#include "adapter/object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nibx {

/// A port is named by its LUID; the loopback port also by this.
constexpr uint64_t loopback_port = 0;

struct SentFrame {
    uint64_t port = 0;
    /// On the real-time clock.
    uint64_t departure_ns = 0;
    std::vector<uint8_t> bytes;
};

struct DriverCall {
    /// The entry point, such as "nibx_obj_create".
    std::string name;
    /// The command, rule or pacing record that it was given, if any.
    std::vector<uint8_t> bytes;

    /// Of a command.
    uint16_t opcode() const { return bytes.size() < 2 ? 0 : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
};

/// One exists at a time. Make it before the first context is opened and let it go after the last is closed:
/// it starts from a fresh adapter and leaves one behind. Every operation may be called from any thread.
class TestHandle {
public:
    enum class Timing {
        /// No port has a thread. Time stands still, and the same on both clocks, until the test moves it.
        manual,
        /// Ports run as they do for an application.
        threads,
    };

    explicit TestHandle(Timing timing = Timing::manual, uint64_t start_ns = 0);
    ~TestHandle();

    // The manual clock

    uint64_t now() const;

    /// Does all the work that is due now: reads doorbells, sends, receives, completes, signals.
    void step();

    /// Steps now, at every moment on the way at which a packet's turn is due, and at `time_ns`.
    void advance_to(uint64_t time_ns);
    void advance_by(uint64_t duration_ns) { advance_to(now() + duration_ns); }

    /// Advances until every send queue has done all that was rung, and no further.
    void advance_until_idle();

    /// Sets the clock without a step, as if the ports' threads had been held up until then.
    void jump_to(uint64_t time_ns);

    // Frames

    /// From now on sent frames are kept for take_sent_frames().
    void keep_sent_frames();
    std::vector<SentFrame> take_sent_frames();

    /// Shows `tap` each sent frame instead. It runs under the port's lock, so it must not call the adapter.
    void set_tap(std::function<void(const SentFrame&)> tap);

    /// While the wires are cut, sent frames reach the tap and go no further.
    void cut_wires(bool cut = true);

    /// From now on the port's wire refuses every frame for this errno, as a host does whose link is down; for
    /// EAGAIN it leaves them unsent, as behind a queue that stays full. 0 ends that.
    void refuse_frames(int error, uint64_t port = loopback_port);

    /// The frame arrives at once, as it stands; its checksums are checked.
    void inject(std::span<const uint8_t> frame, uint64_t port = loopback_port);

    uint64_t drops(Drop reason, uint64_t port = loopback_port) const;
    /// For every reason.
    uint64_t drops(uint64_t port = loopback_port) const;

    // Ports

    /// One more port with an in-process wire of its own. It shows in device lists that are asked for later.
    void add_port(uint64_t luid, const std::string& name);

    uint64_t loopback_luid() const;

    /// After a hold-up the port catches up as gently as it would on a real wire, and not at once.
    void pace_as_on_a_real_wire(uint64_t port = loopback_port);
    /// Each frame sent moves the manual clock on by so much, as a real wire's system call takes its time.
    void take_time_to_send(uint64_t ns_for_each_frame, uint64_t port = loopback_port);

    void set_device_ids(uint32_t vendor_id, uint32_t device_id, uint64_t port = loopback_port);
    void set_capability(CapabilityType type, Field field, uint32_t value, uint64_t port = loopback_port);

    // Driver calls

    /// Makes the n-th call from now fail (1 is the next; 0 is none), and `count` - 1 after it, without any
    /// effect on the adapter. Calls that release or cancel something are not counted, and never fail this
    /// way.
    void fail_call(size_t n, size_t count = 1);

    /// Makes every call fail for which `matches` is true; an empty function ends that.
    void fail_calls_if(std::function<bool(const DriverCall&)> matches);

    /// Whether a call was made to fail since the last fail_call(): a sweep ends when none was.
    bool a_call_failed() const;

    /// From now on every call is kept for take_calls(), the releasing ones too.
    void keep_calls();
    std::vector<DriverCall> take_calls();

    /// Why the adapter has refused commands and calls. Empty for a user that keeps the rules.
    std::vector<std::string> refusals() const;

    // Objects, on all ports. One that was still alive when its context was closed counts on: it has leaked.

    /// How many there are of each kind that has any, such as {"send queue", 1}; open contexts are "context".
    std::map<std::string, size_t> live_objects() const;
    size_t live_objects(Kind kind) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace nibx
