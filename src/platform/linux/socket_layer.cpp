#include "platform/socket_layer.h"

namespace kestrova::platform {

SocketLayer::SocketLayer() : started_{true} {}

SocketLayer::~SocketLayer() = default;

} // namespace kestrova::platform
