/*
 * What the Kestrova interface takes from the host: socket addresses, the types of the event channel, and
 * the marks that export a function and pin a record's layout.
 */
#ifndef KESTROVA_HOST_H
#define KESTROVA_HOST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

#ifdef KESTROVA_BUILDING_LIBRARY
#define KVX_VISIBLE __declspec(dllexport)
#else
#define KVX_VISIBLE
#endif

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#define KVX_VISIBLE __attribute__((visibility("default")))

/** An event channel. It carries a file descriptor: see KVX_EVENT_CHANNEL_FD. */
typedef void* HANDLE;

/** The file descriptor of an event channel, for poll() or epoll. It belongs to the stream. */
#define KVX_EVENT_CHANNEL_FD(channel) ((int)(intptr_t)(channel))

/** Stands for one notification request, as its namesake does on Windows. Zero it before its first use. */
typedef struct kvx_overlapped {
    uintptr_t reserved[4];
} OVERLAPPED;

#endif

#ifdef __cplusplus
#define KVX_API extern "C" KVX_VISIBLE
#define KVX_STATIC_ASSERT(name, condition) static_assert(condition, #name)
#else
#define KVX_API KVX_VISIBLE
#define KVX_STATIC_ASSERT(name, condition) typedef char kvx_assert_##name[(condition) ? 1 : -1]
#endif

/* A compiler option that changes the layout of a record fails the application's build, not its streams. */
#define KVX_ASSERT_SIZE(record, size) KVX_STATIC_ASSERT(size_of_##record, sizeof(record) == (size))
#define KVX_ASSERT_OFFSET(record, member, offset)                                                            \
    KVX_STATIC_ASSERT(offset_of_##record##_##member, offsetof(record, member) == (offset))

#endif
