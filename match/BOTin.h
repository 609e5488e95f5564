// The computer opponent of the offline table. It always sits in seat 2 and holds no state of
// its own: each time the table lets it act it reads the match state, makes at most one move
// through the same rule functions as a player's buttons, and returns; the table then runs its
// flow step. Its decisions mix thresholds on its cards with one uniform draw r in 0..99 from the
// shared random source per decision (tests inject the draws with a RollSource).
//
// The bot is total: on a state the table never produces (an open call that is not a truco
// reaching its truco answer, a hand with cards missing) it makes no move rather than answer a
// call that is not there.
//
// Sections of BOTin.cpp: helpers; DoYourThing; flor; envido; truco; playing a card.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Card.h"
#include "engine/Constants.h"
#include "engine/GameData.h"

namespace truco {

// What the table lends the bot. Both hooks are optional; the headless tools leave them empty.
struct BotTable {
  // Plays one of the table's sound clips by name (BOTin::kClipPlayCard and the like).
  std::function<void(std::string_view clip)> playSound;
  // The bot has just moved this card from its hand to its played cards: the table shows the
  // matching face-down card object on the table.
  std::function<void(const Card& card)> cardPlayed;
};

// A table with no hooks, made once: the headless callers' default, so that a bot move in
// self-play or a playout builds and destroys no hooks.
const BotTable& NoBotTable();

}  // namespace truco

class BOTin {
 public:
  using EnvidoState = Constants::Truco::EnvidoState;
  using FlorState = Constants::Truco::FlorState;

  static constexpr std::string_view kClipPlayCard = "clipPlayCard";
  static constexpr std::string_view kClipEnemyCall = "clipEnemyCall";
  static constexpr std::string_view kClipNoQuiero = "clipNoQuiero";

  BOTin() = delete;

  // The bot's one move: the envido or flor window, an answer to a truco call, a truco call of
  // its own, or a card (or giving up the hand).
  static void DoYourThing(GameData& gs, const truco::BotTable& table = truco::NoBotTable());

  // Its display name and the index of its avatar picture (the last of `avatarPictureCount`).
  static std::string MyNameIs();
  static int32_t MyAvatarIs(int32_t avatarPictureCount);

  // Decides and sings its flor move; NADA when it sings nothing.
  static FlorState FlorDecition(GameData& gs, const truco::BotTable& table = truco::NoBotTable());
  // The flor decision alone. Writes player2FlorPoints (the bot's flor points).
  static FlorState FlorDecitionTree(GameData& gs);

  // Decides and sings its envido move; NADA when it sings nothing.
  static EnvidoState EnvidoDecition(GameData& gs,
                                    const truco::BotTable& table = truco::NoBotTable());
  // The envido decision alone. Apart from envido-envido its raises are the plain states
  // (envido, real envido, falta envido), which replace the earlier calls in the scoring.
  static EnvidoState EnvidoDecitionTree(const GameData& gs);
  // The same decision with the bot's envido points and the draw r given: EnvidoDecitionTree is
  // EnvidoDecitionFor(gs, EnvidoPointsOf(gs), Roll()). For the search, which asks every r.
  static EnvidoState EnvidoDecitionFor(const GameData& gs, int32_t envidoPoints, int r);

  // True: call or accept the next step of the truco ladder; false: do not call, or refuse.
  // Sorts the bot's hand.
  static bool TrucoDecition(GameData& gs);
  // The same decision with the draw r given: TrucoDecition is TrucoDecitionFor(gs, Roll()).
  static bool TrucoDecitionFor(GameData& gs, int r);

  // Plays the chosen card, or gives the hand up to seat 1.
  static void PlayYourCard(GameData& gs, const truco::BotTable& table = truco::NoBotTable());
  // True: go on playing; false: give up the hand. Sorts the bot's hand.
  static bool IllPlayMyCard(GameData& gs);
  // The card to play (nullptr with an empty hand). Sorts the bot's hand.
  static const Card* SelectCardToPlay(GameData& gs);

  // Ascending rank, in place; cards of equal rank keep their order.
  static void SortHand(CardList& cards);
  // One draw r in 0..99 from the shared random source.
  static int Roll();

  // The bot's envido points over its three dealt cards, and its flor points.
  static int32_t EnvidoPointsOf(const GameData& gs);
  static int32_t FlorPointsOf(const GameData& gs);
};
