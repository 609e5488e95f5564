// The match state a table screen binds to when it is created: the run's shared state, or the
// one a ScopedMatchState names on the current thread (two tables in one process, each with its
// own match, as the online tests run them).
#pragma once

#include "engine/GameData.h"

namespace truco::table {

GameData& MatchStateForNewTable();

class ScopedMatchState {
 public:
  explicit ScopedMatchState(GameData& state);
  ~ScopedMatchState();
  ScopedMatchState(const ScopedMatchState&) = delete;
  ScopedMatchState& operator=(const ScopedMatchState&) = delete;

 private:
  GameData* previous_;
};

}  // namespace truco::table
