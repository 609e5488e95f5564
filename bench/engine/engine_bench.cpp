// Engine figures: envido points of three cards, a whole scripted hand (deal, six cards played
// with an evaluation after each, points, the match-end check), and a snapshot round trip.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "online/GameDataSerializer.h"

namespace {

std::shared_ptr<const Deck> PlayDeck() {
  setenv("TRUCO_ASSETS", TRUCO_ASSET_DIR, /*overwrite=*/0);
  truco::log::SetEnabled(false);
  return truco::LoadDeck("TrucoDeck");
}

void BM_EnvidoPoints(benchmark::State& state) {
  const auto deck = PlayDeck();
  const CardList cards{deck->Find("7_espada"), deck->Find("6_espada"), deck->Find("3_copa")};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rules::EnvidoPoints(cards.span()));
  }
}
BENCHMARK(BM_EnvidoPoints);

// Deal to points: what a table does for a hand with no calls, minus the display.
void BM_ScriptedHand(benchmark::State& state) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  truco::SeededRandom random(1);
  gs.MatchInitialization(0, 1 << 30, 0, 30, random);
  truco::RoutineRunner routines;
  for (auto _ : state) {
    gs.ResetHand(random);
    while (gs.gameOnCourse) {
      const Constants::Truco::Player seat = gs.playerPlay;
      CardList& hand = gs.CardsOf(seat);
      gs.PlayedCardsOf(seat).push_back(hand[0]);
      hand.erase_at(0);
      truco::UpdateGameState(gs, routines);
    }
    routines.Settle();
    benchmark::DoNotOptimize(gs.player1Score);
  }
}
BENCHMARK(BM_ScriptedHand);

void BM_SnapshotRoundTrip(benchmark::State& state) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  truco::SeededRandom random(1);
  gs.MatchInitialization(0, 30, 1, 30, random);
  gs.player1Name = "Jugador";
  gs.player2Name = "Tabirel";
  GameData received = gs;
  for (auto _ : state) {
    const std::string text = GameDataSerializer::Serialize(gs);
    benchmark::DoNotOptimize(GameDataSerializer::DeSerialize(text, received));
  }
}
BENCHMARK(BM_SnapshotRoundTrip);

}  // namespace

namespace {

void BM_SnapshotSerialize(benchmark::State& state) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  truco::SeededRandom random(1);
  gs.MatchInitialization(0, 30, 1, 30, random);
  for (auto _ : state) benchmark::DoNotOptimize(GameDataSerializer::Serialize(gs));
}
BENCHMARK(BM_SnapshotSerialize);

}  // namespace
