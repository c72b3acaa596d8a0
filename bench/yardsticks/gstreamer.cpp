#include "bench/yardsticks/gstreamer.h"

#include "bench/harness/veth.h"
#include "bench/streams/packet.h"
#include "core/format_text.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace kestrova::bench {

bool send_with_gstreamer(uint64_t frames)
{
    // One picture, repeated: like ours, it spends no time on drawing. The queue gives the sink its own
    // thread.
    const std::string command = format_text(
        "gst-launch-1.0 --quiet videotestsrc num-buffers=1"
        " ! video/x-raw,format=UYVP,width=1920,height=1080"
        " ! imagefreeze num-buffers={} ! video/x-raw,framerate={}/1 ! rtpvrawpay mtu={} ! queue max-size-buffers=0"
        " ! udpsink bind-address={} host={} port={} auto-multicast=false loop=false",
        frames, default_frame_rate, packet_size, Veth::near_ip, inet_ntoa(group_of(0).sin_addr), udp_port);
    return std::system(command.c_str()) == 0;
}

} // namespace kestrova::bench
