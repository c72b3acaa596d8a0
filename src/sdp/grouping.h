// Ties the tags of the a=group lines to the media blocks that carry them as their mid (RFC 5888).
#pragma once

#include "sdp/diagnostics.h"
#include "sdp/session.h"

namespace kestrova {

/// A group that is incomplete is dropped with a warning. A tag that is ambiguous fails the parse.
sdp_parse_result sdp_resolve_groups(sdp_session& session);

} // namespace kestrova
