/* What all streams have in common. */
#ifndef KESTROVA_STREAM_H
#define KESTROVA_STREAM_H

#include <stdint.h>

/**
 * Names a stream from its creation to its destruction; a later stream may get the same id. The id of an input
 * stream has KVX_INPUT_STREAM_BIT set, and that of an output stream has not.
 *
 * Different streams may be driven from different threads. One stream is driven by one thread at a time, and
 * is not used while it is being destroyed.
 */
typedef int32_t kvx_stream_id;

#define KVX_INPUT_STREAM_BIT 0x800

#endif
