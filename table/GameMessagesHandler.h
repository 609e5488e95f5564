// The table's speech bubbles: every call, answer, envido and flor result, departure to the mazo
// and reminder of a pending truco, as short Spanish lines. The handler compares the match state
// before and after a flow step and speaks what changed; result routines speak some seconds
// later, reading the state as it is then. It writes texts only, never the match state.
//
// Sides are relative to the local player: side 1 is the local side, side 2 the other side.
// The four texts under "Panel_Messages", in order: local current line, local earlier lines,
// other current line, other earlier lines. The earlier lines grow for the life of the screen.
#pragma once

#include <array>
#include <string>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/Routine.h"
#include "runtime/Components.h"

class GameMessagesHandler
    : public truco::runtime::ComponentOf<GameMessagesHandler, truco::runtime::Behaviour> {
 public:
  using Player = Constants::Truco::Player;
  static constexpr std::string_view kTypeName = "GameMessagesHandler";
  std::string_view TypeName() const override { return kTypeName; }

  // The handler of the table screen now shown (none between screens).
  static GameMessagesHandler* Instance;

  std::array<truco::runtime::Text*, 4> messageBox{};

  void Awake() override;
  void OnDestroy() override;
  // A bubble with nothing to say is not drawn.
  void Update() override;

  void GameMessagesManager(const GameData& gameState, const GameData& prevGameState,
                           Player playerNumber);
  void FlorMessage(const GameData& gameState, int side);
  void EnvidoMessage(const GameData& gameState, int side);
  void TrucoMessage(const GameData& gameState, int side, bool recall);
  void MazoMessage(int side);
  // While the other seat's envido waits for the local answer, its question stays in the other
  // side's bubble: a line said since (the local seat's truco, say) left that bubble blank. The
  // question is shown again without adding it to the earlier lines.
  void ShowPendingEnvido(const GameData& gameState, Player localSeat);

  // Waiting routines; `gameState` must outlive them (it is the shared match state).
  truco::Routine EnvidoResultMessage1(const GameData& gameState, Player playerNumber, float timer);
  truco::Routine EnvidoResultMessage2(const GameData& gameState, Player playerNumber, float timer);
  truco::Routine FlorResultMessage1(const GameData& gameState, Player playerNumber, float timer);
  truco::Routine FlorResultMessage2(const GameData& gameState, Player playerNumber, float timer);
  truco::Routine ReturnToTruco(const GameData& gameState, Player actionCaller, float timer);
  truco::Routine MyCardsOnTable(const GameData& gameState, Player actionCaller, float timer);

  // The texts of a side (1 local, 2 other).
  const std::string& CurrentLine(int side) const;
  const std::string& EarlierLines(int side) const;

  // The local seat used to tell which side holds flor; set by GameMessagesManager.
  Player playerNumber = Player::PLAYER_1;

 private:
  truco::runtime::Text* Current(int side) const;
  truco::runtime::Text* Earlier(int side) const;
  void Push(int side, const char* separator = "\n");
  void Say(int side, const std::string& line, const char* separator = "\n");
  void TopAcceptance(int side);
  bool SideHoldsFlor(const GameData& gs, int side) const;
  // Both sides pushed, the speaker's line set and the silent side's line a single space.
  void Speak(int side, const std::string& line);
  void PointsOpening(const GameData& gs, Player localSeat, int32_t localPoints,
                     int32_t otherPoints);
  void PointsAnswer(Player localSeat, bool localIsMano, int32_t localPoints, int32_t otherPoints);
};
