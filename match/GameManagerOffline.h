// The offline table "Offline_Game": one hand of a match against the bot per opening of the
// screen. It deals the hand into the shared match state, reacts to the player's buttons and
// card drops, counts each seat's time, lets the bot act after its delays, runs the flow step
// after every change and stages the end of the hand and of the match.
//
// Sections of GameManagerOffline.cpp:
//   shared state and options
//   screen set-up
//   per physics step (turns, time-outs, the bot, staging)
//   button handlers
//   methods called by name and thin forwards to the table presentation
//   fades
//   the demonstration player
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Animator.h"
#include "runtime/Components.h"
#include "table/DragInputController.h"
#include "table/UIGameManager.h"

namespace truco {
// The match state shared by the menus and the table screens for the whole run.
GameData& SharedGameData();
}  // namespace truco

class GameManagerOffline
    : public truco::runtime::ComponentOf<GameManagerOffline, truco::runtime::Behaviour>,
      public truco::FlowHost {
 public:
  using Player = Constants::Truco::Player;
  using GameObject = truco::runtime::GameObject;
  using Picture = truco::runtime::Picture;
  using Text = truco::runtime::Text;
  using Animator = truco::runtime::Animator;
  using ButtonList = truco::table::ButtonList;

  static constexpr std::string_view kTypeName = "GameManagerOffline";
  static constexpr const char* kSceneName = "Offline_Game";
  std::string_view TypeName() const override { return kTypeName; }

  // Delays of the bot (seconds into its turn).
  static constexpr float kBotManoFirstCardSeconds = 3.5f;
  static constexpr float kBotCardSeconds = 2.5f;
  static constexpr float kBotCardInARowSeconds = 1.5f;
  static constexpr float kBotAnswerSeconds = 3.25f;

  // The demonstration mode: a simple player takes the local seat, presses the new-hand button
  // itself and reports each hand. Process-wide, since every hand is a new screen.
  struct Demo {
    bool enabled = false;
    float thinkSeconds = 1.2f;     // how long it waits into its turn before acting
    float nextHandSeconds = 1.0f;  // after the new-hand button has come in
    std::function<void(const std::string&)> report;  // each hand's result, then the final score
    bool quitAtEnd = false;  // the program ends once the match result is on screen
  };
  static Demo demo;

  // Designer-set fields (the table's timing and its sound clips).
  float maxTimeToPlay = 30;
  std::string clipICall = "i_call", clipEnemyCall = "enemy_call", clipPlayCard = "play_card",
              clipQuiero = "quiero", clipNoQuiero = "no_quiero", clipOpenMenu = "open_menu",
              clipWinGame = "win_game", clipLoseGame = "lose_game";

  // Run-time fields.
  GameData& gameState = truco::SharedGameData();
  GameData prevGameState;
  std::optional<PlayerProfileObjects> playerProfileObjects;
  PlayerProfile* playerProfile = nullptr;
  truco::runtime::SoundSource* audioGameManager = nullptr;
  Player playerNumber = Player::PLAYER_1;
  Player actionCaller = Player::PLAYER_1;
  bool botInHasPlayed = false;
  std::vector<GameObject*> myCards, enemyCards, enemyPlayedCards;
  GameObject* deck = nullptr;
  GameObject* enemyPlayedCard = nullptr;
  GameObject* playedCardFather = nullptr;
  DragInputController* dragController = nullptr;
  truco::table::DragDestination isDragDestination;
  truco::table::DragAction validDragAction;
  truco::table::DragAction invalidDragAction;  // stays unset
  float timer = 0;
  float nextAnimTime = 4;
  float waitTimeForBOTin = 0;
  Player lastPlayerPlayed = Player::NO_ONE;
  Player lastPlayerAnswered = Player::NO_ONE;
  bool isShowingEndHandObjects = false;
  bool isShowingEndMatchObjects = false;

  std::vector<Text*> playerText;
  std::vector<Picture*> lightPlaying, playerAvatar;
  std::vector<Picture*> endMatchImage;
  std::vector<Text*> endMatchText;
  GameObject* endMatchButton = nullptr;
  Text* endHandText = nullptr;
  Picture* endHandImage = nullptr;
  Picture* exitGameImage = nullptr;
  ButtonList quieroNoQuieroButtons, trucoButtons, envidoButtons;
  GameObject* mazoButton = nullptr;
  GameObject* quitButton = nullptr;
  GameObject* florButton = nullptr;
  GameObject* panelEnvido = nullptr;
  GameObject* panelQuiero = nullptr;
  Animator* animQuitButton = nullptr;
  Animator* animPanelEnvido = nullptr;
  Animator* animPanelQuiero = nullptr;
  Animator* animEndMatchButton = nullptr;
  Animator* animShowMessage = nullptr;
  Animator* animEnemyText = nullptr;
  Animator* animStart = nullptr;
  Animator* animNextHandButton = nullptr;
  Animator* animFlorButton = nullptr;

  void BindMethods() override;
  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  // Handlers of the table's controls.
  void ButtonMenuEnvido();
  void ButtonEnvido();
  void ButtonRealEnvido();
  void ButtonFaltaEnvido();
  void ButtonTruco();
  void ButtonReruco();
  void ButtonValeCuatro();
  void ButtonFlor();
  void ButtonMenuQuiero();
  void ButtonQuiero();
  void ButtonNoQuiero();
  void ButtonMazo();
  void ShowMessagePanel();
  void ShowQuitButton();
  void ShowFlorButton();
  void ShowCardsByRank();
  void ExitGameButton();
  void ButtonNextHand();

  // The flow step and its host interface.
  void GameFlowHandler();
  truco::RoutineRunner& Routines() override { return gameObject().runner(); }
  void ShowPlayedCards() override { UpdateEnemyCardsOnScreen(); }
  void SpeakMessages() override;
  void UpdateGameState() override;
  void UpdatePanelButtons() override;
  void Invoke(std::string_view method, float seconds) override;

  // Methods called by name, and forwards to the table presentation.
  void ShowEndHandObjects();
  void ShowEnvidoWinnerCards();
  void ShowFlorWinnerCards();
  void EnableGreyScreen();
  void EnableEndMatchImage();
  void ShowEndGameScore();
  void EnableEndMatchButton();
  void UpdateStaticTopPanel();
  void UpdateQuieroAndNoQuieroButtons();
  void UpdateTrucoButtons();
  void UpdateMazoButton();
  void UpdateEnvidoButtons();
  void UpdateFlorButton();
  void UpdateGameScore();
  void UpdateAvatar();
  void UpdateDeckPosition();
  void UpdateTimeBar();
  void UpdateEnemyCardsOnScreen();
  void EndGameButtons();

  // The drop test and the drop action handed to the drag controller.
  bool IsDragDestination(GameObject& card) const;
  void ValidDragAction(GameObject& card);

  // Fades: one frame between steps, alpha moved by the frame's duration over the fade time.
  truco::Routine FadeInImage(float time, Picture& picture);
  truco::Routine FadeInText(float time, Text& text);

 private:
  void SetUpScreen();
  void EndOfHandStaging();
  void EndOfMatchStaging();
  void BotTurn();
  bool ShownEnvidoOrFlor() const;
  void PlaySound(const std::string& clip);
  void HideShownEnemyCards();
  void DemoStep();
  std::string HandReport() const;
  bool wasLogEnabled_ = true;
  float demoTimer_ = 0;
  bool demoReportedHand_ = false;
  bool demoReportedMatch_ = false;
};

void RegisterOfflineGame();
