// The online table "Online_Game": one hand of a match between two devices per opening of the
// screen. The table loop (TableController) does what both tables share; this controller adds
// the start handshake (the master deals and sends the hand's first state once the other device
// is ready), sends the whole state after every local move, checks and applies the other
// device's states, counts down to the next hand and reloads the screen on both devices.
//
// Sections of GameManagerOnline.cpp:
//   set-up and the start handshake
//   peer messages (received)
//   the flow step's online parts (evaluation, sharing)
//   per physics step (the end-of-hand countdown)
//   a refused state
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "online/PeerLink.h"
#include "table/TableController.h"

namespace truco::online {

// The other device's chair: its moves arrive as states, and its clock runs on its own device
// (its time-out is never applied here).
class RemoteSeat final : public table::TableSeat {
 public:
  void OnTurn(table::TableLoop&, Player, float) override {}
};

}  // namespace truco::online

class GameManagerOnline : public truco::runtime::ComponentOf<GameManagerOnline, TableController> {
 public:
  static constexpr std::string_view kTypeName = "GameManagerOnline";
  static constexpr const char* kSceneName = "Online_Game";
  std::string_view TypeName() const override { return kTypeName; }

  // The waiting texts of the cover, and what the honest player reads when the other device
  // sent a state its engine cannot reach.
  static constexpr const char* kWaitingText = "\nEsperando conexión\nde oponente";
  static constexpr const char* kReconnectingText = "\nEstableciendo reconexión";
  static constexpr const char* kRefusedText =
      "\nEl otro dispositivo envió una jugada\nque no es válida.\nLa partida terminó.";

  // Seconds the refusal's message stays before the table leaves to the main menu.
  static constexpr double kRefusedLeaveSeconds = 6;

  // Designer-set fields.
  float maxTimeToNewHand = 5;  // the countdown between hands (the display delays are added)
  float maxTimeForReconnection = 90;

  // Run-time fields.
  int intTimeToNewHand = 0;
  bool pointsAdded = false;
  bool theOtherPlayerIsReadyToReceiveGameData = false;
  bool theOtherPlayerHasReceivedTheFirstGameData = false;
  bool playersAreReady = false;
  bool isReconnecting = false;
  bool playerLeavedTheGame = false;
  bool isLoadingTheNewHand = false;
  bool peerStateRefused = false;  // the other device sent a state its seat could not make
  std::string refusalReason;
  Text* informationText = nullptr;
  Text* countdownText = nullptr;  // the second end-of-hand text
  truco::online::PeerLink* link = nullptr;
  truco::online::RemoteSeat remoteSeat;

  void BindMethods() override;
  void Start() override;
  void FixedUpdate() override;
  void ButtonNextHand() override;

  // A remote call from the other device (or this device's own copy of an ALL call).
  void OnPeerCall(std::string_view method, const nlohmann::json& args);

  // The flow step's online parts.
  void UpdateGameState() override;
  void ShareState() override;

 protected:
  std::string_view SceneName() const override { return kSceneName; }

 private:
  truco::Routine StartingGameMagicFunction();
  void SharingFirstGameState(const std::string& snapshot);
  void SharingGameState(const std::string& snapshot);
  void RefuseState(const std::string& reason);
  void EndOfHandCountdown();
  void Send(std::string_view method, truco::online::PeerTarget target,
            const nlohmann::json& args = nlohmann::json::array());
  bool receiving_ = false;  // applying the other device's state: nothing is sent back
  bool countdownStarted_ = false;
  float countdown_ = 0;
};

void RegisterOnlineGame();
