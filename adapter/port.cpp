#include "adapter/port.h"

#include "adapter/receive/receiver.h"
#include "util/byte_order.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

namespace nibx {
namespace {

constexpr size_t segment_size = 0x2000;
constexpr size_t real_time_word = 0x1040;

} // namespace

Port::Port(PortIdentity port_identity, std::unique_ptr<Wire> wire)
    : identity{std::move(port_identity)},
      wire_{std::move(wire)},
      segment_{kestrova::platform::allocate_pages(segment_size)},
      sender_{*this},
      receiver_{std::make_unique<Receiver>(*this)}
{
    if (segment_ == nullptr)
        throw std::bad_alloc{};
}

Port::~Port() = default;

uint64_t Port::drops(Drop reason)
{
    count_drop(Drop::wire_overrun, wire_->take_overruns());
    return drops_[static_cast<size_t>(reason)];
}

void Port::refresh_clock()
{
    now_ = overrides.time_ns ? Instant{*overrides.time_ns, *overrides.time_ns} : host_clock_.now();
    std::atomic_ref{*reinterpret_cast<uint64_t*>(&segment_[real_time_word])}.store(
        kestrova::to_big_endian(now_.timestamp(TimestampFormat::real_time)), std::memory_order_relaxed);
}

bool Port::turn()
{
    refresh_clock();
    const bool sent = sender_.turn();
    const bool received = receive();
    deliver_events();
    refusals_.tell(identity.name, now_.free_running_ns);
    return sent || received;
}

// The chatter of a network, which no rule wants, is no traffic: it would keep the thread spinning for ever.
bool Port::receive()
{
    const uint64_t& strays = drops_[static_cast<size_t>(Drop::no_rule)];
    const uint64_t strays_before = strays;
    const size_t arrived = wire_->receive(*this);
    return arrived == Wire::max_batch || arrived > strays - strays_before;
}

void Port::transmit(std::span<const WireFrame> frames)
{
    if (!overrides.tap && overrides.ns_for_each_frame == 0 && overrides.refusal == 0) {
        send_on_wire(frames);
        return;
    }
    // A frame leaves when the wire is done with it.
    for (const WireFrame& frame : frames) {
        if (overrides.time_ns && overrides.ns_for_each_frame != 0) {
            *overrides.time_ns += overrides.ns_for_each_frame;
            refresh_clock();
        }
        if (overrides.tap && !overrides.tap(frame.bytes, now_))
            continue;
        if (overrides.refusal == 0) {
            send_on_wire({&frame, 1});
            continue;
        }
        refused(overrides.refusal, 1);
        count_drop(Drop::wire_refused);
    }
}

void Port::send_on_wire(std::span<const WireFrame> frames)
{
    const size_t unsent = wire_->send(frames, *this);
    count_drop(Drop::wire_refused, unsent);
    if (unsent != frames.size())
        refusals_.taken(now_.free_running_ns);
}

void Port::deliver(std::span<const WireFrame> frames)
{
    receiver_->receive(frames);
}

void Port::watch(CompletionQueue& queue)
{
    if (std::find(watched_.begin(), watched_.end(), &queue) == watched_.end())
        watched_.push_back(&queue);
}

void Port::unwatch(CompletionQueue& queue)
{
    std::erase(watched_, &queue);
}

void Port::publish_completions()
{
    if (CompletionQueue* const queue = std::exchange(completing_, nullptr))
        queue->publish();
}

void Port::deliver_events()
{
    publish_completions();
    std::erase_if(watched_, [](CompletionQueue* queue) { return queue->deliver_event(); });
}

void Port::wake()
{
    if (overrides.time_ns)
        return;
    if (!thread_)
        thread_.emplace(*this, lock_);
    thread_->expect_traffic();
}

} // namespace nibx
