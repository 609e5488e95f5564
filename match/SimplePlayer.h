// A simple player: the table's demonstration player over the legal moves. Envido accepted from
// 26 points and sung from 28 in round 1; truco accepted holding a 2 or better and sung from
// round 2 holding a 7 of espada or better; flor always sung; any other call accepted; the
// weakest card that beats the one on the table, else the weakest, and the strongest when leading.
// It plays what it holds, without bluffing: the search also takes it as one kind of rival.
#pragma once

#include "engine/GameData.h"
#include "engine/LegalActions.h"

namespace truco {

// The move of `seat` among `legal` (which must not be empty).
Action SimplePlayerMove(const GameData& gs, Constants::Truco::Player seat, const ActionList& legal);

}  // namespace truco
