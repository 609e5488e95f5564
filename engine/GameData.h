// The state of one match and of its current hand. One long-lived instance is shared by the
// menus and the table screens; each table controller keeps a second one, one flow step behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Card.h"
#include "engine/Constants.h"
#include "engine/Random.h"
#include "engine/Routine.h"

class GameData {
 public:
  using Player = Constants::Truco::Player;
  using ActionCaller = Constants::Truco::ActionCaller;

  // Game ID
  int32_t gameID = 0;  // the backend's id of a tournament game; 0 otherwise

  // Player's Data
  std::string player1Name;
  std::string player2Name;
  int32_t player1AvatarIndx = 0;
  int32_t player2AvatarIndx = 0;
  bool florIsActive = false;

  // Live Game values for play mode
  bool matchOnCourse = false;
  bool gameOnCourse = false;
  int32_t player1Score = 0;
  int32_t player2Score = 0;
  int32_t maxScore = 30;
  float maxTimeToPlay = 30.0f;
  // The mano. PLAYER_1 before the first match of a run: the first deal of a match is discarded
  // (the table deals again), so seat 1 leads the first hand played.
  Player playerFirst = Player::PLAYER_1;
  Player playerPlay = Player::NO_ONE;
  Player playerMustAnswer = Player::NO_ONE;

  // Player 1 live Hand values for play mode
  CardList player1Cards;
  CardList player1PlayedCards;  // index 0 is round 1
  int32_t player1EnvidoPoints = 0;
  bool player1Flor = false;
  int32_t player1FlorPoints = 0;

  // Player 2 live Hand values for play mode
  CardList player2Cards;
  CardList player2PlayedCards;
  int32_t player2EnvidoPoints = 0;
  bool player2Flor = false;
  int32_t player2FlorPoints = 0;

  // Live Hand common values for play mode
  int32_t round = 1;
  Constants::Truco::TrucoState trucoState = Constants::Truco::TrucoState::NADA;
  ActionCaller whoCalledLastTruco = Player::NO_ONE;
  Constants::Truco::EnvidoState envidoState = Constants::Truco::EnvidoState::NADA;
  ActionCaller whoCalledLastEnvido = Player::NO_ONE;
  Constants::Truco::EnvidoWinner envidoWinner = Player::NO_ONE;
  int32_t envidoWinnedPoints = 0;
  Constants::Truco::FlorState florState = Constants::Truco::FlorState::NADA;
  ActionCaller whoCalledLastFlor = Player::NO_ONE;
  Constants::Truco::FlorWinner florWinner = Player::NO_ONE;
  int32_t florWinnedPoints = 0;
  Constants::Truco::HandWinner handWinner = Player::NO_ONE;

  // Starts a new match and deals its first hand.
  void MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                           float _maxTimeToPlay);
  void MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                           float _maxTimeToPlay, truco::RandomSource& random);

  // Starts a new hand: clears the hand's values, passes the mano and deals three cards each,
  // drawing from the shared random source (or the given one).
  void ResetHand();
  void ResetHand(truco::RandomSource& random);

  // A routine: waits `timer` seconds (a wait of 0 still lets the current frame finish), then
  // copies every field of `source` into this object; card lists become new lists holding the
  // same cards. `source` must outlive the routine.
  truco::Routine CopyGameData(const GameData& source, float timer);

  // The cards of a seat: in hand, played. NO_ONE gives seat 2's (callers pass a real seat).
  CardList& CardsOf(Player seat) { return seat == Player::PLAYER_1 ? player1Cards : player2Cards; }
  const CardList& CardsOf(Player seat) const {
    return seat == Player::PLAYER_1 ? player1Cards : player2Cards;
  }
  CardList& PlayedCardsOf(Player seat) {
    return seat == Player::PLAYER_1 ? player1PlayedCards : player2PlayedCards;
  }
  const CardList& PlayedCardsOf(Player seat) const {
    return seat == Player::PLAYER_1 ? player1PlayedCards : player2PlayedCards;
  }
  int32_t& ScoreOf(Player seat) { return seat == Player::PLAYER_1 ? player1Score : player2Score; }
  int32_t ScoreOf(Player seat) const {
    return seat == Player::PLAYER_1 ? player1Score : player2Score;
  }

  // Designer-set references, carried along by copies but not by snapshots.
  const std::shared_ptr<const Deck>& trucoDeck() const { return trucoDeck_; }
  void SetTrucoDeck(std::shared_ptr<const Deck> deck) { trucoDeck_ = std::move(deck); }
  const Card* enemyCardBack() const { return enemyCardBack_; }
  void SetEnemyCardBack(const Card* card) { enemyCardBack_ = card; }

  // Every field compared, card lists by card identity (used by tests and snapshot checks).
  bool SameValues(const GameData& other) const;

  // The invariants that every state of a match keeps, checked on a state that comes from
  // elsewhere (a snapshot) before it is used: no card twice across the hands and played lists,
  // at most three cards per seat, `maxScore` from 1 to kLargestMaxScore, scores from 0 to twice
  // `maxScore` (a last award may pass the target before the winner check caps it), `round`
  // from 1 to 3, envido points from 0 to 33, flor points from 0 to 38 and the points won by an
  // envido or a flor from 0 to the larger of `maxScore` and 7. Returns what the first broken
  // one is, as a Spanish text for a diagnostic line, or nothing.
  std::optional<std::string> BrokenInvariant() const;
  static constexpr int32_t kLargestMaxScore = 1000;

 private:
  const Card* enemyCardBack_ = nullptr;
  std::shared_ptr<const Deck> trucoDeck_;
};

namespace truco {
// The match state shared by the menus and the table screens for the whole run: the menus set a
// match up in it and every table screen deals its hand into it.
GameData& SharedGameData();
}  // namespace truco
