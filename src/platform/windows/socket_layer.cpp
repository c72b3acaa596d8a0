#include "platform/socket_layer.h"

#include <winsock2.h>

namespace kestrova::platform {

SocketLayer::SocketLayer()
{
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLayer::~SocketLayer()
{
    if (started_)
        WSACleanup();
}

} // namespace kestrova::platform
