// Start-up and clean-up of the host's socket layer.
#pragma once

namespace kestrova::platform {

/// Keeps the socket layer up for as long as it lives. Only Winsock needs that.
class SocketLayer {
public:
    SocketLayer();
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;
    ~SocketLayer();

    bool is_started() const { return started_; }

private:
    bool started_;
};

} // namespace kestrova::platform
