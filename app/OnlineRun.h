// `truco --online`: the search for an opponent over the rooms service and the online match that
// follows, in a window or without one (with --autoplay the demonstration player plays the local
// seat and each hand is reported).
#pragma once

#include <string>

#include "online/OnlineSession.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"

namespace truco::app {

// Sets the shared match up from the profile (points and flor), writes "Partido a N puntos, con
// flor" (or "sin flor") on standard output and starts the search. When the room is full the
// master's load of "Online_Game" brings the other device along.
void StartOnlineMatch(runtime::Runtime& runtime, online::OnlineSession& session);

// While alive, every new status text of the search goes to standard error, one a line.
class OnlineStatusEcho {
 public:
  OnlineStatusEcho(runtime::Runtime& runtime, const online::OnlineSession& session);
  ~OnlineStatusEcho();
  OnlineStatusEcho(const OnlineStatusEcho&) = delete;
  OnlineStatusEcho& operator=(const OnlineStatusEcho&) = delete;

 private:
  runtime::Runtime& runtime_;
  std::string shown_;
  int hook_ = 0;
};

// Starts the match and runs until its result is on screen (0), or the search or the match
// cannot go on within `maxRealSeconds` (1), over the program's online session of that runtime.
int RunOnlineHeadless(runtime::Headless& headless, online::OnlineSession& session,
                      double maxRealSeconds);

}  // namespace truco::app
