// `truco --online --headless`: the search for an opponent over the rooms service and the
// online match that follows, without a window (with --autoplay the demonstration player plays
// the local seat and each hand is reported).
#pragma once

#include <string>

#include "online/OnlineSession.h"
#include "runtime/Headless.h"

namespace truco::app {

// Runs until the match result is on screen (0), or the search or the match cannot go on
// within `maxRealSeconds` (1), over the program's online session of that runtime.
int RunOnlineHeadless(runtime::Headless& headless, online::OnlineSession& session,
                      double maxRealSeconds);

}  // namespace truco::app
