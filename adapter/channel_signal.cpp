#include "adapter/channel_signal.h"

#include <map>

namespace nibx {

std::shared_ptr<ChannelSignal> ChannelSignal::of(kestrova::platform::EventChannelHandle channel)
{
    // A channel is closed only after the queues that signal it are gone, so a handle that is reused names a
    // new channel, whose entry has expired.
    static std::mutex mutex;
    static std::map<kestrova::platform::EventChannelHandle, std::weak_ptr<ChannelSignal>> signals;

    const std::lock_guard guard{mutex};
    std::erase_if(signals, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<ChannelSignal>& kept = signals[channel];
    if (std::shared_ptr<ChannelSignal> signal = kept.lock())
        return signal;
    std::unique_ptr<kestrova::platform::EventSource> source =
        kestrova::platform::EventSource::attach(channel);
    if (source == nullptr) {
        signals.erase(channel);
        return nullptr;
    }
    auto signal = std::make_shared<ChannelSignal>(std::move(source));
    kept = signal;
    return signal;
}

} // namespace nibx
