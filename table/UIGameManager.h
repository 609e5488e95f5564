// The table's control surface and display, as stateless class-level operations over the match
// state, the local seat and the screen objects the table controller hands in. Both table
// controllers (offline and online) use them the same way.
//
// Sections of UIGameManager.cpp:
//   button operations       what a press on a call, answer or mazo button does
//   refresh                 which buttons are shown and usable after every flow step
//   cards on the table      played cards, cards shown at the end of a hand, drawing order
//   top panel and results   names, avatars, scores, time bars, deck, end of match, toggles
//
// Button lists (five buttons each, by index):
//   envidoButtons    0 opener on the bar, 1 envido / flor, 2 real envido / contraflor,
//                    3 falta envido / skip the flor, 4 closes the envido panel
//   trucoButtons     0 truco, 1 retruco, 2 vale cuatro (bar); 3 retruco, 4 vale cuatro (panel)
//   buttonsQuieroNoQuiero  0 answer-panel opener, 1 quiero (bar), 2 quiero (panel),
//                    3 no quiero (panel), 4 no quiero (bar)
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/LegalActions.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Animator.h"
#include "runtime/Components.h"
#include "table/TableObjects.h"

class UIGameManager {
 public:
  using Player = Constants::Truco::Player;
  using GameObject = truco::runtime::GameObject;
  using Animator = truco::runtime::Animator;
  using Picture = truco::runtime::Picture;
  using Text = truco::runtime::Text;
  using ButtonList = truco::table::ButtonList;

  UIGameManager() = delete;

  // The local seat as a caller: PLAYER_2 for seat 2, PLAYER_1 for anything else.
  static Player LocalCaller(Player playerNumber);

  // --- Button operations ----------------------------------------------------------------------
  static void ButtonMenuEnvido(const ButtonList& envidoButtons, Animator* animPanelEnvido,
                               Animator* animPanelQuiero);
  // The call and answer buttons play their part on the panels and return the move the press
  // makes of the state (nullopt: the press makes none); the controller hands it to the seat's
  // loop, which applies it for the local seat and runs the flow step.
  using Move = std::optional<truco::Action>;
  [[nodiscard]] static Move ButtonEnvido(const GameData& gameState, Player playerNumber,
                                         const ButtonList& envidoButtons,
                                         Animator* animPanelEnvido);
  [[nodiscard]] static Move ButtonRealEnvido(const GameData& gameState, Player playerNumber,
                                             const ButtonList& envidoButtons,
                                             Animator* animPanelEnvido);
  [[nodiscard]] static Move ButtonFaltaEnvido(const GameData& gameState, Player playerNumber,
                                              const ButtonList& envidoButtons,
                                              Animator* animPanelEnvido);
  // Whether a truco-ladder call of the other seat waits for the local answer with the answer
  // panel closed: the raise is then the panel's, and the bar's truco or retruco button, which
  // the refresh leaves usable, opens that panel instead of calling.
  static bool RaiseIsInTheAnswerPanel(const GameData& gameState, Player playerNumber,
                                      const Animator* animPanelQuiero);
  [[nodiscard]] static Move ButtonTruco(const GameData& gameState, Player playerNumber,
                                        const ButtonList& trucoButtons, Animator* animPanelQuiero,
                                        Animator* animPanelEnvido);
  [[nodiscard]] static Move ButtonReruco(const GameData& gameState, Player playerNumber,
                                         const ButtonList& trucoButtons, Animator* animPanelQuiero,
                                         Animator* animPanelEnvido);
  [[nodiscard]] static Move ButtonValeCuatro(const GameData& gameState, Player playerNumber,
                                             const ButtonList& trucoButtons,
                                             Animator* animPanelQuiero, Animator* animPanelEnvido);
  static void ButtonMenuQuiero(const ButtonList& buttonsQuieroNoQuiero, Animator* animPanelQuiero,
                               Animator* animPanelEnvido);
  [[nodiscard]] static Move ButtonQuiero(const GameData& gameState, Player playerNumber,
                                         const ButtonList& buttonsQuieroNoQuiero,
                                         Animator* animPanelEnvido, Animator* animPanelQuiero);
  [[nodiscard]] static Move ButtonNoQuiero(const GameData& gameState, Player playerNumber,
                                           const ButtonList& buttonsQuieroNoQuiero,
                                           Animator* animPanelEnvido, Animator* animPanelQuiero);
  // Leaving the hand: the other seat wins it and the truco points are added.
  [[nodiscard]] static Move ButtonMazo(const GameData& gameState, Player playerNumber);
  // Closes the panels; a flor is sung unless one is already decided.
  [[nodiscard]] static Move ButtonFlor(const GameData& gameState, Animator* animFlorButton,
                                       Animator* animPanelEnvido, Animator* animPanelQuiero);

  // --- Refresh --------------------------------------------------------------------------------
  static void UpdateQuieroAndNoQuieroButtons(const GameData& gameState, Player playerNumber,
                                             const ButtonList& buttonsQuieroNoQuiero,
                                             Animator* animPanelQuiero);
  static void UpdateTrucoButtons(const GameData& gameState, Player playerNumber,
                                 const ButtonList& trucoButtons, Animator* animPanelQuiero);
  static void UpdateMazoButton(const GameData& gameState, Player playerNumber,
                               GameObject* mazoButton);
  static void UpdateEnvidoButtons(const GameData& gameState, Player playerNumber,
                                  const ButtonList& envidoButtons, Animator* animPanelEnvido);
  static void UpdateFlorButton(const GameData& gameState, Player playerNumber,
                               GameObject* florButton, Animator* animFlorButton);
  static void EndGameButtons(const ButtonList& trucoButtons, const ButtonList& envidoButtons,
                             GameObject* florButton, Animator* animPanelEnvido,
                             Animator* animPanelQuiero, Animator* animQuitButton,
                             Animator* animShowMessage, Animator* animFlorButton,
                             const ButtonList& buttonsQuieroNoQuiero, GameObject* mazoButton);
  // Takes the flor button off the screen once it has come in (the flag its clip sets).
  static void RetireFlorButton(GameObject* florButton, Animator* animFlorButton);

  // --- Cards on the table ---------------------------------------------------------------------
  static void PutCardOnTable(GameObject* card, int count, bool isMyCard, const std::string& sprite,
                             GameObject* playedCardFather);
  static void UpdateEnemyCardsOnScreen(const GameData& gameState, Player playerNumber,
                                       GameObject* playedCardFather,
                                       const std::vector<GameObject*>& enemyPlayedCards);
  static void ShowCardsByRank(const GameData& gameState, GameObject* playedCardFather);
  static void ShowEnvidoWinnerCards(const GameData& gameState, Player playerNumber,
                                    const std::vector<GameObject*>& myCards,
                                    const std::vector<GameObject*>& enemyPlayedCards,
                                    GameObject* playedCardFather);
  static void ShowFlorWinnerCards(const GameData& gameState, Player playerNumber,
                                  const std::vector<GameObject*>& myCards,
                                  const std::vector<GameObject*>& enemyPlayedCards,
                                  GameObject* playedCardFather);
  // Screen position of table place `count` (0..2) on the local or the other row.
  static truco::runtime::Vec3 TablePosition(truco::runtime::Vec2 screen, int count, bool myRow);
  // The fan-out tilt of the screen (in the rotation's quaternion units) and its angle in degrees.
  static float Tilt(truco::runtime::Vec2 screen);
  static float TiltDegrees(float quaternionZ);

  // --- Top panel and results ------------------------------------------------------------------
  static void UpdateGameScore(const GameData& gameState, Player playerNumber,
                              const std::vector<Text*>& playerText);
  static void UpdateStaticTopPanel(const GameData& gameState, Player playerNumber,
                                   const PlayerProfileObjects& playerProfileObjects,
                                   const std::vector<Text*>& playerText,
                                   const std::vector<Picture*>& playerAvatar);
  static void UpdateAvatar(const GameData& gameState, Player playerNumber,
                           const PlayerProfileObjects& playerProfileObjects,
                           const std::vector<Picture*>& playerAvatar);
  // In the local seat's last seconds its time bar turns this colour and blinks.
  static constexpr float kTimeWarningSeconds = 10.0f;
  static constexpr float kTimeWarningBlinkSeconds = 0.25f;
  static constexpr truco::runtime::Color kTimeWarningColor{0.95f, 0.2f, 0.15f, 1.0f};
  // Who won what in a finished hand, one line per seat and reason ("Tabirel +2 (truco)",
  // "Vos +1 (envido no querido)"), from the points each seat gained since the hand began (its
  // scores then are `startScore1` and `startScore2`): the envido's and the flor's points as the
  // state records them, the rest for the hand's winner, named by the truco ladder.
  static std::string EndOfHandSummary(const GameData& gameState, Player playerNumber,
                                      int32_t startScore1, int32_t startScore2);
  static void UpdateTimeBar(const GameData& gameState, Player playerNumber,
                            const std::vector<Picture*>& lightPlaying, float timer,
                            float maxTimeToPlay);
  static void TurnOffTimeBar(const std::vector<Picture*>& lightPlaying);
  static void UpdateDeckPosition(const GameData& gameState, Player playerNumber, GameObject* deck);
  static void EnableEndMatchImage(const GameData& gameState, Player playerNumber,
                                  const std::vector<Picture*>& endMatchImage);
  static void EnableEndMatchButton(Animator* animEndMatchButton);
  static void ShowEndGameScore(const GameData& gameState, Player playerNumber,
                               const std::vector<Text*>& endMatchText);
  static void EnableGreyScreen(Picture* picture);
  static void ShowMessagePanel(Animator* animShowMessage);
  static void ShowQuitButton(Animator* animQuitButton);
  static void ShowFlorButton(Animator* animFlorButton);

 private:
  [[nodiscard]] static Move EnvidoPanelPress(const GameData& gameState, Player playerNumber,
                                             size_t index);
  [[nodiscard]] static Move TrucoPress(const GameData& gameState, Player playerNumber,
                                       Constants::Truco::TrucoState step);
};
