// The whole control plane: it creates, queries and destroys every object on an adapter, by device commands
// that it sends through the driver library. Start at `qlam::provider`.
#pragma once

#include "control_plane/adapter.h"
#include "control_plane/comp_channel.h"
#include "control_plane/cq.h"
#include "control_plane/flow_rule.h"
#include "control_plane/flow_table.h"
#include "control_plane/mkey.h"
#include "control_plane/parser_graph_node.h"
#include "control_plane/pattern_mkey.h"
#include "control_plane/provider.h"
#include "control_plane/rq.h"
#include "control_plane/sq.h"
#include "control_plane/tir.h"
#include "control_plane/tis.h"
