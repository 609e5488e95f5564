// Seat mirroring: the same match seen from the other chair. Lets a decision written for seat 2
// (the bot) act for seat 1: mirror, decide, mirror back.
#pragma once

#include "engine/GameData.h"

namespace truco {

// Swaps everything seat 1 and seat 2 own (names, avatars, scores, cards, envido and flor
// values) and replaces every seat value (mano, turn, answerer, callers, winners) by the other
// seat. Applying it twice gives the original state.
void MirrorSeats(GameData& gs);

}  // namespace truco
