// The loop of a table screen, shared by the offline and the online table: one hand per opening
// of the screen. It finds and binds the table's objects, counts the turn clock, asks the seat to
// act whose turn it is, turns every press of the local player into a move handed to the loop,
// runs the flow step after every change and stages the end of the hand and of the match. A
// concrete controller (GameManagerOffline, GameManagerOnline) seats the players, deals the hand,
// chooses who acts for the other chair and says how a move is applied and shared.
//
// Sections of TableController.cpp:
//   screen set-up
//   per physics step (the turn clock, the seats, staging)
//   button handlers (each press becomes a move of the local seat)
//   the flow step and the loop's moves
//   methods called by name and thin forwards to the table presentation
//   drag callbacks
//   fades
// The demonstration player is in TableDemo.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Animator.h"
#include "runtime/Components.h"
#include "table/DragInputController.h"
#include "table/TableSeat.h"
#include "table/TableState.h"
#include "table/UIGameManager.h"

class GameMessagesHandler;

class TableController : public truco::runtime::Behaviour,
                        public truco::FlowHost,
                        public truco::table::TableLoop {
 public:
  using Player = Constants::Truco::Player;
  using GameObject = truco::runtime::GameObject;
  using Picture = truco::runtime::Picture;
  using Text = truco::runtime::Text;
  using Animator = truco::runtime::Animator;
  using ButtonList = truco::table::ButtonList;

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
  GameData& gameState = truco::table::MatchStateForNewTable();
  GameData prevGameState;
  std::optional<PlayerProfileObjects> playerProfileObjects;
  PlayerProfile* playerProfile = nullptr;
  truco::runtime::SoundSource* audioGameManager = nullptr;
  Player playerNumber = Player::PLAYER_1;
  Player actionCaller = Player::PLAYER_1;
  std::vector<GameObject*> myCards, enemyCards, enemyPlayedCards;
  GameObject* deck = nullptr;
  GameObject* enemyPlayedCard = nullptr;
  GameObject* playedCardFather = nullptr;
  DragInputController* dragController = nullptr;
  GameMessagesHandler* messagesHandler = nullptr;  // the scene's own speech bubbles
  truco::table::DragDestination isDragDestination;
  truco::table::DragAction validDragAction;
  truco::table::DragAction invalidDragAction;  // stays unset
  float timer = 0;
  float nextAnimTime = 4;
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
  Text* endHandSummary = nullptr;  // who won what, under the end-of-hand title
  Picture* endHandImage = nullptr;
  Picture* exitGameImage = nullptr;
  ButtonList quieroNoQuieroButtons, trucoButtons, envidoButtons;
  GameObject* mazoButton = nullptr;
  GameObject* quitButton = nullptr;
  GameObject* quitQuestion = nullptr;  // "¿Abandonar la partida?" and its answers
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

  // The seats: the local player's clock, and whoever acts for the other chair (set by the
  // concrete controller before the first physics step).
  truco::table::LocalSeat localSeat;
  truco::table::TableSeat* opponentSeat = nullptr;

  void BindMethods() override;
  void Update() override;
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
  virtual void ExitGameButton();
  // The in-game SALIR asks first ("¿Abandonar la partida?"); the question's two answers.
  void AskExitGame();
  void ConfirmExitGame();
  void CancelExitGame();
  // What the question's "yes" does: offline, leave to the main menu; online, give up the match.
  virtual void QuitMatch() { ExitGameButton(); }
  virtual void ButtonNextHand();
  // Escape (the phone's back key): closes what is open, topmost first (the question, the
  // envido or answer panel, the conversation, the menu), and with nothing open asks before
  // leaving as SALIR does.
  void BackKey();

  // The flow step and its host interface.
  void GameFlowHandler();
  truco::RoutineRunner& Routines() override { return gameObject().runner(); }
  void ShowPlayedCards() override { UpdateEnemyCardsOnScreen(); }
  void SpeakMessages() override;
  void UpdateGameState() override;
  void UpdatePanelButtons() override;
  void Invoke(std::string_view method, float seconds) override;

  // The loop's side of the seats: a move by the rules then the flow step.
  GameData& State() override { return gameState; }
  const GameData& PreviousState() const override { return prevGameState; }
  void SeatMove(Player seat, const std::optional<truco::Action>& move) override;
  void SeatMoved(Player seat) override;
  void SeatTimedOut(Player seat) override;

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
  // The dealt hand's flor flags and button, then the score, avatars and deck while the match
  // is on.
  void ShowDealtHand();
  void UpdateTimeBar();
  void UpdateEnemyCardsOnScreen();
  void EndGameButtons();

  // The drop test and the drop action handed to the drag controller.
  bool IsDragDestination(GameObject& card) const;
  void ValidDragAction(GameObject& card);

  // Fades: one frame between steps, alpha moved by the frame's duration over the fade time.
  truco::Routine FadeInImage(float time, Picture& picture);
  truco::Routine FadeInText(float time, Text& text);

  // The face-down card objects of the other seat that a shown or played card has left.
  void HideEnemyCard(const std::string& cardName);

 protected:
  // The screen this controller runs (the new-hand button loads it again).
  virtual std::string_view SceneName() const = 0;
  // The stored profile and the profile objects (avatars, points); starts a match the way the
  // main menu does when the table opens with none in course. Before the seats and the deal.
  void LoadProfileAndMatch();
  // Everything after the seats are named and the hand is dealt: cards, drag, panels, buttons,
  // animators, flor, score, the log switch and the first copy into prevGameState.
  void SetUpTable();
  void PlaySound(const std::string& clip);
  // Whether the other player has left the match (online): the end of the hand then shows no
  // envido or flor cards and comes in after the shorter delay.
  virtual bool OpponentLeft() const { return false; }
  // Called once, when the end of the match starts to be shown.
  virtual void OnMatchOver() {}
  // Whether the set-up uncovers the table at once (online, the first state uncovers it).
  bool uncoverOnStart = true;
  // Whether the local seat's clock stands still while the in-game menu or its question is open
  // (offline: nobody else is waiting).
  bool menuHoldsLocalClock = false;
  bool LocalMenuOpen() const;
  // The conversation panel's title and close button follow the panel.
  void ShowConversationHeader();
  // Whether a press of the local player may make `move`. Every press the buttons offer may
  // here; the online table narrows it to the moves the other device accepts.
  virtual bool LocalMoveAllowed(const truco::Action& /*move*/) const { return true; }

 private:
  void EndOfHandStaging();
  void EndOfMatchStaging();
  bool ShownEnvidoOrFlor() const;
  void HideShownEnemyCards();
  void LocalPress(const std::optional<truco::Action>& move);
  GameMessagesHandler* Messages() const;
  void DemoStep();
  void DemoReportEndedHand();
  std::string HandReport() const;
  bool wasLogEnabled_ = true;
  int32_t handStartScore1_ = 0, handStartScore2_ = 0;
  GameObject* conversationTitle_ = nullptr;
  GameObject* conversationClose_ = nullptr;
  float demoTimer_ = 0;
  bool demoReportedHand_ = false;
  bool demoReportedMatch_ = false;
  bool leaving_ = false;  // the way out has been taken; the back key does nothing more
};
