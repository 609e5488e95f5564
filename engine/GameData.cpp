#include "engine/GameData.h"

#include <array>

#include "engine/Log.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

void GameData::MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                                   float _maxTimeToPlay) {
  MatchInitialization(_gameID, _maxScore, _florIsActive, _maxTimeToPlay, truco::SharedRandom());
}

void GameData::MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                                   float _maxTimeToPlay, truco::RandomSource& random) {
  gameID = _gameID;
  player1Score = 0;
  player2Score = 0;
  maxScore = _maxScore;
  maxTimeToPlay = _maxTimeToPlay;
  florIsActive = _florIsActive != 0;
  matchOnCourse = true;
  ResetHand(random);
}

void GameData::ResetHand() {
  ResetHand(truco::SharedRandom());
}

void GameData::ResetHand(truco::RandomSource& random) {
  // Step 1. A finished match stays finished until the next MatchInitialization.
  if (player1Score < maxScore && player2Score < maxScore) matchOnCourse = true;
  gameOnCourse = true;

  // Steps 2-7. The hand's values start over.
  player1EnvidoPoints = player2EnvidoPoints = 0;
  player1Flor = player2Flor = false;
  player1FlorPoints = player2FlorPoints = 0;
  trucoState = TrucoState::NADA;
  whoCalledLastTruco = Player::NO_ONE;
  envidoState = EnvidoState::NADA;
  whoCalledLastEnvido = Player::NO_ONE;
  envidoWinner = Player::NO_ONE;
  envidoWinnedPoints = 0;
  florState = FlorState::NADA;
  whoCalledLastFlor = Player::NO_ONE;
  florWinner = Player::NO_ONE;
  florWinnedPoints = 0;
  round = 1;
  handWinner = Player::NO_ONE;
  player1Cards.clear();
  player1PlayedCards.clear();
  player2Cards.clear();
  player2PlayedCards.clear();
  playerMustAnswer = Player::NO_ONE;

  // Step 8. The mano passes.
  playerFirst = playerFirst == Player::PLAYER_1 ? Player::PLAYER_2 : Player::PLAYER_1;
  playerPlay = playerFirst;

  // Step 9. Six distinct positions of the deck, redrawing repeats; the mano takes the 1st,
  // 3rd and 5th.
  const int deckSize = trucoDeck_ ? static_cast<int>(trucoDeck_->deck.size()) : 0;
  if (deckSize < 6) {
    truco::log::Line("ResetHand: el mazo tiene menos de seis cartas, no se reparte");
    return;
  }
  std::array<int, 6> drawn{};
  int held = 0;
  while (held < 6) {
    const int position = random.Range(0, deckSize);
    bool repeated = false;
    for (int i = 0; i < held; ++i) repeated = repeated || drawn[i] == position;
    if (!repeated) drawn[held++] = position;
  }
  CardList& mano = CardsOf(playerFirst);
  CardList& other = CardsOf(Constants::Truco::Opponent(playerFirst));
  for (int i = 0; i < 6; ++i) {
    (i % 2 == 0 ? mano : other).push_back(&trucoDeck_->deck[drawn[i]]);
  }
}

truco::Routine GameData::CopyGameData(const GameData& source, float timer) {
  co_await truco::WaitSeconds{timer};
  if (&source != this) *this = source;
}

bool GameData::SameValues(const GameData& o) const {
  return gameID == o.gameID && player1Name == o.player1Name && player2Name == o.player2Name &&
         player1AvatarIndx == o.player1AvatarIndx && player2AvatarIndx == o.player2AvatarIndx &&
         florIsActive == o.florIsActive && matchOnCourse == o.matchOnCourse &&
         gameOnCourse == o.gameOnCourse && player1Score == o.player1Score &&
         player2Score == o.player2Score && maxScore == o.maxScore &&
         maxTimeToPlay == o.maxTimeToPlay && playerFirst == o.playerFirst &&
         playerPlay == o.playerPlay && playerMustAnswer == o.playerMustAnswer &&
         player1Cards == o.player1Cards && player1PlayedCards == o.player1PlayedCards &&
         player1EnvidoPoints == o.player1EnvidoPoints && player1Flor == o.player1Flor &&
         player1FlorPoints == o.player1FlorPoints && player2Cards == o.player2Cards &&
         player2PlayedCards == o.player2PlayedCards &&
         player2EnvidoPoints == o.player2EnvidoPoints && player2Flor == o.player2Flor &&
         player2FlorPoints == o.player2FlorPoints && round == o.round &&
         trucoState == o.trucoState && whoCalledLastTruco == o.whoCalledLastTruco &&
         envidoState == o.envidoState && whoCalledLastEnvido == o.whoCalledLastEnvido &&
         envidoWinner == o.envidoWinner && envidoWinnedPoints == o.envidoWinnedPoints &&
         florState == o.florState && whoCalledLastFlor == o.whoCalledLastFlor &&
         florWinner == o.florWinner && florWinnedPoints == o.florWinnedPoints &&
         handWinner == o.handWinner;
}

GameData& truco::SharedGameData() {
  static GameData shared;
  return shared;
}
