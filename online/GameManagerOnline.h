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
//   leaving, quitting and coming back
//   a refused state
#pragma once

#include <ctime>
#include <deque>
#include <functional>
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
  // The cover's text when the other player left a new match before its first hand was dealt.
  static constexpr const char* kOpponentGoneBeforeStartText =
      "\nTu rival dejó la partida\nantes de empezar";
  // The first end-of-hand text while the other player is away.
  static constexpr const char* kOpponentAwayText = "\nEsperando reconexión\nde oponente";

  // Peer messages of leaving and quitting; the argument is the seat (1 or 2) that left.
  static constexpr const char* kLeftTheGame = "RPC_OnePlayerLeavedTheGame";
  static constexpr const char* kQuitTheGame = "RPC_OnePlayerHasQuitTheGame";

  // What a tournament match adds on the ways its table ends or is left. The tournament code
  // fills these; an empty one does nothing. Process-wide, since every hand is a new screen.
  struct TournamentReports {
    // The end of the match is being shown on this table: report it as won or lost.
    std::function<void(GameManagerOnline&)> matchOver;
    // This device's player quit the match: the state of a game left by the player, reported.
    std::function<void(GameManagerOnline&)> quit;
    // The app went to the background or closed with the match at its end score.
    std::function<void(GameManagerOnline&)> leftAtEndScore;
    // The end-of-match button of a tournament match: towards the trivia.
    std::function<void(GameManagerOnline&)> exitGame;
  };
  static TournamentReports tournamentReports;

  // The local date and time stored as the moment of a lost connection (tests replace it).
  static std::function<std::tm()> localNow;

  // Seconds a table that came back waits for the other device's match before it gives up.
  static constexpr double kReturnWaitSeconds = 10;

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
  void Update() override;
  void ButtonNextHand() override;
  void ExitGameButton() override;
  // The quit button: the match is given to the other player.
  void ButtonQuitGame();
  void QuitMatch() override { ButtonQuitGame(); }

  // A tournament match: the profile's tournament state is set and the match has a game id.
  bool IsTournamentMatch() const;

  // The app sent to the background (paused) or closing: the other device is told.
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  // The service's news: the other player left the room (or went inactive); this device's own
  // session ended without this device asking.
  void OnOtherPlayerLeftRoom();
  void OnConnectionLost();
  // Covers the table over 1 s, ends the session with the service and loads `scene` locally.
  void LeaveTowards(const std::string& scene);

  // A remote call from the other device (or this device's own copy of an ALL call).
  void OnPeerCall(std::string_view method, const nlohmann::json& args);

  // The flow step's online parts.
  void UpdateGameState() override;
  void ShareState() override;
  // The flow's delayed steps. A delayed evaluation marks this table's own follow-up of a result
  // as pending until it has run: the other device's states that arrive meanwhile wait for it.
  void Invoke(std::string_view method, float seconds) override;

  // The other device's states (and departures) that wait for this table's own follow-up, at
  // most so many and for at most so long (game seconds; the longest follow-up takes 5.22 s): a
  // device that sends more, or a wait that never ends, is refused rather than held.
  static constexpr size_t kMostHeldStates = 8;
  static constexpr double kMostHoldSeconds = 10;
  // A button still on show for a frame after the other device's state arrived can name a move
  // the rules no longer open to this seat; the other device would refuse the state it makes and
  // end the match, so such a press makes no move.
  bool LocalMoveAllowed(const truco::Action& move) const override;

 protected:
  std::string_view SceneName() const override { return kSceneName; }
  bool OpponentLeft() const override { return playerLeavedTheGame; }
  void OnMatchOver() override;

 private:
  truco::Routine StartingGameMagicFunction();
  void SharingFirstGameState(const std::string& snapshot);
  void SharingGameState(const std::string& snapshot);
  void PlayReceivedState(const std::string& snapshot);
  void PlayHeldStates();
  void CatchUpBeforeTheNextHand();
  void RefuseState(const std::string& reason);
  void EndOfHandCountdown();
  void OnePlayerHasQuitTheGame(Player quitter);
  void OnePlayerLeavedTheGame(Player leaver);
  void OpponentWentAway(Player leaver, bool toldByTheRoom = false);
  void AdoptStayersMatch(const std::string& snapshot);
  void GiveUpTheReturn(const char* why);
  void WhileCovered();
  void TheOtherDidNotComeBack();
  void ShowTheEndOverTheCover();
  bool NothingPlayedYet() const;
  void CallOffTheMatch();
  truco::Routine ShowThenLeave(double seconds);
  truco::Routine DisconnectAndLoad(std::string scene);
  void SaveNotificationData();
  void LeaveTheGame();
  void Send(std::string_view method, truco::online::PeerTarget target,
            const nlohmann::json& args = nlohmann::json::array());
  bool receiving_ = false;  // applying the other device's state: nothing is sent back
  // Delayed evaluations of this table's flow not yet run (the follow-up of a result).
  int followUpsPending_ = 0;
  // A state, or the other player's departure (a leave message or the room's news of it): what
  // it does to the hand depends on the follow-up before it having run.
  struct HeldState {
    std::string snapshot;
    double heldAt = 0;  // game time
    bool departure = false;
    bool toldByTheRoom = false;  // the room's news: nothing when a leave message told it first
  };
  std::deque<HeldState> heldStates_;  // in the order they arrived
  bool Holding() const { return followUpsPending_ > 0 || !heldStates_.empty(); }
  void Hold(HeldState held);
  bool firstStateSent_ = false;  // the master sent this hand's first state
  bool countdownStarted_ = false;
  double firstDepartureAt_ = 0;  // game time of the other player's first departure
  float countdown_ = 0;
  float betweenHandsSeconds_ = 0;  // maxTimeToNewHand before a departure set it to the wait
  bool leaveSent_ = false;         // this device told the other that its player left
  bool quitSent_ = false;          // this device's player pressed quit
  bool leavingTable_ = false;      // the cover is coming in towards another screen
  // This device came back and told the other; the other's match (scores, mano) comes next.
  bool awaitingStayersMatch_ = false;
  double awaitedStayersMatch_ = 0;  // seconds since this table told the other it came back
};

void RegisterOnlineGame();
