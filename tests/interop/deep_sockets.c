/*
 * Preloaded into a tool, this grants the receive buffer that the tool asks for, past net.core.rmem_max. That
 * limit is the whole machine's, so a test does not raise it; and under it a busy tool would drop packets.
 */
#define _GNU_SOURCE
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int setsockopt(int socket, int level, int name, const void* value, socklen_t size)
{
    if (level == SOL_SOCKET && name == SO_RCVBUF &&
        syscall(SYS_setsockopt, socket, level, SO_RCVBUFFORCE, value, size) == 0)
        return 0;
    return (int)syscall(SYS_setsockopt, socket, level, name, value, size);
}
