// One port of the adapter: its objects, its wire, and the turn in which it does its work.
//
// Everything on a port is guarded by its one lock. The port's thread holds it for a turn and a driver call
// for its whole length, so neither the data path nor a command handler takes a lock of its own.
#pragma once

#include "adapter/capabilities.h"
#include "adapter/clock.h"
#include "adapter/completion_queue.h"
#include "adapter/drops.h"
#include "adapter/object.h"
#include "adapter/port_thread.h"
#include "adapter/send/sender.h"
#include "adapter/wire.h"
#include "adapter/wire_refusals.h"
#include "platform/memory.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nibx {

class Receiver;

struct PortIdentity {
    /// Of the host's interface that the port stands for.
    uint64_t luid = 0;
    std::string name;
    uint32_t vendor_id = 0x4B56;
    uint32_t device_id = 0x0A30;
};

class Port final : private FrameSink {
public:
    /// What a test may put in the place of the host.
    struct Overrides {
        /// Both clocks stand at this time.
        std::optional<uint64_t> time_ns;
        /// Sees every sent frame, and says whether it goes on to the wire.
        std::function<bool(std::span<const uint8_t> frame, Instant departure)> tap;
        bool wire_is_real = false;
        /// On the manual clock, how long the wire takes over each frame that is sent, as a system call does.
        uint64_t ns_for_each_frame = 0;
        /// The wire refuses every frame for this errno, as a host does whose link is down; for EAGAIN it
        /// leaves them unsent, as behind a queue that stays full. 0 is none.
        int refusal = 0;
    };

    Port(PortIdentity port_identity, std::unique_ptr<Wire> wire);
    ~Port();

    /// With unlock(), for std::lock_guard.
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

    ObjectTable& objects() { return objects_; }
    Sender& sender() { return sender_; }
    Receiver& receiver() { return *receiver_; }
    Wire& wire() { return *wire_; }
    void* initialisation_segment() const { return segment_.get(); }

    void count_drop(Drop reason, uint64_t frames = 1) { drops_[static_cast<size_t>(reason)] += frames; }
    uint64_t drops(Drop reason);

    /// When the present turn began: the time of all that is sent and received in it.
    Instant now() const { return now_; }

    /// Reads the clocks anew and shows them in the initialisation segment.
    void refresh_clock();

    /// Sends what is due, receives what has arrived and signals armed queues. True when there was traffic.
    bool turn();

    void transmit(std::span<const WireFrame> frames);
    void deliver(std::span<const WireFrame> frames) override;
    void refused(int error, size_t frames) override
    {
        refusals_.refused(error, frames, now_.free_running_ns);
    }
    bool wire_is_real() const { return overrides.wire_is_real || wire_->is_real(); }

    /// Completions are published in runs: those of one queue wait until another queue gets one, or until
    /// deliver_events(). So they come out in the order in which the work was done.
    void complete(CompletionQueue& queue, CompletionOpcode opcode, const Completion& completion)
    {
        if (completing_ != &queue)
            publish_completions();
        completing_ = &queue;
        queue.push(opcode, completion);
    }

    /// A watched queue is asked for its event in every turn, until it has delivered it.
    void watch(CompletionQueue& queue);
    void unwatch(CompletionQueue& queue);
    void deliver_events();

    /// For a port that is being put to use: starts its thread if need be, and keeps it alert for a while.
    void wake();

    /// Called without the lock.
    void stop_thread() { thread_.reset(); }

    /// For a port that is no longer in use: says what its wire refused that it has not said yet.
    void close_refusals() { refusals_.close(identity.name); }

    PortIdentity identity;
    Capabilities capabilities;
    Overrides overrides;

private:
    bool receive();
    void publish_completions();
    void send_on_wire(std::span<const WireFrame> frames);

    PortLock lock_;
    std::unique_ptr<Wire> wire_;
    kestrova::platform::Pages segment_;
    HostClock host_clock_;
    Instant now_;
    std::array<uint64_t, drop_reason_count> drops_{};
    WireRefusals refusals_;
    CompletionQueue* completing_ = nullptr;
    std::vector<CompletionQueue*> watched_;
    Sender sender_;
    std::unique_ptr<Receiver> receiver_;
    ObjectTable objects_;
    std::optional<PortThread> thread_;
};

} // namespace nibx
