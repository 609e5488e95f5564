#include "match/GameManagerOffline.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "match/BOTin.h"
#include "menus/CoverFades.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "runtime/Settings.h"
#include "table/GameMessagesHandler.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::TrucoState;
using truco::runtime::GameObject;

// --- Shared state and options -----------------------------------------------------------------

GameData& truco::SharedGameData() {
  static GameData shared;
  return shared;
}

GameManagerOffline::Demo GameManagerOffline::demo;

namespace {

using Player = Constants::Truco::Player;

constexpr double kStartAnimationSeconds = 0.7;
constexpr float kExitFadeInSeconds = 1.0f;
constexpr float kNextHandFadeInSeconds = 0.35f;
constexpr float kUncoverSeconds = 0.5f;
constexpr float kEndImageFadeSeconds = 0.5f;
constexpr float kEndTextFadeSeconds = 0.75f;
constexpr float kGreyScreenFadeSeconds = 1.0f;
constexpr float kDimmedAlpha = 0.7f;
constexpr float kReminderEverySeconds = 5.0f;
constexpr float kCardsOnTableSeconds = 1.35f;

template <class T>
std::vector<T*> ComponentsUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  GameObject* holder = runtime.FindWithTag(tag);
  return holder == nullptr ? std::vector<T*>{} : holder->GetComponentsInChildren<T>(true);
}

std::vector<GameObject*> ButtonsUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  std::vector<GameObject*> buttons;
  for (auto* button : ComponentsUnder<truco::runtime::Button>(runtime, tag)) {
    buttons.push_back(&button->gameObject());
  }
  return buttons;
}

GameObject* FirstButtonUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  std::vector<GameObject*> buttons = ButtonsUnder(runtime, tag);
  return buttons.empty() ? nullptr : buttons.front();
}

truco::runtime::Animator* AnimatorOf(GameObject* object) {
  return object == nullptr ? nullptr
                           : object->GetComponentInChildren<truco::runtime::Animator>(true);
}

}  // namespace

void GameManagerOffline::BindMethods() {
  const std::pair<const char*, void (GameManagerOffline::*)()> methods[] = {
      {"ButtonMenuEnvido", &GameManagerOffline::ButtonMenuEnvido},
      {"ButtonEnvido", &GameManagerOffline::ButtonEnvido},
      {"ButtonRealEnvido", &GameManagerOffline::ButtonRealEnvido},
      {"ButtonFaltaEnvido", &GameManagerOffline::ButtonFaltaEnvido},
      {"ButtonTruco", &GameManagerOffline::ButtonTruco},
      {"ButtonReruco", &GameManagerOffline::ButtonReruco},
      {"ButtonValeCuatro", &GameManagerOffline::ButtonValeCuatro},
      {"ButtonFlor", &GameManagerOffline::ButtonFlor},
      {"ButtonMenuQuiero", &GameManagerOffline::ButtonMenuQuiero},
      {"ButtonQuiero", &GameManagerOffline::ButtonQuiero},
      {"ButtonNoQuiero", &GameManagerOffline::ButtonNoQuiero},
      {"ButtonMazo", &GameManagerOffline::ButtonMazo},
      {"ShowMessagePanel", &GameManagerOffline::ShowMessagePanel},
      {"ShowQuitButton", &GameManagerOffline::ShowQuitButton},
      {"ShowFlorButton", &GameManagerOffline::ShowFlorButton},
      {"ShowCardsByRank", &GameManagerOffline::ShowCardsByRank},
      {"ExitGameButton", &GameManagerOffline::ExitGameButton},
      {"ButtonNextHand", &GameManagerOffline::ButtonNextHand},
      {"UpdateGameState", &GameManagerOffline::UpdateGameState},
      {"UpdatePanelButtons", &GameManagerOffline::UpdatePanelButtons},
      {"ShowEndHandObjects", &GameManagerOffline::ShowEndHandObjects},
      {"ShowEnvidoWinnerCards", &GameManagerOffline::ShowEnvidoWinnerCards},
      {"ShowFlorWinnerCards", &GameManagerOffline::ShowFlorWinnerCards},
      {"EnableGreyScreen", &GameManagerOffline::EnableGreyScreen},
      {"EnableEndMatchImage", &GameManagerOffline::EnableEndMatchImage},
      {"ShowEndGameScore", &GameManagerOffline::ShowEndGameScore},
      {"EnableEndMatchButton", &GameManagerOffline::EnableEndMatchButton},
  };
  for (const auto& [name, method] : methods) {
    RegisterMethod(name, [this, method = method] { (this->*method)(); });
  }
}

void GameManagerOffline::PlaySound(const std::string& clip) {
  if (audioGameManager != nullptr) {
    audioGameManager->PlayOneShot(clip);
  } else {
    runtime().PlayOneShot(clip, 1.0f);
  }
}

// --- Screen set-up ----------------------------------------------------------------------------

void GameManagerOffline::Start() {
  SetUpScreen();
}

void GameManagerOffline::SetUpScreen() {
  truco::runtime::Runtime& rt = runtime();
  audioGameManager = gameObject().GetComponent<truco::runtime::SoundSource>();
  playerProfileObjects = PlayerProfileObjects::Load(rt.resources().root());
  if (!playerProfileObjects) playerProfileObjects.emplace();
  if (playerProfileObjects->avatar.empty()) {
    playerProfileObjects->avatar.push_back("");
    playerProfileObjects->avatarBlancoYNegro.push_back("");
  }
  if (playerProfileObjects->points.empty()) playerProfileObjects->points.push_back(30);

  if (!gameState.trucoDeck()) gameState.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
  // A table opened with no match in course starts one the way the main menu does.
  playerProfile = &PlayerProfile::Instance(rt);
  if (!gameState.matchOnCourse) {
    gameState.MatchInitialization(0, playerProfileObjects->PointsAt(playerProfile->pointsIndx),
                                  playerProfile->flor, 120.0f);
  }

  // Step 1. Seats and names.
  const int32_t botAvatar =
      BOTin::MyAvatarIs(static_cast<int32_t>(playerProfileObjects->avatar.size()));
  if (playerProfile->playerNumber == 1) {
    playerNumber = actionCaller = Player::PLAYER_1;
    gameState.player1Name = playerProfile->playerNick;
    gameState.player1AvatarIndx = playerProfile->avatarIndx;
    gameState.player2Name = BOTin::MyNameIs();
    gameState.player2AvatarIndx = botAvatar;
  } else {
    playerNumber = actionCaller = Player::PLAYER_2;
    gameState.player2Name = playerProfile->playerNick;
    gameState.player2AvatarIndx = playerProfile->avatarIndx;
    gameState.player1Name = BOTin::MyNameIs();
    gameState.player1AvatarIndx = botAvatar;
  }

  // Step 2. The hand.
  gameState.maxTimeToPlay = maxTimeToPlay;
  gameState.ResetHand();
  lastPlayerPlayed = lastPlayerAnswered = Player::NO_ONE;

  // Step 3. Cards.
  deck = rt.FindWithTag("Deck");
  myCards = rt.FindGameObjectsWithTag("Draggable");
  enemyCards = rt.FindGameObjectsWithTag("EnemyCard");
  const CardList& mine = gameState.CardsOf(playerNumber);
  for (size_t index = 0; index < myCards.size() && index < mine.size(); ++index) {
    if (Picture* face = truco::table::FacePicture(myCards[index])) {
      face->sprite = truco::table::CardSprite(mine[index]->image);
    }
  }
  const CardList& theirs = gameState.CardsOf(Constants::Truco::Opponent(playerNumber));
  for (size_t index = 0; index < enemyCards.size() && index < theirs.size(); ++index) {
    enemyCards[index]->SetName(theirs[index]->name);
  }
  enemyPlayedCard = rt.FindWithTag("EnemyPlayedCard");
  enemyPlayedCards = enemyPlayedCard ? enemyPlayedCard->Children() : std::vector<GameObject*>{};
  for (GameObject* slot : enemyPlayedCards) slot->SetActive(false);

  // Step 4. Drag.
  isDragDestination = [this](GameObject& card) { return IsDragDestination(card); };
  validDragAction = [this](GameObject& card) { ValidDragAction(card); };
  dragController = nullptr;
  rt.VisitAll(true, [&](const GameObject& object) {
    dragController = object.GetComponent<DragInputController>();
    return dragController == nullptr;
  });
  if (dragController != nullptr) {
    dragController->_gameState = &gameState;
    dragController->isDragDestination = isDragDestination;
    dragController->validDragAction = validDragAction;
  } else {
    truco::log::Line("Drag no encontrado");
  }

  // Step 5. Top panel.
  playerText = ComponentsUnder<Text>(rt, "Panel_Top");
  std::vector<Picture*> topPictures = ComponentsUnder<Picture>(rt, "Panel_Top");
  lightPlaying.clear();
  playerAvatar.clear();
  for (size_t index = 0; index < topPictures.size(); ++index) {
    if (index >= 3) lightPlaying.push_back(topPictures[index]);
    if (index == 1 || index == 2 || index > 4) playerAvatar.push_back(topPictures[index]);
  }
  UpdateStaticTopPanel();

  // Step 6.
  playedCardFather = rt.FindWithTag("PlayedCards");
  panelEnvido = rt.FindWithTag("Panel_Envido");
  panelQuiero = rt.FindWithTag("Panel_Quiero");
  endMatchImage = ComponentsUnder<Picture>(rt, "EndMatchObjects");
  endMatchText = ComponentsUnder<Text>(rt, "EndMatchObjects");
  endMatchButton = FirstButtonUnder(rt, "EndMatchObjects");

  // Step 7.
  GameObject* endHand = rt.FindWithTag("End_Hand");
  endHandText = endHand ? endHand->GetComponentInChildren<Text>(true) : nullptr;
  endHandImage = endHand ? endHand->GetComponentInChildren<Picture>(true) : nullptr;
  if (endHandText) {
    endHandText->SetAlpha(0);
    endHandText->gameObject().SetActive(false);
  }
  if (endHandImage) endHandImage->gameObject().SetActive(false);

  // Step 8.
  exitGameImage = truco::menus::FindCover(rt);
  if (exitGameImage) StartRoutine(truco::menus::FadeOutExitImage(kUncoverSeconds, *exitGameImage));

  // Step 9.
  for (size_t index = 0; index + 1 < endMatchImage.size(); ++index) {
    endMatchImage[index]->gameObject().SetActive(false);
  }
  for (size_t index = 0; index + 1 < endMatchText.size(); ++index) {
    endMatchText[index]->gameObject().SetActive(false);
  }

  // Step 10.
  quieroNoQuieroButtons = ButtonsUnder(rt, "QuieroNoQuiero_Buttons");
  trucoButtons = ButtonsUnder(rt, "Truco_Buttons");
  envidoButtons = ButtonsUnder(rt, "Envido_Buttons");
  mazoButton = FirstButtonUnder(rt, "Mazo_Button");
  quitButton = rt.FindWithTag("Quit_Button");
  florButton = rt.FindWithTag("Flor_Button");
  if (florButton) florButton->SetActive(false);
  UpdateQuieroAndNoQuieroButtons();
  UpdateTrucoButtons();
  UpdateMazoButton();

  // Step 11. Animators.
  animQuitButton = AnimatorOf(quitButton);
  animPanelEnvido = AnimatorOf(panelEnvido);
  animPanelQuiero = AnimatorOf(panelQuiero);
  animEndMatchButton = AnimatorOf(endMatchButton);
  std::vector<Animator*> messageAnimators = ComponentsUnder<Animator>(rt, "Panel_Messages");
  animShowMessage = messageAnimators.size() > 0 ? messageAnimators[0] : nullptr;
  animEnemyText = messageAnimators.size() > 1 ? messageAnimators[1] : nullptr;
  animStart = AnimatorOf(rt.FindWithTag("Player"));
  animNextHandButton = endHand ? AnimatorOf(FirstButtonUnder(rt, "End_Hand")) : nullptr;
  animFlorButton = florButton ? florButton->GetComponent<Animator>() : nullptr;

  // Step 12. The panels take their buttons.
  for (size_t index = 1; index <= 4 && index < envidoButtons.size(); ++index) {
    if (panelEnvido) envidoButtons[index]->SetParent(panelEnvido, false);
  }
  for (size_t index : {3u, 4u}) {
    if (panelQuiero && index < trucoButtons.size())
      trucoButtons[index]->SetParent(panelQuiero, false);
  }
  for (size_t index : {2u, 3u}) {
    if (panelQuiero && index < quieroNoQuieroButtons.size()) {
      quieroNoQuieroButtons[index]->SetParent(panelQuiero, false);
    }
  }
  UpdateEnvidoButtons();

  // Step 13. Start animation.
  if (animStart) {
    animStart->SetTrigger("ShowTime");
    Animator* start = animStart;
    gameObject().runner().Invoke([start] { start->SetEnabled(false); }, kStartAnimationSeconds);
  }

  // Step 14. Flor.
  if (gameState.florIsActive) {
    gameState.player1Flor = Rules::Flor(gameState.player1Cards.span());
    gameState.player2Flor = Rules::Flor(gameState.player2Cards.span());
    UpdateFlorButton();
    const bool localFlor =
        playerNumber == Player::PLAYER_2 ? gameState.player2Flor : gameState.player1Flor;
    if (localFlor) UIGameManager::ShowFlorButton(animFlorButton);
  }

  // Step 15.
  if (gameState.matchOnCourse) {
    UpdateGameScore();
    UpdateAvatar();
    UpdateDeckPosition();
  }

  // Step 16. The rules' diagnostic lines are not written during play.
  wasLogEnabled_ = truco::log::Enabled();
  truco::log::SetEnabled(false);

  // Step 17.
  StartRoutine(prevGameState.CopyGameData(gameState, 0));
}

void GameManagerOffline::OnDestroy() {
  truco::log::SetEnabled(wasLogEnabled_);
}

// --- Per physics step -------------------------------------------------------------------------

void GameManagerOffline::FixedUpdate() {
  if (demo.enabled) DemoStep();
  GameData& gs = gameState;
  // Step 1.
  if (!gs.matchOnCourse) {
    EndOfMatchStaging();
    return;
  }
  // Step 2.
  if (gs.playerPlay != lastPlayerPlayed || gs.playerMustAnswer != lastPlayerAnswered) {
    timer = 0;
    lastPlayerPlayed = gs.playerPlay;
    lastPlayerAnswered = gs.playerMustAnswer;
  }
  // Step 3.
  UpdateGameScore();
  UpdateAvatar();
  timer += runtime().time().deltaTime;
  // Step 4.
  if (!gs.gameOnCourse) {
    EndOfHandStaging();
    return;
  }
  // Step 5.
  UpdateTimeBar();
  const bool localTurn = gs.playerPlay == playerNumber || gs.playerMustAnswer == playerNumber;
  const bool botTurn = gs.playerPlay == Player::PLAYER_2 || gs.playerMustAnswer == Player::PLAYER_2;
  // Step 6. The local seat's turn.
  if (localTurn) {
    if (gs.playerMustAnswer == playerNumber && timer > nextAnimTime && animEnemyText != nullptr) {
      if (!animEnemyText->GetBool("TextIsAnim")) {
        animEnemyText->SetTrigger("EnemyTextAnim");
        animEnemyText->SetBool("TextIsAnim", true);
        nextAnimTime += kReminderEverySeconds;
      } else {
        animEnemyText->SetBool("TextIsAnim", false);
      }
    }
    if (timer > maxTimeToPlay) {
      truco::log::Line("Expiró mi tiempo para jugar");
      PlaySound(clipNoQuiero);
      Rules::TimeOut(gs, playerNumber);
      timer = 0;
      GameFlowHandler();
      UpdatePanelButtons();
    }
  }
  // Step 7. The bot's turn.
  if (botTurn && playerNumber != Player::PLAYER_2) {
    BotTurn();
  } else if (!localTurn) {
    // Step 8. Nobody's turn.
    if (animEnemyText != nullptr) {
      animEnemyText->SetBool("TextIsAnim", false);
      animEnemyText->ResetTrigger("EnemyTextAnim");
    }
    nextAnimTime = 4;
    if (gs.gameOnCourse) timer = 0;
  }
}

void GameManagerOffline::BotTurn() {
  GameData& gs = gameState;
  bool acts = false;
  if (gs.playerFirst == Player::PLAYER_2 && gs.player2PlayedCards.empty()) {
    acts = timer > kBotManoFirstCardSeconds;
  } else {
    acts = (timer > waitTimeForBOTin + kBotCardSeconds && gs.playerPlay == Player::PLAYER_2) ||
           (gs.playerMustAnswer == Player::PLAYER_2 && timer > kBotAnswerSeconds);
  }
  if (!acts) return;
  truco::BotTable table;
  table.playSound = [this](std::string_view clip) {
    if (clip == BOTin::kClipPlayCard) {
      PlaySound(clipPlayCard);
    } else if (clip == BOTin::kClipEnemyCall) {
      PlaySound(clipEnemyCall);
    } else if (clip == BOTin::kClipNoQuiero) {
      PlaySound(clipNoQuiero);
    }
  };
  table.cardPlayed = [this](const Card& card) {
    // The face-down card of the bot's hand leaves it; the played slot shows the face.
    for (GameObject* object : enemyCards) {
      if (object->name() == card.name) object->SetActive(false);
    }
  };
  BOTin::DoYourThing(gs, table);
  botInHasPlayed = true;
  if (gs.playerPlay == Player::PLAYER_2 && prevGameState.playerPlay == Player::PLAYER_2) {
    waitTimeForBOTin += kBotCardInARowSeconds;
  } else {
    waitTimeForBOTin = 0;
  }
  botInHasPlayed = false;
  GameFlowHandler();
}

bool GameManagerOffline::ShownEnvidoOrFlor() const {
  // An accepted envido is told by its state: a seat's envido may be worth 0.
  return (gameState.envidoWinner != Player::NO_ONE && truco::EnvidoWasAccepted(gameState)) ||
         gameState.florWinner != Player::NO_ONE;
}

void GameManagerOffline::EndOfHandStaging() {
  if (isShowingEndHandObjects) return;
  isShowingEndHandObjects = true;
  truco::log::Line("Puntos P1: ", gameState.player1Score,
                   " || Puntos P2: ", gameState.player2Score);
  EndGameButtons();
  if (ShownEnvidoOrFlor()) {
    if (GameMessagesHandler* messages = GameMessagesHandler::Instance) {
      StartRoutine(messages->MyCardsOnTable(gameState, actionCaller, kCardsOnTableSeconds));
    }
    Behaviour::Invoke("ShowEndHandObjects", 4.05);
    Behaviour::Invoke(
        gameState.envidoWinner != Player::NO_ONE ? "ShowEnvidoWinnerCards" : "ShowFlorWinnerCards",
        2.34);
  } else {
    Behaviour::Invoke("ShowEndHandObjects", 2.34);
  }
}

void GameManagerOffline::EndOfMatchStaging() {
  GameData& gs = gameState;
  if (!isShowingEndMatchObjects) {
    isShowingEndMatchObjects = true;
    gs.playerPlay = gs.playerMustAnswer = Player::NO_ONE;
    UpdateGameScore();
    EndGameButtons();
    Behaviour::Invoke("EnableGreyScreen", ShownEnvidoOrFlor() ? 4.5 : 0.54);
    if (playerProfile != nullptr) {
      runtime().settings().SetString(
          playerProfile->myTournamentState != 0 ? "TournamentRoomName" : "MultiplayerRoomName", "");
    }
    const std::string clip =
        gs.ScoreOf(playerNumber) > gs.ScoreOf(Constants::Truco::Opponent(playerNumber))
            ? clipWinGame
            : clipLoseGame;
    const bool late = gs.florWinner != Player::NO_ONE ||
                      (!isShowingEndHandObjects && gs.envidoWinner != Player::NO_ONE &&
                       truco::EnvidoWasAccepted(gs));
    const double showAt = late ? 5.59 : 1.71;
    const double buttonAt = late ? 6.03 : 2.25;
    Behaviour::Invoke("EnableEndMatchImage", showAt);
    Behaviour::Invoke("ShowEndGameScore", showAt);
    gameObject().runner().Invoke([this, clip] { PlaySound(clip); }, showAt);
    Behaviour::Invoke("EnableEndMatchButton", buttonAt);
  }
  if (!isShowingEndHandObjects) {
    isShowingEndHandObjects = true;
    if (ShownEnvidoOrFlor()) {
      if (GameMessagesHandler* messages = GameMessagesHandler::Instance) {
        StartRoutine(messages->MyCardsOnTable(gs, actionCaller, kCardsOnTableSeconds));
      }
      Behaviour::Invoke(
          gs.envidoWinner != Player::NO_ONE ? "ShowEnvidoWinnerCards" : "ShowFlorWinnerCards",
          2.34);
    }
  }
}

// --- Button handlers --------------------------------------------------------------------------

void GameManagerOffline::ButtonMenuEnvido() {
  PlaySound(clipOpenMenu);
  UIGameManager::ButtonMenuEnvido(envidoButtons, animPanelEnvido, animPanelQuiero);
  UpdatePanelButtons();
}

void GameManagerOffline::ButtonEnvido() {
  PlaySound(clipICall);
  UIGameManager::ButtonEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonRealEnvido() {
  PlaySound(clipICall);
  UIGameManager::ButtonRealEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonFaltaEnvido() {
  PlaySound(clipICall);
  UIGameManager::ButtonFaltaEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonTruco() {
  PlaySound(clipICall);
  UIGameManager::ButtonTruco(gameState, playerNumber, trucoButtons, animPanelQuiero,
                             animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonReruco() {
  PlaySound(clipICall);
  UIGameManager::ButtonReruco(gameState, playerNumber, trucoButtons, animPanelQuiero,
                              animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonValeCuatro() {
  PlaySound(clipICall);
  UIGameManager::ButtonValeCuatro(gameState, playerNumber, trucoButtons, animPanelQuiero,
                                  animPanelEnvido);
  GameFlowHandler();
}

void GameManagerOffline::ButtonFlor() {
  PlaySound(clipICall);
  UIGameManager::ButtonFlor(gameState, animFlorButton, animPanelEnvido, animPanelQuiero);
  if (gameState.florWinner == Player::NO_ONE) {
    Rules::CallFlor(gameState, actionCaller, FlorState::FLOR_CANTADO);
  }
  GameFlowHandler();
}

void GameManagerOffline::ButtonMenuQuiero() {
  PlaySound(clipOpenMenu);
  UIGameManager::ButtonMenuQuiero(quieroNoQuieroButtons, animPanelQuiero, animPanelEnvido);
  UpdatePanelButtons();
}

void GameManagerOffline::ButtonQuiero() {
  PlaySound(clipQuiero);
  UIGameManager::ButtonQuiero(gameState, playerNumber, quieroNoQuieroButtons, animPanelEnvido,
                              animPanelQuiero);
  GameFlowHandler();
}

void GameManagerOffline::ButtonNoQuiero() {
  PlaySound(clipNoQuiero);
  UIGameManager::ButtonNoQuiero(gameState, playerNumber, quieroNoQuieroButtons, animPanelEnvido,
                                animPanelQuiero);
  GameFlowHandler();
}

void GameManagerOffline::ButtonMazo() {
  PlaySound(clipNoQuiero);
  const bool handInCourse = gameState.gameOnCourse;
  UIGameManager::ButtonMazo(gameState, playerNumber);
  // A second press on a hand already over must not pay its points twice.
  if (handInCourse && !gameState.gameOnCourse) Rules::AddTrucoPoints(gameState);
  GameFlowHandler();
}

void GameManagerOffline::ShowMessagePanel() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowMessagePanel(animShowMessage);
}

void GameManagerOffline::ShowQuitButton() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowQuitButton(animQuitButton);
}

void GameManagerOffline::ShowFlorButton() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowFlorButton(animFlorButton);
}

void GameManagerOffline::ShowCardsByRank() {
  UIGameManager::ShowCardsByRank(gameState, playedCardFather);
}

void GameManagerOffline::ExitGameButton() {
  PlaySound(clipOpenMenu);
  EndGameButtons();
  if (exitGameImage == nullptr) {
    runtime().LoadScene("Menu_Main");
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  StartRoutine(
      truco::menus::FadeInExitImage(kExitFadeInSeconds, *exitGameImage, "Menu_Main", options));
}

void GameManagerOffline::ButtonNextHand() {
  PlaySound(clipOpenMenu);
  if (exitGameImage == nullptr) {
    runtime().LoadScene(kSceneName);
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  StartRoutine(
      truco::menus::FadeInExitImage(kNextHandFadeInSeconds, *exitGameImage, kSceneName, options));
}

// --- The flow step ----------------------------------------------------------------------------

void GameManagerOffline::GameFlowHandler() {
  truco::GameFlowHandler(gameState, prevGameState, *this);
}

void GameManagerOffline::SpeakMessages() {
  if (GameMessagesHandler* messages = GameMessagesHandler::Instance) {
    messages->GameMessagesManager(gameState, prevGameState, playerNumber);
  }
}

void GameManagerOffline::UpdateGameState() {
  truco::UpdateGameState(gameState, Routines());
}

void GameManagerOffline::Invoke(std::string_view method, float seconds) {
  Behaviour::Invoke(method, seconds);
}

void GameManagerOffline::UpdatePanelButtons() {
  if (!gameState.gameOnCourse) {
    EndGameButtons();
    return;
  }
  UpdateQuieroAndNoQuieroButtons();
  UpdateTrucoButtons();
  UpdateMazoButton();
  UpdateEnvidoButtons();
  if (gameState.florIsActive) UpdateFlorButton();
}

// --- Methods called by name and forwards ------------------------------------------------------

void GameManagerOffline::ShowEndHandObjects() {
  if (gameState.player1Score >= gameState.maxScore ||
      gameState.player2Score >= gameState.maxScore) {
    return;
  }
  if (endHandImage && !endHandImage->gameObject().activeSelf()) {
    endHandImage->gameObject().SetActive(true);
    StartRoutine(FadeInImage(kEndImageFadeSeconds, *endHandImage));
  }
  if (endHandText && !endHandText->gameObject().activeSelf()) {
    endHandText->gameObject().SetActive(true);
    StartRoutine(FadeInText(kEndTextFadeSeconds, *endHandText));
  }
  if (animNextHandButton && !animNextHandButton->GetBool("ButtonIsIn")) {
    animNextHandButton->SetTrigger("ButtonIn");
    animNextHandButton->SetBool("ButtonIsIn", true);
  }
}

void GameManagerOffline::ShowEnvidoWinnerCards() {
  UIGameManager::ShowEnvidoWinnerCards(gameState, playerNumber, myCards, enemyPlayedCards,
                                       playedCardFather);
  HideShownEnemyCards();
}

void GameManagerOffline::ShowFlorWinnerCards() {
  UIGameManager::ShowFlorWinnerCards(gameState, playerNumber, myCards, enemyPlayedCards,
                                     playedCardFather);
  HideShownEnemyCards();
}

void GameManagerOffline::HideShownEnemyCards() {
  // A card of the bot's hand shown face up on the table leaves its face-down place.
  for (GameObject* slot : enemyPlayedCards) {
    if (!slot->activeSelf()) continue;
    const std::string shown = truco::table::ShownCardImage(slot);
    for (GameObject* faceDown : enemyCards) {
      if (faceDown->name() == shown) faceDown->SetActive(false);
    }
  }
}

void GameManagerOffline::EnableGreyScreen() {
  if (endMatchImage.empty()) return;
  UIGameManager::EnableGreyScreen(endMatchImage[0]);
  StartRoutine(FadeInImage(kGreyScreenFadeSeconds, *endMatchImage[0]));
}

void GameManagerOffline::EnableEndMatchImage() {
  UIGameManager::EnableEndMatchImage(gameState, playerNumber, endMatchImage);
}

void GameManagerOffline::ShowEndGameScore() {
  UIGameManager::ShowEndGameScore(gameState, playerNumber, endMatchText);
}

void GameManagerOffline::EnableEndMatchButton() {
  UIGameManager::EnableEndMatchButton(animEndMatchButton);
}

void GameManagerOffline::UpdateStaticTopPanel() {
  UIGameManager::UpdateStaticTopPanel(gameState, playerNumber, *playerProfileObjects, playerText,
                                      playerAvatar);
}

void GameManagerOffline::UpdateQuieroAndNoQuieroButtons() {
  UIGameManager::UpdateQuieroAndNoQuieroButtons(gameState, playerNumber, quieroNoQuieroButtons,
                                                animPanelQuiero);
}

void GameManagerOffline::UpdateTrucoButtons() {
  UIGameManager::UpdateTrucoButtons(gameState, playerNumber, trucoButtons, animPanelQuiero);
}

void GameManagerOffline::UpdateMazoButton() {
  UIGameManager::UpdateMazoButton(gameState, playerNumber, mazoButton);
}

void GameManagerOffline::UpdateEnvidoButtons() {
  UIGameManager::UpdateEnvidoButtons(gameState, playerNumber, envidoButtons, animPanelEnvido);
}

void GameManagerOffline::UpdateFlorButton() {
  UIGameManager::UpdateFlorButton(gameState, playerNumber, florButton, animFlorButton);
}

void GameManagerOffline::UpdateGameScore() {
  UIGameManager::UpdateGameScore(gameState, playerNumber, playerText);
}

void GameManagerOffline::UpdateAvatar() {
  UIGameManager::UpdateAvatar(gameState, playerNumber, *playerProfileObjects, playerAvatar);
}

void GameManagerOffline::UpdateDeckPosition() {
  UIGameManager::UpdateDeckPosition(gameState, playerNumber, deck);
}

void GameManagerOffline::UpdateTimeBar() {
  UIGameManager::UpdateTimeBar(gameState, playerNumber, lightPlaying, timer, maxTimeToPlay);
}

void GameManagerOffline::UpdateEnemyCardsOnScreen() {
  UIGameManager::UpdateEnemyCardsOnScreen(gameState, playerNumber, playedCardFather,
                                          enemyPlayedCards);
}

void GameManagerOffline::EndGameButtons() {
  UIGameManager::EndGameButtons(trucoButtons, envidoButtons, florButton, animPanelEnvido,
                                animPanelQuiero, animQuitButton, animShowMessage, animFlorButton,
                                quieroNoQuieroButtons, mazoButton);
}

// --- Drag callbacks ---------------------------------------------------------------------------

bool GameManagerOffline::IsDragDestination(GameObject& card) const {
  const float height = runtime().screenSize().y;
  return gameState.playerPlay == playerNumber && height > 0 && card.position().y / height > 0.3f;
}

void GameManagerOffline::ValidDragAction(GameObject& card) {
  if (gameState.playerPlay != playerNumber) return;
  CardList& hand = gameState.CardsOf(playerNumber);
  if (hand.empty()) return;
  const std::string shown = truco::table::ShownCardImage(&card);
  size_t index = 0;
  for (size_t i = 0; i < hand.size(); ++i) {
    if (hand[i]->image == shown) {
      index = i;
      break;
    }
  }
  if (index < myCards.size()) myCards.erase(myCards.begin() + static_cast<std::ptrdiff_t>(index));
  const Card* played = hand[index];
  gameState.PlayedCardsOf(playerNumber).push_back(played);
  hand.erase_at(index);
  if (playedCardFather) card.SetParent(playedCardFather);
  PlaySound(clipPlayCard);
  GameFlowHandler();
}

// --- Fades ------------------------------------------------------------------------------------

truco::Routine GameManagerOffline::FadeInImage(float time, Picture& picture) {
  // A dimming overlay: it stops at about 0.7.
  picture.SetAlpha(0);
  while (picture.alpha() < kDimmedAlpha) {
    co_await truco::NextFrame{};
    picture.SetAlpha(picture.alpha() + runtime().time().deltaTime / time);
  }
}

truco::Routine GameManagerOffline::FadeInText(float time, Text& text) {
  text.SetAlpha(0);
  while (text.alpha() < 1.0f) {
    co_await truco::NextFrame{};
    text.SetAlpha(std::min(1.0f, text.alpha() + runtime().time().deltaTime / time));
  }
}

// --- The demonstration player -----------------------------------------------------------------

std::string GameManagerOffline::HandReport() const {
  const GameData& gs = gameState;
  std::string line = gs.handWinner == Player::PLAYER_1   ? "Mano ganada por " + gs.player1Name
                     : gs.handWinner == Player::PLAYER_2 ? "Mano ganada por " + gs.player2Name
                                                         : std::string("Mano sin terminar");
  line += " · ";
  line += gs.player1Name;
  line += " ";
  line += std::to_string(gs.player1Score);
  line += " - ";
  line += std::to_string(gs.player2Score);
  line += " ";
  line += gs.player2Name;
  return line;
}

void GameManagerOffline::DemoStep() {
  GameData& gs = gameState;
  if (!gs.matchOnCourse) {
    if (!demoReportedMatch_ && animEndMatchButton && animEndMatchButton->GetBool("ButtonIsIn")) {
      demoReportedMatch_ = true;
      if (demo.report) {
        demo.report(HandReport());
        const std::string winner = gs.player1Score >= gs.maxScore ? gs.player1Name : gs.player2Name;
        demo.report("Final: " + gs.player1Name + " " + std::to_string(gs.player1Score) + " - " +
                    std::to_string(gs.player2Score) + " " + gs.player2Name + " · gana " + winner);
      }
      if (demo.quitAtEnd) runtime().Quit();
    }
    return;
  }
  if (!gs.gameOnCourse) {
    if (animNextHandButton && animNextHandButton->GetBool("ButtonIsIn")) {
      demoTimer_ += runtime().time().deltaTime;
      if (demoTimer_ > demo.nextHandSeconds && !demoReportedHand_) {
        demoReportedHand_ = true;
        if (demo.report) demo.report(HandReport());
        ButtonNextHand();
      }
    }
    return;
  }
  const bool localTurn = gs.playerPlay == playerNumber || gs.playerMustAnswer == playerNumber;
  if (!localTurn || timer < demo.thinkSeconds) return;
  const CardList& hand = gs.CardsOf(playerNumber);
  const bool localFlor = playerNumber == Player::PLAYER_2 ? gs.player2Flor : gs.player1Flor;
  if (gs.playerMustAnswer == playerNumber) {
    bool accept = true;
    if (gs.envidoWinner == Player::NO_ONE && Constants::Truco::IsEnvidoWaiting(gs.envidoState)) {
      accept = Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, playerNumber).span()) >= 26;
    } else if (Constants::Truco::IsTrucoWaiting(gs.trucoState)) {
      accept = std::any_of(hand.begin(), hand.end(),
                           [](const Card* card) { return static_cast<int>(card->rank) >= 9; });
    }
    if (accept) {
      ButtonQuiero();
    } else {
      ButtonNoQuiero();
    }
    return;
  }
  if (gs.florIsActive && localFlor && gs.florState == FlorState::NADA &&
      gs.PlayedCardsOf(playerNumber).empty()) {
    ButtonFlor();
    return;
  }
  if (gs.round == 1 && gs.envidoState == EnvidoState::NADA && gs.envidoWinner == Player::NO_ONE &&
      gs.florState == FlorState::NADA && gs.trucoState == TrucoState::NADA &&
      gs.PlayedCardsOf(playerNumber).empty() &&
      Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, playerNumber).span()) >= 28) {
    ButtonMenuEnvido();
    ButtonEnvido();
    return;
  }
  if (gs.trucoState == TrucoState::NADA && gs.round >= 2 &&
      std::any_of(hand.begin(), hand.end(),
                  [](const Card* card) { return static_cast<int>(card->rank) >= 12; })) {
    ButtonTruco();
    return;
  }
  // Play: the weakest card that beats the bot's card on the table, else the weakest one.
  const CardList& theirs = gs.PlayedCardsOf(Constants::Truco::Opponent(playerNumber));
  const CardList& ours = gs.PlayedCardsOf(playerNumber);
  const Card* lead = theirs.size() > ours.size() ? theirs[ours.size()] : nullptr;
  int choice = -1;
  for (size_t i = 0; i < hand.size(); ++i) {
    const bool beats = lead == nullptr || hand[i]->rank > lead->rank;
    if (beats && (choice < 0 || hand[i]->rank < hand[static_cast<size_t>(choice)]->rank)) {
      choice = static_cast<int>(i);
    }
  }
  if (lead == nullptr) {
    // Leading: the strongest card.
    choice = 0;
    for (size_t i = 1; i < hand.size(); ++i) {
      if (hand[i]->rank > hand[static_cast<size_t>(choice)]->rank) choice = static_cast<int>(i);
    }
  }
  if (choice < 0) {
    choice = 0;
    for (size_t i = 1; i < hand.size(); ++i) {
      if (hand[i]->rank < hand[static_cast<size_t>(choice)]->rank) choice = static_cast<int>(i);
    }
  }
  if (static_cast<size_t>(choice) >= myCards.size()) return;
  GameObject* card = myCards[static_cast<size_t>(choice)];
  ValidDragAction(*card);
  card->SetTag("Played");
  if (dragController != nullptr) dragController->PutCardOnTable(*card);
}

void RegisterOfflineGame() {
  truco::runtime::ComponentRegistry::Register<GameMessagesHandler>();
  truco::runtime::ComponentRegistry::Register<DragInputController>();
  truco::runtime::ControllerRegistry::Register<GameManagerOffline>(GameManagerOffline::kSceneName);
}
