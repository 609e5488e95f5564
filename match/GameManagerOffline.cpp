/*
 * Seats the local player and the bot and gets one hand ready to play. The profile is loaded first,
 * because the seats, names, avatars and opponent level come from it. The hand is then reset and
 * the bot's hooks and level are filled in before the shared table setup runs. During play the
 * bot's sounds and played cards come back through those hooks.
 */
#include "match/GameManagerOffline.h"

#include "match/BOTin.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "table/DragInputController.h"
#include "table/GameMessagesHandler.h"

using Constants::Truco::Player;
using truco::runtime::GameObject;

void GameManagerOffline::Start() {
  LoadProfileAndMatch();

  // Seats and names: the local player sits where the profile says (the main menu always says
  // seat 1), the bot in the other chair.
  const int32_t botAvatar =
      BOTin::MyAvatarIs(static_cast<int32_t>(playerProfileObjects->avatar.size()));
  // Any profile value other than 1 puts the local player in seat 2.
  playerNumber = actionCaller =
      playerProfile->playerNumber == 1 ? Player::PLAYER_1 : Player::PLAYER_2;
  const bool localIsSeat1 = playerNumber == Player::PLAYER_1;
  // These references choose the fields once, so the assignments below serve both seatings: with
  // the local player in seat 2, localName is player2Name and botName is player1Name.
  std::string& localName = localIsSeat1 ? gameState.player1Name : gameState.player2Name;
  std::string& botName = localIsSeat1 ? gameState.player2Name : gameState.player1Name;
  int32_t& localAvatar = localIsSeat1 ? gameState.player1AvatarIndx : gameState.player2AvatarIndx;
  int32_t& botAvatarIndx = localIsSeat1 ? gameState.player2AvatarIndx : gameState.player1AvatarIndx;
  localName = playerProfile->playerNick;
  localAvatar = playerProfile->avatarIndx;
  botName = BOTin::MyNameIs();
  botAvatarIndx = botAvatar;

  // The hand.
  gameState.maxTimeToPlay = maxTimeToPlay;
  menuHoldsLocalClock = true;
  gameState.ResetHand();

  // The bot's sounds, and its face-down card leaving the hand for the played slot.
  botSeat.table.playSound = [this](std::string_view clip) {
    if (clip == BOTin::kClipPlayCard) {
      PlaySound(clipPlayCard);
    } else if (clip == BOTin::kClipEnemyCall) {
      PlaySound(clipEnemyCall);
    } else if (clip == BOTin::kClipNoQuiero) {
      PlaySound(clipNoQuiero);
    }
  };
  botSeat.table.cardPlayed = [this](const Card& card) { HideEnemyCard(card.name); };
  // An unknown stored number, such as 7, gives nullopt and so falls back to Fácil.
  botSeat.level =
      truco::LevelFromStored(playerProfile->opponentLevel).value_or(truco::OpponentLevel::FACIL);
  opponentSeat = &botSeat;

  SetUpTable();
}

void RegisterOfflineGame() {
  truco::runtime::ComponentRegistry::Register<GameMessagesHandler>();
  truco::runtime::ComponentRegistry::Register<DragInputController>();
  truco::runtime::ControllerRegistry::Register<GameManagerOffline>(GameManagerOffline::kSceneName);
}
