// `truco --online --headless`: the search for an opponent over the rooms service and the
// online match that follows, without a window (with --autoplay the demonstration player plays
// the local seat and each hand is reported).
#pragma once

#include <string>

#include "runtime/Headless.h"

namespace truco::app {

// Runs until the match result is on screen (0), or the search or the match cannot go on
// within `maxRealSeconds` (1). `roomsAddress` empty: the stored or default address.
int RunOnlineHeadless(runtime::Headless& headless, const std::string& roomsAddress,
                      double maxRealSeconds);

}  // namespace truco::app
