#include "platform/event_channel.h"

#include "platform/linux/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrova::platform {
namespace {

int descriptor_of(EventChannelHandle channel)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(channel));
}

/// Signals through a duplicate, so that it never writes to a descriptor number that was closed and reused.
class EventCounter final : public EventSource {
public:
    explicit EventCounter(int channel) : descriptor_{fcntl(channel, F_DUPFD_CLOEXEC, 0)} {}

    bool is_open() const { return descriptor_.is_open(); }

    bool request(void*) override
    {
        eventfd_t past_signals = 0;
        return eventfd_read(descriptor_.get(), &past_signals) == 0 || errno == EAGAIN;
    }

    void signal() override { eventfd_write(descriptor_.get(), 1); }

    // A request holds nothing of the application's here.
    void cancel() override {}

private:
    FileDescriptor descriptor_;
};

} // namespace

EventChannelHandle open_event_channel()
{
    return reinterpret_cast<EventChannelHandle>(intptr_t{eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)});
}

void close_event_channel(EventChannelHandle channel)
{
    if (channel != invalid_event_channel)
        close(descriptor_of(channel));
}

std::unique_ptr<EventSource> EventSource::attach(EventChannelHandle channel)
{
    auto source = std::make_unique<EventCounter>(descriptor_of(channel));
    if (!source->is_open())
        return nullptr;
    return source;
}

} // namespace kestrova::platform
