// The computer opponent at the table: a seat that lets BOTin act after its delays. BOTin decides
// for seat 2; in seat 1 the bot decides on the match seen from the other chair (the seats
// mirrored, then mirrored back), so either chair can be the computer's.
#pragma once

#include "engine/GameData.h"
#include "match/BOTin.h"
#include "match/LevelOpponent.h"
#include "match/OpponentLevel.h"
#include "table/TableSeat.h"

namespace truco {

class BotSeat final : public table::TableSeat {
 public:
  // Delays of the bot (seconds into its turn).
  static constexpr float kManoFirstCardSeconds = 3.5f;
  static constexpr float kCardSeconds = 2.5f;
  static constexpr float kCardInARowSeconds = 1.5f;
  static constexpr float kAnswerSeconds = 3.25f;

  // What the table lends the bot: its sounds and the face-down cards it shows.
  BotTable table;
  // Who decides: BOTin ("Fácil"), or the search of "Normal" or "Difícil" after the same delays.
  OpponentLevel level = OpponentLevel::FACIL;
  // The cap on one decision of a searching level, for every table of the process (tests that
  // replay a match set 0, so that the moves do not depend on the machine's speed).
  static inline double searchSeconds = kLevelDecisionSeconds;
  // Extra delay before its next card: 1.5 s for each card it played in a row since it last
  // answered or made a call.
  float waitTimeForBOTin = 0;
  // The bot acted during this physics step.
  bool botInHasPlayed = false;

  void OnTurn(table::TableLoop& loop, Player seat, float turnSeconds) override;

  // Whether the bot in `seat` acts `turnSeconds` into its turn.
  bool ActsNow(const GameData& gs, Player seat, float turnSeconds) const;
  // The one move for `seat` at the seat's level.
  void Move(GameData& gs, Player seat) const;
};

}  // namespace truco
