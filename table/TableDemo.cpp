#include "table/TableController.h"

#include <algorithm>

#include "engine/LegalActions.h"
#include "engine/Rules.h"
#include "runtime/Runtime.h"
#include "table/TableObjects.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::TrucoState;
using truco::runtime::GameObject;

// The demonstration player: a simple player for the local seat that presses the table's own
// buttons and drops its own cards, reports each hand and moves on to the next one.

std::string TableController::HandReport() const {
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

// Online, the other device may start the next hand before this table's new-hand button came
// in: a hand that ended unreported is reported as the table goes.
void TableController::DemoReportEndedHand() {
  if (!demo.enabled || !demo.report || demoReportedHand_) return;
  if (!gameState.matchOnCourse || gameState.gameOnCourse) return;
  demoReportedHand_ = true;
  demo.report(HandReport());
}

void TableController::DemoStep() {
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
    // Only a button that is there to press (online, it is away while the other player is).
    if (animNextHandButton && animNextHandButton->GetBool("ButtonIsIn") &&
        animNextHandButton->gameObject().activeInHierarchy()) {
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
  // A call only when the rules open it to this seat (flor is closed once the envido was
  // played): online, the other device refuses a state no allowed move leads to.
  const truco::ActionList open = truco::LegalActions(gs, playerNumber);
  auto opens = [&](truco::Action::Kind kind) {
    return std::any_of(open.begin(), open.end(),
                       [kind](const truco::Action& action) { return action.kind == kind; });
  };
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
      gs.PlayedCardsOf(playerNumber).empty() && opens(truco::Action::Kind::CALL_FLOR)) {
    ButtonFlor();
    return;
  }
  if (gs.round == 1 && gs.envidoState == EnvidoState::NADA && gs.envidoWinner == Player::NO_ONE &&
      gs.florState == FlorState::NADA && gs.trucoState == TrucoState::NADA &&
      gs.PlayedCardsOf(playerNumber).empty() &&
      Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, playerNumber).span()) >= 28 &&
      opens(truco::Action::Kind::CALL_ENVIDO)) {
    ButtonMenuEnvido();
    ButtonEnvido();
    return;
  }
  if (gs.trucoState == TrucoState::NADA && gs.round >= 2 &&
      opens(truco::Action::Kind::CALL_TRUCO) &&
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
  if (choice < 0) return;
  const std::string& face = hand[static_cast<size_t>(choice)]->image;
  const auto card = std::find_if(myCards.begin(), myCards.end(), [&](GameObject* object) {
    return truco::table::ShownCardImage(object) == face;
  });
  if (card == myCards.end()) return;
  GameObject& object = **card;
  ValidDragAction(object);
  if (object.tag() == "Played" && dragController != nullptr) dragController->PutCardOnTable(object);
}
