#include "online/GameManagerOnline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/HandFlow.h"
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

constexpr float kUncoverSeconds = 0.5f;
constexpr float kInformationFadeSeconds = 0.36f;
constexpr double kStartAnimationSeconds = 0.7;
constexpr double kReadyEverySeconds = 1.0;
constexpr float kNextHandFadeInSeconds = 0.35f;

constexpr const char* kReady = "RPC_TheOtherPlayerIsReadyToReceiveGameData";
constexpr const char* kFirstState = "RPC_SharingFirstGameState";
constexpr const char* kState = "RPC_SharingGameState";
constexpr const char* kReadyToNewHand = "RPC_TheOtherPlayerIsReadyToNewHand";

std::string SnapshotArgument(const nlohmann::json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_string()) return {};
  return args[0].get<std::string>();
}

}  // namespace

// --- Set-up and the start handshake -----------------------------------------------------------

void GameManagerOnline::BindMethods() {
  TableController::BindMethods();
  RegisterMethod("StartingGameMagicFunction",
                 [this] { StartRoutine(StartingGameMagicFunction()); });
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
  isReconnecting = settings.GetInt("reconnecting", 0) == 1;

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
  }
  if (informationText != nullptr) {
    informationText->gameObject().SetActive(true);
    informationText->SetAlpha(1);
    informationText->text = isReconnecting ? kReconnectingText : kWaitingText;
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
  if (link == nullptr) co_return;
  if (link->IsMaster()) {
    while (!theOtherPlayerIsReadyToReceiveGameData) co_await truco::NextFrame{};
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
  if (peerStateRefused) return;  // the match is over for this device
  if (method == kReady) {
    theOtherPlayerIsReadyToReceiveGameData = true;
  } else if (method == kFirstState) {
    SharingFirstGameState(SnapshotArgument(args));
  } else if (method == kState) {
    SharingGameState(SnapshotArgument(args));
  } else if (method == kReadyToNewHand) {
    if (gameState.matchOnCourse) ButtonNextHand();
  } else {
    truco::log::Line("GMOnline: mensaje desconocido ", std::string(method));
  }
}

void GameManagerOnline::SharingFirstGameState(const std::string& snapshot) {
  if (theOtherPlayerHasReceivedTheFirstGameData) return;  // once per hand
  const bool mine = link != nullptr && link->IsMaster();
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
  PlayerProfile& profile = PlayerProfile::Instance(runtime());
  profile.normalMatchInCourse = 0;
  profile.tournamentMatchInCourse = 0;
  profile.SaveNotificationData();
}

void GameManagerOnline::SharingGameState(const std::string& snapshot) {
  if (!playersAreReady) return;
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

void GameManagerOnline::ShareState() {
  if (receiving_ || !playersAreReady) return;
  Send(kState, PeerTarget::OTHERS,
       nlohmann::json::array({GameDataSerializer::Serialize(gameState)}));
}

// --- Per physics step -------------------------------------------------------------------------

void GameManagerOnline::FixedUpdate() {
  if (peerStateRefused) return;
  if (isReconnecting) {
    isReconnecting = false;
    Send(kReadyToNewHand, PeerTarget::ALL);
    return;
  }
  if (!playersAreReady) return;
  TableController::FixedUpdate();
  if (gameState.matchOnCourse && !gameState.gameOnCourse) EndOfHandCountdown();
}

void GameManagerOnline::EndOfHandCountdown() {
  if (!isShowingEndHandObjects || isLoadingTheNewHand) return;
  if (!countdownStarted_) {
    // The countdown runs past the end-of-hand display's own delay.
    countdownStarted_ = true;
    const bool shown =
        (gameState.envidoWinner != Player::NO_ONE && truco::EnvidoWasAccepted(gameState)) ||
        gameState.florWinner != Player::NO_ONE;
    countdown_ = maxTimeToNewHand + (shown ? 4.05f : 2.34f);
  }
  countdown_ -= runtime().time().deltaTime;
  intTimeToNewHand = static_cast<int>(std::floor(countdown_));
  if (countdownText != nullptr && animNextHandButton != nullptr &&
      animNextHandButton->GetBool("ButtonIsIn")) {
    countdownText->gameObject().SetActive(true);
    char text[16];
    if (intTimeToNewHand >= 60) {
      std::snprintf(text, sizeof text, "%d : %02d", intTimeToNewHand / 60, intTimeToNewHand % 60);
    } else if (intTimeToNewHand >= 0) {
      std::snprintf(text, sizeof text, "%02d", intTimeToNewHand);
    } else {
      std::snprintf(text, sizeof text, "00");
    }
    countdownText->text = text;
  }
  if (countdown_ > 0) return;
  if (countdownText != nullptr) countdownText->text = "00";
  ButtonNextHand();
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
