/*
 * Kestrova sends and receives professional media over IP. This is the one header that applications include;
 * it is valid as C99 and as C++.
 *
 * There are two families of functions over one implementation, and a stream made by one can be used by the
 * other:
 *
 * - The legacy family, kvx_*, takes records that the application fills in itself.
 * - The versioned family, kvn_*_v1, takes descriptions that the application owns but fills through calls: an
 *   init call, one setter for each member, and then the action. A setter checks nothing, and ignores a null
 *   description.
 *
 * Each function names the statuses that are particular to it (status.h has them all). Besides those:
 *
 * - KVX_ERR_NOT_STARTED answers a call that needs the library before kvx_init() or after kvx_cleanup().
 * - KVX_ERR_SIGNAL answers most legacy calls after a console signal, if the application asked for that. What
 *   it takes to wind down goes on working: cancel, detach, destroy, deregister, revert and clean up.
 * - KVX_ERR_PARAM_1 answers a stream id that names no stream, and KVX_ERR_PARAM_n a null pointer.
 *
 * Set KESTROVA_ENABLE_API_VERIFICATION=1 while developing: arguments are then checked more closely, and each
 * finding is reported.
 */
#ifndef KESTROVA_KESTROVA_H
#define KESTROVA_KESTROVA_H

#include "clock.h"
#include "device.h"
#include "input.h"
#include "input_chunk.h"
#include "input_flow.h"
#include "library.h"
#include "memory.h"
#include "notification.h"
#include "output.h"
#include "output_generic.h"
#include "output_media.h"
#include "status.h"
#include "stream.h"

#endif
