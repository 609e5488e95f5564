#include "online/GameManagerOnline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/HandFlow.h"
#include "engine/LegalActions.h"
#include "engine/Log.h"
#include "engine/Rules.h"
#include "menus/CoverFades.h"
#include "online/GameDataSerializer.h"
#include "online/SnapshotCheck.h"
#include "profile/PlayerProfile.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "runtime/Settings.h"
#include "table/DragInputController.h"
#include "table/GameMessagesHandler.h"
#include "table/TableObjects.h"

using Constants::Truco::Player;
using truco::online::PeerTarget;
using truco::runtime::GameObject;

namespace {

// The countdown to the next hand, or to the end of a wait for a return: "1 : 05", "42", "00".
std::string CountdownText(int seconds) {
  char text[16];
  if (seconds >= 60) {
    std::snprintf(text, sizeof text, "%d : %02d", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%02d", std::max(0, seconds));
  }
  return text;
}

constexpr float kUncoverSeconds = 0.5f;
constexpr float kInformationFadeSeconds = 0.36f;
constexpr double kStartAnimationSeconds = 0.7;
constexpr double kReadyEverySeconds = 1.0;
constexpr float kNextHandFadeInSeconds = 0.35f;
constexpr float kLeaveFadeSeconds = 1.0f;
// How long the cover says that the other player left before the first hand, before it goes.
constexpr double kCalledOffSeconds = 2.5;
// How long a table that leaves waits for the service to confirm the end of the session.
constexpr double kDisconnectWaitSeconds = 5.0;
// The stored "reconnecting": 1 while the remembered room is rejoined; 2 once the table that
// came back has told the other device (the reload that follows must not tell it again).
constexpr int kReturnAnnounced = 2;
// Whole waits for a return that one table gives, however many leave messages arrive.
constexpr double kMostWaits = 2;
// How long ago a disconnection must be for the main menu's notice to say the match was lost
// (its countdown line ends there).
constexpr std::time_t kReturnClosedAfterSeconds = 90;
// The online session's memory of a normal match's room.
constexpr const char* kRememberedRoomKey = "MultiplayerRoomName";

constexpr const char* kReady = "RPC_TheOtherPlayerIsReadyToReceiveGameData";
constexpr const char* kFirstState = "RPC_SharingFirstGameState";
constexpr const char* kState = "RPC_SharingGameState";
constexpr const char* kReadyToNewHand = "RPC_TheOtherPlayerIsReadyToNewHand";

std::string SnapshotArgument(const nlohmann::json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_string()) return {};
  return args[0].get<std::string>();
}

// The seat named by a leave or quit message; NO_ONE when the argument is not 1 or 2.
Player SeatArgument(const nlohmann::json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_number_integer()) return Player::NO_ONE;
  const int64_t seat = args[0].get<int64_t>();
  return seat == 1 ? Player::PLAYER_1 : seat == 2 ? Player::PLAYER_2 : Player::NO_ONE;
}

std::tm SystemLocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

GameManagerOnline::TournamentReports GameManagerOnline::tournamentReports;
std::function<std::tm()> GameManagerOnline::localNow = SystemLocalNow;

// --- Set-up and the start handshake -----------------------------------------------------------

void GameManagerOnline::BindMethods() {
  TableController::BindMethods();
  RegisterMethod("StartingGameMagicFunction",
                 [this] { StartRoutine(StartingGameMagicFunction()); });
  RegisterMethod("ButtonQuitGame", [this] { ButtonQuitGame(); });
}

void GameManagerOnline::Start() {
  truco::runtime::Runtime& rt = runtime();
  link = truco::online::CurrentPeerLink();
  LoadProfileAndMatch();
  // The local seat, nick and avatar are this device's stored ones (the session numbers the
  // two devices when they meet).
  truco::runtime::Settings& settings = rt.settings();
  playerNumber = actionCaller =
      settings.GetInt("playerNumber", 1) == 1 ? Player::PLAYER_1 : Player::PLAYER_2;
  const int32_t reconnecting = settings.GetInt("reconnecting", 0);
  isReconnecting = reconnecting == 1;
  betweenHandsSeconds_ = maxTimeToNewHand;

  // Step 2. The hand: each device deals; the master's deal is the one played.
  gameState.maxTimeToPlay = maxTimeToPlay;
  gameState.ResetHand();
  const std::string nick = settings.GetString("playerNick", playerProfile->playerNick);
  const int32_t avatar = settings.GetInt("avatarIndx", playerProfile->avatarIndx);
  (playerNumber == Player::PLAYER_1 ? gameState.player1Name : gameState.player2Name) = nick;
  (playerNumber == Player::PLAYER_1 ? gameState.player1AvatarIndx : gameState.player2AvatarIndx) =
      avatar;
  if (link != nullptr && link->IsMaster()) {
    // The other player's nickname: its avatar index, its name, then fields of the session.
    const std::string other = link->OtherNickname();
    const size_t comma = other.find(',');
    const size_t end = comma == std::string::npos ? comma : other.find(',', comma + 1);
    const bool otherIs1 = playerNumber == Player::PLAYER_2;
    std::string& otherName = otherIs1 ? gameState.player1Name : gameState.player2Name;
    int32_t& otherAvatar = otherIs1 ? gameState.player1AvatarIndx : gameState.player2AvatarIndx;
    otherName = comma == std::string::npos
                    ? other
                    : other.substr(comma + 1, end == std::string::npos ? end : end - comma - 1);
    otherAvatar = comma == std::string::npos ? 0 : std::atoi(other.substr(0, comma).c_str());
  }
  opponentSeat = &remoteSeat;
  uncoverOnStart = false;
  SetUpTable();

  // Step 1. The table stays covered until the hand's first state arrives.
  GameObject* finish = rt.FindWithTag("Finish");
  informationText = finish ? finish->GetComponentInChildren<Text>(true) : nullptr;
  if (exitGameImage != nullptr) {
    exitGameImage->gameObject().SetActive(true);
    exitGameImage->SetAlpha(1);
    // The quit question is drawn over the cover: a player whose table stays covered (the other
    // device never deals) can still give up the match with the back key.
    GameObject& cover = exitGameImage->gameObject();
    if (quitQuestion != nullptr && cover.parent() != nullptr) {
      quitQuestion->SetParent(cover.parent(), /*keepWorldPosition=*/false);
    }
  }
  if (informationText != nullptr) {
    informationText->gameObject().SetActive(true);
    informationText->SetAlpha(1);
    informationText->text = reconnecting >= 1 ? kReconnectingText : kWaitingText;
  }
  GameObject* endHand = rt.FindWithTag("End_Hand");
  if (endHand != nullptr) {
    std::vector<Text*> texts = endHand->GetComponentsInChildren<Text>(true);
    countdownText = texts.size() > 1 && texts[1] != endHandText ? texts[1] : nullptr;
    if (countdownText != nullptr) {
      countdownText->text = std::to_string(static_cast<int>(maxTimeToNewHand));
      countdownText->gameObject().SetActive(false);
    }
  }
  if (link == nullptr) truco::log::Line("GMOnline: no hay conexión con el otro dispositivo");
  StartRoutine(StartingGameMagicFunction());
}

truco::Routine GameManagerOnline::StartingGameMagicFunction() {
  // A table that came back deals nothing: it tells the other device and waits for its match,
  // then both tables reload for the next hand.
  if (link == nullptr || isReconnecting) co_return;
  if (link->IsMaster()) {
    while (!theOtherPlayerIsReadyToReceiveGameData) co_await truco::NextFrame{};
    if (!gameState.matchOnCourse) co_return;  // it ended under the cover
    firstStateSent_ = true;                   // its own copy comes back at once
    Send(kFirstState, PeerTarget::ALL,
         nlohmann::json::array({GameDataSerializer::Serialize(gameState)}));
    co_return;
  }
  while (!theOtherPlayerHasReceivedTheFirstGameData) {
    Send(kReady, PeerTarget::OTHERS);
    co_await truco::WaitSeconds{kReadyEverySeconds};
  }
}

void GameManagerOnline::Send(std::string_view method, PeerTarget target,
                             const nlohmann::json& args) {
  if (link != nullptr && !peerStateRefused) link->Call(method, target, args);
}

// --- Peer messages (received) -----------------------------------------------------------------

void GameManagerOnline::OnPeerCall(std::string_view method, const nlohmann::json& args) {
  // The match is over for this device, or its table is on the way out.
  if (peerStateRefused || leavingTable_) return;
  if (method == kReady) {
    theOtherPlayerIsReadyToReceiveGameData = true;
  } else if (method == kFirstState) {
    SharingFirstGameState(SnapshotArgument(args));
  } else if (method == kState) {
    if (awaitingStayersMatch_) {
      AdoptStayersMatch(SnapshotArgument(args));
    } else {
      SharingGameState(SnapshotArgument(args));
    }
  } else if (method == kReadyToNewHand) {
    // This device's own copy: the other device's match comes first.
    if (awaitingStayersMatch_) return;
    // Only a player who left and came back starts the next hand this way; in any other moment
    // it would reload the table in mid hand (and a losing hand would never be scored).
    if (!playerLeavedTheGame) {
      truco::log::Line("GMOnline: pedido de mano nueva sin que el otro jugador haya salido");
      return;
    }
    // The other device came back: it missed how this device ended the hand, so it gets this
    // device's match before both tables reload for the next hand.
    if (!playersAreReady) {
      // This table's hand was dealt but never played (the other player went while it was
      // covered): the mano passed to it already, and the reload passes it again. It goes back
      // first, so that it passes once.
      gameState.playerFirst = Constants::Truco::Opponent(gameState.playerFirst);
    }
    Send(kState, PeerTarget::OTHERS,
         nlohmann::json::array({GameDataSerializer::Serialize(gameState)}));
    if (gameState.matchOnCourse) ButtonNextHand();
  } else if (method == kQuitTheGame || method == kLeftTheGame) {
    const Player seat = SeatArgument(args);
    if (seat == Player::NO_ONE) {
      truco::log::Line("GMOnline: mensaje ", std::string(method), " sin asiento válido");
    } else if (method == kQuitTheGame) {
      OnePlayerHasQuitTheGame(seat);
    } else {
      OnePlayerLeavedTheGame(seat);
    }
  } else {
    truco::log::Line("GMOnline: mensaje desconocido ", std::string(method));
  }
}

void GameManagerOnline::SharingFirstGameState(const std::string& snapshot) {
  if (theOtherPlayerHasReceivedTheFirstGameData) return;  // once per hand
  const bool mine = link != nullptr && link->IsMaster();
  if (mine && !firstStateSent_) {
    // The master deals: a first state it did not send is the other device's, and not played.
    truco::log::Line("GMOnline: primer estado que este dispositivo no envió");
    return;
  }
  if (!mine) {
    // Step 1. Only a well-formed new deal of this match is played.
    GameData received;
    received.SetTrucoDeck(gameState.trucoDeck());
    if (!GameDataSerializer::DeSerialize(snapshot, received)) {
      RefuseState("el primer estado de la mano no se pudo leer");
      return;
    }
    const truco::online::SnapshotVerdict verdict =
        truco::online::CheckFirstState(gameState, received);
    if (!verdict) {
      RefuseState(verdict.reason);
      return;
    }
    GameDataSerializer::DeSerialize(snapshot, gameState);
  }
  // Step 2. The local cards and the other seat's face-down cards.
  const CardList& local = gameState.CardsOf(playerNumber);
  for (size_t index = 0; index < myCards.size() && index < local.size(); ++index) {
    if (Picture* face = truco::table::FacePicture(myCards[index])) {
      face->sprite = truco::table::CardSprite(local[index]->image);
    }
  }
  const CardList& theirs = gameState.CardsOf(Constants::Truco::Opponent(playerNumber));
  for (size_t index = 0; index < enemyCards.size() && index < theirs.size(); ++index) {
    enemyCards[index]->SetName(theirs[index]->name);
  }
  // Step 3.
  theOtherPlayerHasReceivedTheFirstGameData = true;
  playersAreReady = true;
  // Both tables are in this hand: a wait for a return that began under the cover is over.
  if (playerLeavedTheGame) {
    playerLeavedTheGame = false;
    countdownStarted_ = false;
    maxTimeToNewHand = betweenHandsSeconds_;
  }
  // Step 4. Uncover the table.
  UpdateStaticTopPanel();
  if (exitGameImage != nullptr) {
    StartRoutine(truco::menus::FadeOutExitImage(kUncoverSeconds, *exitGameImage));
  }
  if (informationText != nullptr) {
    Text* information = informationText;
    StartRoutine(truco::menus::FadeOutText(kInformationFadeSeconds, *information));
    gameObject().runner().Invoke(
        [information] { information->text = "\n¿Arrancamos la\nsiguiente mano?"; },
        kInformationFadeSeconds);
  }
  if (animStart != nullptr) {
    animStart->SetTrigger("ShowTime");
    Animator* start = animStart;
    gameObject().runner().Invoke([start] { start->SetEnabled(false); }, kStartAnimationSeconds);
  }
  isLoadingTheNewHand = false;
  PlaySound(clipPlayCard);
  // Steps 5 and 6. Flor, score, avatars and deck.
  ShowDealtHand();
  // Step 7.
  UpdateGameState();
  UpdatePanelButtons();
  prevGameState = gameState;
  // Step 8. The match is running again: nothing is left to come back to.
  runtime().settings().SetInt("reconnecting", 0);
  if (playerProfile != nullptr) {
    playerProfile->normalMatchInCourse = 0;
    playerProfile->tournamentMatchInCourse = 0;
    SaveNotificationData();
  }
}

void GameManagerOnline::SharingGameState(const std::string& snapshot) {
  // While the other player is away its hand is over; nothing it sent late is played.
  if (!playersAreReady || playerLeavedTheGame) return;
  // The match is over on this table (its end is on screen): nothing more is played on it.
  if (!gameState.matchOnCourse) {
    truco::log::Line("GMOnline: estado recibido después del final de la partida");
    return;
  }
  // Unreadable, it is refused at once, held or not (a held one is read again when played).
  GameData received;
  received.SetTrucoDeck(gameState.trucoDeck());
  if (!GameDataSerializer::DeSerialize(snapshot, received)) {
    RefuseState("el estado recibido no se pudo leer");
    return;
  }
  // This table's own follow-up of a result has not run yet (this device is behind the other,
  // whose own follow-up ran before it moved): the state waits for it, and so does every state
  // after it, so that they are played in order.
  if (Holding()) {
    Hold({snapshot, runtime().time().time});
    return;
  }
  PlayReceivedState(snapshot);
}

void GameManagerOnline::Hold(HeldState held) {
  if (heldStates_.size() >= kMostHeldStates) {
    RefuseState("el otro dispositivo envió demasiadas jugadas seguidas");
    return;
  }
  heldStates_.push_back(std::move(held));
}

void GameManagerOnline::PlayHeldStates() {
  // One at a time: what playing one starts for the next frame (its match-end check) runs before
  // the next is read.
  if (heldStates_.empty() || peerStateRefused || leavingTable_) return;
  if (followUpsPending_ > 0) {
    if (runtime().time().time - heldStates_.front().heldAt > kMostHoldSeconds) {
      RefuseState("un estado recibido esperó demasiado para ser comprobado");
    }
    return;
  }
  HeldState held = std::move(heldStates_.front());
  heldStates_.pop_front();
  if (held.departure) {
    OpponentWentAway(Constants::Truco::Opponent(playerNumber), held.toldByTheRoom);
  } else {
    PlayReceivedState(held.snapshot);
  }
}

void GameManagerOnline::PlayReceivedState(const std::string& snapshot) {
  // What happened while the state waited: the other player left, or the match ended here.
  if (!playersAreReady || playerLeavedTheGame || !gameState.matchOnCourse) return;
  GameData received;
  received.SetTrucoDeck(gameState.trucoDeck());
  if (!GameDataSerializer::DeSerialize(snapshot, received)) {
    RefuseState("el estado recibido no se pudo leer");
    return;
  }
  const truco::online::SnapshotVerdict verdict = truco::online::CheckReceivedState(
      gameState, received, Constants::Truco::Opponent(playerNumber));
  if (!verdict) {
    RefuseState(verdict.reason);
    return;
  }
  GameDataSerializer::DeSerialize(snapshot, gameState);
  // A card the other seat played leaves its face-down hand.
  for (const Card* card : gameState.PlayedCardsOf(Constants::Truco::Opponent(playerNumber))) {
    if (card != nullptr) HideEnemyCard(card->name);
  }
  // The same follow-up as a local move, with nothing sent back.
  receiving_ = true;
  GameFlowHandler();
  receiving_ = false;
  isReconnecting = false;
}

// --- The flow step's online parts -------------------------------------------------------------

void GameManagerOnline::UpdateGameState() {
  truco::EvaluationOptions options;
  options.florStepOnlyWhenActive = true;
  options.addTrucoPointsOncePerHand = true;
  truco::UpdateGameState(gameState, Routines(), options, &pointsAdded);
}

void GameManagerOnline::Invoke(std::string_view method, float seconds) {
  TableController::Invoke(method, seconds);
  if (method != "UpdateGameState") return;
  // Cleared once the evaluation it marks has run (same moment, scheduled after it), and with it
  // the match-end check that the evaluation starts for the next frame.
  ++followUpsPending_;
  gameObject().runner().Invoke(
      [this] { gameObject().runner().Invoke([this] { --followUpsPending_; }, 0); }, seconds);
}

bool GameManagerOnline::LocalMoveAllowed(const truco::Action& move) const {
  return truco::LegalActions(gameState, playerNumber).contains(move);
}

void GameManagerOnline::ShareState() {
  if (receiving_ || !playersAreReady) return;
  Send(kState, PeerTarget::OTHERS,
       nlohmann::json::array({GameDataSerializer::Serialize(gameState)}));
}

// --- Per physics step -------------------------------------------------------------------------

void GameManagerOnline::FixedUpdate() {
  if (peerStateRefused || leavingTable_) return;
  if (isReconnecting) {
    isReconnecting = false;
    awaitingStayersMatch_ = link != nullptr;
    runtime().settings().SetInt("reconnecting", kReturnAnnounced);
    Send(kReadyToNewHand, PeerTarget::ALL);
    return;
  }
  if (awaitingStayersMatch_) {
    // Nobody to answer: the other player quit or lost the match while this one was away.
    awaitedStayersMatch_ += runtime().time().deltaTime;
    // (Out of the room itself, this device lost its own connection: that has a way of its own.)
    if (link != nullptr && link->InRoom() && !link->OtherPlayerInRoom()) {
      GiveUpTheReturn("el otro jugador ya no está en la sala");
    } else if (awaitedStayersMatch_ >= kReturnWaitSeconds) {
      GiveUpTheReturn("el otro dispositivo no respondió a la vuelta");
    }
    return;
  }
  if (!playersAreReady) {
    WhileCovered();
    return;
  }
  // The other device's states that waited for this table's own follow-up come first.
  PlayHeldStates();
  if (peerStateRefused || leavingTable_) return;
  TableController::FixedUpdate();
  if (gameState.matchOnCourse && !gameState.gameOnCourse) EndOfHandCountdown();
}

void GameManagerOnline::Update() {
  TableController::Update();
  // The master started the next hand while this table is still behind it: this table goes at
  // the start of the next frame, and the match state it leaves must be the master's.
  if (Holding() && playersAreReady && !peerStateRefused && !leavingTable_ &&
      runtime().pendingSceneName() == kSceneName) {
    CatchUpBeforeTheNextHand();
  }
}

void GameManagerOnline::CatchUpBeforeTheNextHand() {
  // What is still due on this table (its follow-up of a result, then each held state and what
  // it starts) runs now, in its order, on the table's own clock moved ahead; the screen is
  // still whole until the load.
  constexpr double kStepSeconds = 0.1;
  constexpr int kMostSteps = 300;  // 30 s: more than any chain of follow-ups in one hand
  for (int step = 0; step < kMostSteps && Holding() && !peerStateRefused; ++step) {
    gameObject().runner().AdvanceBy(kStepSeconds);
    PlayHeldStates();
  }
}

void GameManagerOnline::EndOfHandCountdown() {
  if (!isShowingEndHandObjects || isLoadingTheNewHand) return;
  if (!countdownStarted_) {
    // The countdown runs past the end-of-hand display's own delay.
    countdownStarted_ = true;
    const bool shown =
        (gameState.envidoWinner != Player::NO_ONE && truco::EnvidoWasAccepted(gameState)) ||
        gameState.florWinner != Player::NO_ONE;
    countdown_ = maxTimeToNewHand + (shown && !playerLeavedTheGame ? 4.05f : 2.34f);
  }
  countdown_ -= runtime().time().deltaTime;
  intTimeToNewHand = static_cast<int>(std::floor(countdown_));
  if (countdownText != nullptr && animNextHandButton != nullptr &&
      animNextHandButton->GetBool("ButtonIsIn")) {
    countdownText->gameObject().SetActive(true);
    countdownText->text = CountdownText(intTimeToNewHand);
  }
  if (countdown_ > 0) return;
  if (countdownText != nullptr) countdownText->text = "00";
  if (!playerLeavedTheGame) {
    ButtonNextHand();
    return;
  }
  isLoadingTheNewHand = true;
  TheOtherDidNotComeBack();
  if (GameObject* endHand = runtime().FindWithTag("End_Hand")) endHand->SetActive(false);
}

void GameManagerOnline::ButtonNextHand() {
  if (isLoadingTheNewHand) return;
  isLoadingTheNewHand = true;
  PlaySound(clipOpenMenu);
  auto load = [this](const std::string& scene) {
    if (link != nullptr) link->LoadSceneForBoth(scene);
  };
  if (exitGameImage == nullptr) {
    load(kSceneName);
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  options.load = load;
  StartRoutine(
      truco::menus::FadeInExitImage(kNextHandFadeInSeconds, *exitGameImage, kSceneName, options));
}

// --- Leaving, quitting and coming back --------------------------------------------------------

bool GameManagerOnline::IsTournamentMatch() const {
  return playerProfile != nullptr && playerProfile->myTournamentState >= 1 && gameState.gameID != 0;
}

void GameManagerOnline::SaveNotificationData() {
  if (playerProfile != nullptr) playerProfile->SaveNotificationData();
}

void GameManagerOnline::ButtonQuitGame() {
  if (quitSent_ || leavingTable_) return;
  if (!gameState.matchOnCourse) {
    // Nothing left to give up: the way out of a finished match.
    ExitGameButton();
    return;
  }
  quitSent_ = true;
  PlaySound(clipOpenMenu);
  if (link == nullptr) {
    OnePlayerHasQuitTheGame(playerNumber);
    return;
  }
  Send(kQuitTheGame, PeerTarget::ALL_VIA_SERVER,
       nlohmann::json::array({static_cast<int>(playerNumber)}));
}

void GameManagerOnline::OnePlayerHasQuitTheGame(Player quitter) {
  // Only a quit this device sent ends its own match.
  if (quitter == playerNumber && !quitSent_) {
    truco::log::Line("GMOnline: abandono a nombre de este jugador que no salió de aquí");
    return;
  }
  if (link != nullptr) link->CloseRoom();
  if (quitter == playerNumber) {
    if (playerProfile != nullptr) {
      if (IsTournamentMatch()) {
        playerProfile->tournamentMatchInCourse = 0;
        if (tournamentReports.quit) tournamentReports.quit(*this);
      } else {
        playerProfile->normalMatchInCourse = 0;
        playerProfile->mustAnswerTrivia = 0;
      }
    }
    LeaveTowards("Menu_Main");
    SaveNotificationData();
    return;
  }
  // The other player quit: the match is this player's.
  if (!gameState.matchOnCourse) return;
  gameState.ScoreOf(playerNumber) = gameState.maxScore;
  if (playerProfile != nullptr) {
    if (IsTournamentMatch()) {
      playerProfile->tournamentMatchInCourse = 0;
      playerProfile->mustAnswerTrivia = 1;
    } else {
      playerProfile->normalMatchInCourse = 0;
      playerProfile->mustAnswerTrivia = 0;
    }
    SaveNotificationData();
  }
  gameState.playerPlay = gameState.playerMustAnswer = Player::NO_ONE;
  gameState.gameOnCourse = gameState.matchOnCourse = false;
  UpdatePanelButtons();
  if (!playersAreReady) ShowTheEndOverTheCover();
}

void GameManagerOnline::OnApplicationPause(bool paused) {
  if (paused) LeaveTheGame();  // coming back to the foreground does nothing here
}

void GameManagerOnline::OnApplicationQuit() {
  LeaveTheGame();
}

void GameManagerOnline::LeaveTheGame() {
  if (leaveSent_ || leavingTable_ || peerStateRefused) return;
  leaveSent_ = true;
  const bool atEndScore =
      gameState.player1Score == gameState.maxScore || gameState.player2Score == gameState.maxScore;
  if (atEndScore && IsTournamentMatch() && tournamentReports.leftAtEndScore) {
    tournamentReports.leftAtEndScore(*this);
  }
  if (link == nullptr) {
    OnePlayerLeavedTheGame(playerNumber);
    return;
  }
  Send(kLeftTheGame, PeerTarget::ALL_VIA_SERVER,
       nlohmann::json::array({static_cast<int>(playerNumber)}));
}

void GameManagerOnline::OnePlayerLeavedTheGame(Player leaver) {
  if (leaver == playerNumber) {
    // This device's own message, back through the service.
    if (!leaveSent_) {
      truco::log::Line("GMOnline: salida a nombre de este jugador que no salió de aquí");
      return;
    }
    PlaySound(clipOpenMenu);
    LeaveTowards("Menu_Main");
    return;
  }
  PlaySound(clipNoQuiero);
  OpponentWentAway(leaver);
}

void GameManagerOnline::OnOtherPlayerLeftRoom() {
  if (leavingTable_ || peerStateRefused) return;
  PlaySound(clipNoQuiero);
  if (awaitingStayersMatch_) {
    GiveUpTheReturn("el otro jugador dejó la sala");
    return;
  }
  OpponentWentAway(Constants::Truco::Opponent(playerNumber), /*toldByTheRoom=*/true);
}

void GameManagerOnline::OpponentWentAway(Player leaver, bool toldByTheRoom) {
  // The leave message may have told this already.
  if (!gameState.matchOnCourse || (toldByTheRoom && playerLeavedTheGame)) return;
  // Before the first hand of a new match was dealt, nothing is lost: the match is called off.
  if (!playersAreReady && NothingPlayedYet()) {
    CallOffTheMatch();
    return;
  }
  // Behind this table's own follow-up of a result (which may end the match) and the states
  // that wait for it: the departure scores the hand as it stands once they have been played,
  // as on the device that left.
  if (playersAreReady && Holding()) {
    HeldState held;
    held.heldAt = runtime().time().time;
    held.departure = true;
    held.toldByTheRoom = toldByTheRoom;
    Hold(std::move(held));
    return;
  }
  if (playersAreReady && gameState.gameOnCourse) {
    // Its pending calls are refused and the hand is scored against it, once.
    Rules::LeavedHand(gameState, leaver);
    pointsAdded = true;
  }
  if (endHandText != nullptr) endHandText->text = kOpponentAwayText;
  UpdatePanelButtons();
  prevGameState = gameState;
  if (animNextHandButton != nullptr) animNextHandButton->gameObject().SetActive(false);
  const double now = runtime().time().time;
  if (!playerLeavedTheGame) firstDepartureAt_ = now;
  playerLeavedTheGame = true;
  // The end-of-hand countdown now waits for the return; a second leave starts it again, though
  // one table waits at most two whole waits in all: leave messages alone, with no return in
  // between, cannot keep the match from ending.
  maxTimeToNewHand = maxTimeForReconnection;
  if (countdownStarted_) {
    const double left = firstDepartureAt_ + kMostWaits * maxTimeForReconnection - now;
    countdown_ = static_cast<float>(std::clamp(left, 0.0, double{maxTimeForReconnection}));
  }
}

void GameManagerOnline::OnConnectionLost() {
  if (leavingTable_ || peerStateRefused) return;
  if (!gameState.matchOnCourse) return;  // the end of the match stays on screen
  if (playerProfile != nullptr) {
    (IsTournamentMatch() ? playerProfile->tournamentMatchInCourse
                         : playerProfile->normalMatchInCourse) = 1;
    playerProfile->SetDisconnectTime(localNow());
    SaveNotificationData();
  }
  LeaveTowards("Menu_Main");
}

void GameManagerOnline::AdoptStayersMatch(const std::string& snapshot) {
  // The hand this device missed was ended by the other device (its departure scored there);
  // what carries over to the next hand is taken from it: the scores and the mano. The settings
  // must be this match's, and each score a score of it.
  GameData received;
  received.SetTrucoDeck(gameState.trucoDeck());
  if (!GameDataSerializer::DeSerialize(snapshot, received)) {
    RefuseState("el estado de la partida al volver no se pudo leer");
    return;
  }
  const bool ownMatch = gameState.matchOnCourse;
  if (ownMatch &&
      (received.maxScore != gameState.maxScore || received.florIsActive != gameState.florIsActive ||
       received.gameID != gameState.gameID)) {
    RefuseState("el estado de la partida al volver es de otra partida");
    return;
  }
  for (const int32_t score : {received.player1Score, received.player2Score}) {
    if (score < 0 || score > received.maxScore) {
      RefuseState("el estado de la partida al volver trae un puntaje imposible");
      return;
    }
  }
  awaitingStayersMatch_ = false;
  gameState.maxScore = received.maxScore;
  gameState.florIsActive = received.florIsActive;
  gameState.gameID = received.gameID;
  gameState.player1Score = received.player1Score;
  gameState.player2Score = received.player2Score;
  gameState.playerFirst = received.playerFirst;
  gameState.matchOnCourse = received.matchOnCourse;
  const Player other = Constants::Truco::Opponent(playerNumber);
  (other == Player::PLAYER_1 ? gameState.player1Name : gameState.player2Name) =
      other == Player::PLAYER_1 ? received.player1Name : received.player2Name;
  (other == Player::PLAYER_1 ? gameState.player1AvatarIndx : gameState.player2AvatarIndx) =
      other == Player::PLAYER_1 ? received.player1AvatarIndx : received.player2AvatarIndx;
  prevGameState = gameState;
  if (gameState.matchOnCourse) {
    ButtonNextHand();
  } else {
    // Too late: the other player won while this one was away. The main menu's notice, still
    // marked, tells the player the match was lost.
    LeaveTowards("Menu_Main");
  }
}

void GameManagerOnline::GiveUpTheReturn(const char* why) {
  // The match cannot go on. Back in the main menu, the notice (still marked) says the match
  // was lost: its time to return counts as over, so the stored disconnection moment is moved
  // back past that limit.
  truco::log::Line("GMOnline: la vuelta a la partida no siguió: ", why);
  awaitingStayersMatch_ = false;
  truco::runtime::Settings& settings = runtime().settings();
  settings.SetInt("reconnecting", 0);
  // A normal match's room is not searched again (its kept slot would lead back here).
  if (!IsTournamentMatch()) settings.SetString(kRememberedRoomKey, "");
  if (playerProfile != nullptr) {
    std::tm now = localNow();
    const std::time_t then = std::mktime(&now) - kReturnClosedAfterSeconds;
    std::tm moment{};
    localtime_r(&then, &moment);
    playerProfile->SetDisconnectTime(moment);
    SaveNotificationData();
  }
  LeaveTowards("Menu_Main");
}

void GameManagerOnline::WhileCovered() {
  // The other player left the room while this table waited for the hand's first state: it may
  // have gone while this table was loading, which no table was there to hear. (Out of the room
  // itself, this device lost its own connection: that has a way of its own.)
  if (link != nullptr && link->InRoom() && !link->OtherPlayerInRoom() && !playerLeavedTheGame &&
      gameState.matchOnCourse) {
    PlaySound(clipNoQuiero);
    OpponentWentAway(Constants::Truco::Opponent(playerNumber), /*toldByTheRoom=*/true);
    if (leavingTable_) return;  // called off
  }
  if (!playerLeavedTheGame || !gameState.matchOnCourse) return;
  // The wait for the other player's return runs under the cover, as it would after a hand; its
  // return reloads the table (ButtonNextHand), and the quit question is still the way out.
  if (!countdownStarted_) {
    countdownStarted_ = true;
    countdown_ = maxTimeToNewHand;
  }
  countdown_ -= runtime().time().deltaTime;
  intTimeToNewHand = static_cast<int>(std::floor(countdown_));
  if (informationText != nullptr) {
    informationText->text = std::string(kOpponentAwayText) + "\n" + CountdownText(intTimeToNewHand);
  }
  if (countdown_ > 0) return;
  TheOtherDidNotComeBack();
  ShowTheEndOverTheCover();  // its end is shown over the table
}

void GameManagerOnline::TheOtherDidNotComeBack() {
  // The wait for the return is over: the match is this player's.
  truco::log::Line("GMOnline: el otro jugador no volvió a tiempo");
  gameState.ScoreOf(playerNumber) = gameState.maxScore;
  gameState.matchOnCourse = gameState.gameOnCourse = false;
  gameState.playerPlay = gameState.playerMustAnswer = Player::NO_ONE;
  if (link != nullptr) link->CloseRoom();
}

void GameManagerOnline::ShowTheEndOverTheCover() {
  // From here the table's own step stages the end of the match (and its reports); no hand is
  // dealt or asked for any more.
  playersAreReady = true;
  theOtherPlayerHasReceivedTheFirstGameData = true;
  if (informationText != nullptr) informationText->gameObject().SetActive(false);
  if (exitGameImage != nullptr) {
    StartRoutine(truco::menus::FadeOutExitImage(kUncoverSeconds, *exitGameImage));
  }
}

bool GameManagerOnline::NothingPlayedYet() const {
  // Every hand played to its end scores a point at least (a hand left is scored too), so a new
  // normal match still at nought to nought has had none. A table that came back belongs to a
  // match under way.
  return !IsTournamentMatch() && !isReconnecting && !awaitingStayersMatch_ &&
         gameState.player1Score == 0 && gameState.player2Score == 0;
}

void GameManagerOnline::CallOffTheMatch() {
  truco::log::Line("GMOnline: el otro jugador se fue antes de la primera mano");
  leavingTable_ = true;  // nothing more from the other device, and no second call-off
  // Nothing was played: there is no match to come back to.
  runtime().settings().SetString(kRememberedRoomKey, "");
  runtime().settings().SetInt("reconnecting", 0);
  if (playerProfile != nullptr) {
    playerProfile->normalMatchInCourse = 0;
    SaveNotificationData();
  }
  if (informationText != nullptr) informationText->text = kOpponentGoneBeforeStartText;
  StartRoutine(ShowThenLeave(kCalledOffSeconds));
}

truco::Routine GameManagerOnline::ShowThenLeave(double seconds) {
  co_await truco::WaitSeconds{seconds};
  leavingTable_ = false;  // held while the text was read; the cover now comes in for good
  LeaveTowards("Menu_Main");
}

void GameManagerOnline::LeaveTowards(const std::string& scene) {
  if (leavingTable_) return;
  leavingTable_ = true;
  EndGameButtons();
  if (exitGameImage == nullptr) {
    StartRoutine(DisconnectAndLoad(scene));
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  options.load = [this](const std::string& next) { StartRoutine(DisconnectAndLoad(next)); };
  StartRoutine(truco::menus::FadeInExitImage(kLeaveFadeSeconds, *exitGameImage, scene, options));
}

truco::Routine GameManagerOnline::DisconnectAndLoad(std::string scene) {
  if (link != nullptr) {
    link->Disconnect();
    double waited = 0;
    while (!link->Disconnected() && waited < kDisconnectWaitSeconds) {
      co_await truco::NextFrame{};
      waited += runtime().time().deltaTime;
    }
  }
  runtime().LoadScene(scene);
}

void GameManagerOnline::ExitGameButton() {
  if (leavingTable_) return;
  if (link != nullptr) link->CloseRoom();
  EndGameButtons();
  PlaySound(clipOpenMenu);
  if (IsTournamentMatch()) {
    if (tournamentReports.exitGame) {
      tournamentReports.exitGame(*this);
    } else {
      LeaveTowards("Menu_Main");
    }
    return;
  }
  if (playerProfile != nullptr) {
    playerProfile->normalMatchInCourse = 0;
    playerProfile->mustAnswerTrivia = 0;
  }
  LeaveTowards("Menu_Main");
  SaveNotificationData();
}

void GameManagerOnline::OnMatchOver() {
  if (link != nullptr) link->CloseRoom();
  if (IsTournamentMatch()) {
    if (tournamentReports.matchOver) tournamentReports.matchOver(*this);
  } else if (playerProfile != nullptr) {
    playerProfile->mustAnswerTrivia = 0;
    playerProfile->normalMatchInCourse = 0;
  }
  SaveNotificationData();
}

// --- A refused state --------------------------------------------------------------------------

void GameManagerOnline::RefuseState(const std::string& reason) {
  // The honest player's match ends here: the other device's states are no longer read.
  // Written even while the table keeps the rules' lines quiet.
  const bool logging = truco::log::Enabled();
  truco::log::SetEnabled(true);
  truco::log::Line("GMOnline: estado rechazado: ", reason);
  truco::log::SetEnabled(logging);
  peerStateRefused = true;
  refusalReason = reason;
  gameState.matchOnCourse = false;
  gameState.playerPlay = gameState.playerMustAnswer = Player::NO_ONE;
  EndGameButtons();
  if (exitGameImage != nullptr) {
    exitGameImage->gameObject().SetActive(true);
    exitGameImage->SetAlpha(1);
  }
  if (informationText != nullptr) {
    informationText->gameObject().SetActive(true);
    informationText->SetAlpha(1);
    informationText->text = kRefusedText;
  }
  // The message stays a while, then the player is back in the main menu.
  gameObject().runner().Invoke([this] { runtime().LoadScene("Menu_Main"); }, kRefusedLeaveSeconds);
}

void RegisterOnlineGame() {
  truco::runtime::ComponentRegistry::Register<GameMessagesHandler>();
  truco::runtime::ComponentRegistry::Register<DragInputController>();
  truco::runtime::ControllerRegistry::Register<GameManagerOnline>(GameManagerOnline::kSceneName);
}
