/*
 * Checks that starting a match with the loaded deck deals three cards to each seat, with a fixed
 * seed so runs repeat.
 */
#include <gtest/gtest.h>

#include "engine/GameData.h"
#include "engine/support/DeckLoader.h"

TEST(Smoke, DealsSixCards) {
  GameData gs;
  gs.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
  truco::SeededRandom random(1);
  gs.MatchInitialization(0, 30, 1, 120, random);
  EXPECT_EQ(gs.player1Cards.size(), 3u);
  EXPECT_EQ(gs.player2Cards.size(), 3u);
}
