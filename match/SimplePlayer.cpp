/*
 * Picks a move by fixed rules tried in order, with no random draw here. A seat that must answer
 * looks for the reply matching its yes or no; otherwise flor, envido, truco and finally a card are
 * considered, and the first rule that applies returns. Calls and answers are taken from the legal
 * list and the chosen card is checked against it, so the result is one of its entries.
 */
#include "match/SimplePlayer.h"

#include <optional>

#include "engine/Rules.h"

namespace truco {

using Constants::Truco::Player;

Action SimplePlayerMove(const GameData& gs, Player seat, const ActionList& legal) {
  using Constants::Truco::EnvidoState;
  using Constants::Truco::FlorState;
  using Constants::Truco::TrucoState;
  const CardList& hand = gs.CardsOf(seat);
  // True when at least one card still in hand has this rank or a higher one.
  auto holds = [&](int rank) {
    for (const Card* card : hand) {
      if (Constants::Truco::ToInt(card->rank) >= rank) return true;
    }
    return false;
  };
  auto find = [&](auto&& wanted) -> std::optional<Action> {
    for (const Action& action : legal) {
      if (wanted(action)) return action;
    }
    return std::nullopt;
  };
  const int envido = Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, seat).span());
  if (gs.playerMustAnswer == seat) {
    // Stays true when neither a waiting envido nor a waiting truco decides it, so a flor call is
    // accepted. Envido is tested first and wins when both are waiting.
    bool accept = true;
    if (gs.envidoWinner == Player::NO_ONE && Constants::Truco::IsEnvidoWaiting(gs.envidoState)) {
      accept = envido >= 26;
    } else if (Constants::Truco::IsTrucoWaiting(gs.trucoState)) {
      accept = holds(9);
    }
    const auto answer = find([&](const Action& a) {
      switch (a.kind) {
        case Action::Kind::ANSWER_TRUCO:
          return a.accept == accept;
        case Action::Kind::CALL_ENVIDO:
          return accept ? Constants::Truco::IsEnvidoAccepted(a.envido)
                        : Constants::Truco::IsEnvidoRefused(a.envido);
        case Action::Kind::CALL_FLOR:
          return accept ? (Constants::Truco::IsFlorAccepted(a.flor) ||
                           a.flor == FlorState::FLOR_QUERIDO)
                        : Constants::Truco::IsFlorRefused(a.flor);
        default:
          return false;
      }
    });
    if (answer) return *answer;
  } else {
    if (auto flor = find([](const Action& a) {
          return a.kind == Action::Kind::CALL_FLOR && a.flor == FlorState::FLOR_CANTADO;
        });
        flor && (seat == Player::PLAYER_1 ? gs.player1Flor : gs.player2Flor)) {
      return *flor;
    }
    if (gs.round == 1 && gs.envidoState == EnvidoState::NADA && gs.trucoState == TrucoState::NADA &&
        gs.PlayedCardsOf(seat).empty() && envido >= 28) {
      if (auto call = find([](const Action& a) {
            return a.kind == Action::Kind::CALL_ENVIDO && a.envido == EnvidoState::ENVIDO_CANTADO;
          })) {
        return *call;
      }
    }
    if (gs.trucoState == TrucoState::NADA && gs.round >= 2 && holds(12)) {
      if (auto call = find([](const Action& a) { return a.kind == Action::Kind::CALL_TRUCO; })) {
        return *call;
      }
    }
    const CardList& theirs = gs.PlayedCardsOf(Constants::Truco::Opponent(seat));
    const CardList& ours = gs.PlayedCardsOf(seat);
    // When the rival has played more cards, the card to beat sits at the index of our next one:
    // with two of theirs and one of ours, it is theirs[1]. Null means this seat leads.
    const Card* lead = theirs.size() > ours.size() ? theirs[ours.size()] : nullptr;
    const Card* choice = nullptr;
    for (const Card* card : hand) {
      if (lead == nullptr) {
        // Both comparisons are strict, so a tie with the lead does not beat it. With ranks 3, 8
        // and 11 against a 7, the 8 is chosen; against an 11, none is, and the loop below gives
        // the 3.
        if (choice == nullptr || card->rank > choice->rank) choice = card;
      } else if (card->rank > lead->rank && (choice == nullptr || card->rank < choice->rank)) {
        choice = card;
      }
    }
    if (choice == nullptr) {
      for (const Card* card : hand) {
        if (choice == nullptr || card->rank < choice->rank) choice = card;
      }
    }
    if (choice != nullptr && legal.contains(Action::Play(choice))) return Action::Play(choice);
  }
  // Reached when no legal answer matched or the chosen card is not playable; it needs a non-empty
  // list.
  return legal[0];
}

}  // namespace truco
