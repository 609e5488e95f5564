// The moves a seat may make now, derived from what the table offers: the card drag, the answer
// bar, the truco buttons and their answer panel, the envido panel (which carries the flor
// answers while a flor waits for a seat that holds one), the flor button and the mazo button.
// Panels open and close freely, so a move is offered when some arrangement of the panels
// makes its button usable, the button's operation makes a call from it, and the rule accepts
// that call.
//
// Sections: rule guards; the answer bar; the envido panel; the ladders behind the buttons;
// LegalActions; ApplyAction.
#include "engine/LegalActions.h"

#include <optional>

#include "engine/Rules.h"

namespace truco {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::IsEnvidoWaiting;
using Constants::Truco::IsTrucoWaiting;
using Constants::Truco::Name;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

bool ActionList::contains(const Action& action) const {
  for (const Action& listed : *this) {
    if (listed == action) return true;
  }
  return false;
}

namespace {

bool HoldsFlor(const GameData& gs, Player seat) {
  return seat == Player::PLAYER_1 ? gs.player1Flor : gs.player2Flor;
}

// --- Rule guards: the rule accepts the call and changes the state. --------------------------

// The accepted states of the envido ladder (3, 5, 8, 12, 15, 18, 21, 24, 27, 30, 33).
bool AcceptsEnvido(EnvidoState state) {
  switch (state) {
    case EnvidoState::ENVIDO_QUERIDO:
    case EnvidoState::REAL_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::FALTA_ENVIDO_QUERIDO:
      return true;
    default:
      return false;
  }
}

// A seat's envido cards are its three dealt cards: those in hand and those played.
bool HasItsThreeCards(const GameData& gs, Player seat) {
  return gs.CardsOf(seat).size() + gs.PlayedCardsOf(seat).size() >= 3;
}

bool EnvidoAcceptedByRules(const GameData& gs, Player seat, EnvidoState state) {
  if (seat == gs.whoCalledLastEnvido) return false;
  if (gs.florWinner != Player::NO_ONE || gs.florState != FlorState::NADA) return false;
  if (state == EnvidoState::NADA) return false;
  if (AcceptsEnvido(state)) {
    return HasItsThreeCards(gs, Player::PLAYER_1) && HasItsThreeCards(gs, Player::PLAYER_2);
  }
  return true;
}

bool FlorSettled(FlorState state) {
  return state != FlorState::NADA && !Constants::Truco::IsFlorWaiting(state);
}

bool FlorAcceptedByRules(const GameData& gs, Player seat, FlorState requested) {
  if (seat == gs.whoCalledLastFlor) return false;
  if (gs.florState > requested || FlorSettled(gs.florState)) return false;
  if (!gs.PlayedCardsOf(seat).empty()) return false;
  return Rules::Flor(Rules::SeatFlorCards(gs, Player::PLAYER_1).span()) ||
         Rules::Flor(Rules::SeatFlorCards(gs, Player::PLAYER_2).span());
}

void AddIfAccepted(ActionList& out, const GameData& gs, Player seat,
                   const std::optional<Action>& action) {
  if (!action) return;
  if (action->kind == Action::Kind::CALL_ENVIDO) {
    if (EnvidoAcceptedByRules(gs, seat, action->envido)) out.push_back(*action);
  } else if (action->kind == Action::Kind::CALL_FLOR) {
    if (FlorAcceptedByRules(gs, seat, action->flor)) out.push_back(*action);
  }
}

// Whether the bar answers the truco ladder now (quiero and no quiero to a waiting truco call):
// no flor of a match with flor and no envido is in course. AnswerAction then gives the truco
// answer, and the bar shows it while a truco-ladder call waits.
bool BarAnswersTruco(const GameData& gs) {
  return IsTrucoWaiting(gs.trucoState) &&
         !(gs.florIsActive && gs.florState > FlorState::NADA && gs.florWinner == Player::NO_ONE) &&
         !(gs.envidoState > EnvidoState::NADA && gs.envidoWinner == Player::NO_ONE);
}

// --- The answer bar ------------------------------------------------------------------------------

std::optional<Action> FlorAnswer(FlorState state, bool accept) {
  switch (state) {
    case FlorState::FLOR_CANTADO:
      return Action::Flor(FlorState::FLOR_QUERIDO);  // a plain flor cannot be refused
    case FlorState::FLOR_FLOR_CANTADO:
      return Action::Flor(accept ? FlorState::FLOR_FLOR_QUERIDO : FlorState::FLOR_FLOR_RECHAZADO);
    case FlorState::FLOR_CONTRAFLOR_CANTADO:
      return Action::Flor(accept ? FlorState::FLOR_CONTRAFLOR_QUERIDO
                                 : FlorState::FLOR_CONTRAFLOR_RECHAZADO);
    case FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO:
      return Action::Flor(accept ? FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO
                                 : FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO);
    default:
      return std::nullopt;
  }
}

// The waiting envido states answer to the accepted and refused state of their own group.
std::optional<Action> EnvidoAnswer(EnvidoState state, bool accept) {
  if (!IsEnvidoWaiting(state)) return std::nullopt;
  const EnvidoState refused = Constants::Truco::RefusedEnvidoState(state);
  if (!accept) return Action::Envido(refused);
  switch (state) {
    case EnvidoState::ENVIDO_CANTADO:
      return Action::Envido(EnvidoState::ENVIDO_QUERIDO);
    case EnvidoState::REAL_ENVIDO_CANTADO:
      return Action::Envido(EnvidoState::REAL_ENVIDO_QUERIDO);
    case EnvidoState::ENVIDO_ENVIDO_CANTADO:
      return Action::Envido(EnvidoState::ENVIDO_ENVIDO_QUERIDO);
    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO:
      return Action::Envido(EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO);
    default:  // every other group lists CANTADO, RECHAZADO, QUERIDO
      return Action::Envido(static_cast<EnvidoState>(Constants::Truco::ToInt(state) + 2));
  }
}

// The bar's answers for a seat that must answer.
void AddBarAnswers(ActionList& out, const GameData& gs, Player seat) {
  const bool florWaits = gs.florIsActive && gs.florWinner == Player::NO_ONE;
  // A plain flor waiting for a seat that holds one is answered from the envido panel.
  if (florWaits && gs.florState == FlorState::FLOR_CANTADO) return;
  const bool florAnswer = florWaits && (gs.florState == FlorState::FLOR_FLOR_CANTADO ||
                                        gs.florState == FlorState::FLOR_CONTRAFLOR_CANTADO ||
                                        gs.florState == FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
  const bool envidoAnswer = gs.envidoWinner == Player::NO_ONE && IsEnvidoWaiting(gs.envidoState);
  if (!florAnswer && !envidoAnswer) {
    // The truco ladder: quiero and no quiero inside the answer panel, no quiero on the bar.
    if (BarAnswersTruco(gs)) {
      out.push_back(Action::AnswerTruco(true));
      out.push_back(Action::AnswerTruco(false));
    }
    return;
  }
  for (const bool accept : {true, false}) AddIfAccepted(out, gs, seat, AnswerAction(gs, accept));
}

// --- The envido panel ------------------------------------------------------------------------

// The envido calls the panel's three buttons make from `state`, outside a flor (NADA: that
// button makes nothing). Every one is a call that waits for an answer.
struct PanelEnvidoCalls {
  EnvidoState envido = EnvidoState::NADA;
  EnvidoState realEnvido = EnvidoState::NADA;
  EnvidoState faltaEnvido = EnvidoState::NADA;
};

PanelEnvidoCalls PanelEnvidoCallsFrom(EnvidoState state) {
  switch (state) {
    case EnvidoState::NADA:
      return {EnvidoState::ENVIDO_CANTADO, EnvidoState::REAL_ENVIDO_CANTADO,
              EnvidoState::FALTA_ENVIDO_CANTADO};
    case EnvidoState::ENVIDO_CANTADO:
      return {EnvidoState::ENVIDO_ENVIDO_CANTADO, EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO,
              EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO};
    case EnvidoState::REAL_ENVIDO_CANTADO:
      return {EnvidoState::NADA, EnvidoState::NADA, EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO};
    case EnvidoState::ENVIDO_ENVIDO_CANTADO:
      return {EnvidoState::NADA, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO,
              EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO};
    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO:
      return {EnvidoState::NADA, EnvidoState::NADA,
              EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO};
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO:
      return {EnvidoState::NADA, EnvidoState::NADA,
              EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO};
    default:
      return {};
  }
}

void AddPanelCalls(ActionList& out, const GameData& gs, Player seat, bool toAct, bool answers) {
  // The panel calls and answers only in round 1.
  if (gs.round != 1) return;
  const Player other = Constants::Truco::Opponent(seat);
  const CardList& played = gs.PlayedCardsOf(seat);
  EnvidoPanelUsable enabled;
  const bool florAnswerMode = gs.round == 1 && gs.florIsActive && gs.florState > FlorState::NADA &&
                              HoldsFlor(gs, seat) && gs.whoCalledLastFlor == other;
  if (florAnswerMode) {
    if (gs.florWinner != Player::NO_ONE || gs.envidoWinner != Player::NO_ONE ||
        gs.trucoState > TrucoState::TRUCO_CANTADO || !played.empty() || !answers) {
      return;
    }
    if (gs.florState == FlorState::FLOR_FLOR_CANTADO) {
      enabled = {false, true, false};
    } else if (gs.florState == FlorState::FLOR_CANTADO) {
      enabled = {true, true, true};
    } else {
      return;
    }
  } else {
    const bool open =
        gs.round == 1 && toAct && gs.envidoWinner == Player::NO_ONE &&
        gs.florWinner == Player::NO_ONE &&
        (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO);
    if (!open) return;
    // Once the seat has played its first card under a truco call, the envido is gone.
    if (played.size() == 1 && gs.trucoState == TrucoState::TRUCO_CANTADO &&
        gs.envidoState == EnvidoState::NADA) {
      return;
    }
    enabled = EnvidoPanelUsableFor(gs.envidoState);
    if (!(gs.florIsActive && gs.florState > FlorState::NADA)) {
      // The buttons make envido calls. Each is a call that waits for an answer, so the rule
      // accepts them all or none: none after the seat's own call or once a flor was sung.
      if (seat == gs.whoCalledLastEnvido || gs.florWinner != Player::NO_ONE ||
          gs.florState != FlorState::NADA) {
        return;
      }
      const PanelEnvidoCalls calls = PanelEnvidoCallsFrom(gs.envidoState);
      if (enabled.envido && calls.envido != EnvidoState::NADA) {
        out.push_back(Action::Envido(calls.envido));
      }
      if (enabled.realEnvido && calls.realEnvido != EnvidoState::NADA) {
        out.push_back(Action::Envido(calls.realEnvido));
      }
      if (enabled.faltaEnvido && calls.faltaEnvido != EnvidoState::NADA) {
        out.push_back(Action::Envido(calls.faltaEnvido));
      }
      return;
    }
  }
  const EnvidoPanelActions ops = EnvidoPanelActionsFor(gs, seat);
  if (enabled.envido) AddIfAccepted(out, gs, seat, ops.envido);
  if (enabled.realEnvido) AddIfAccepted(out, gs, seat, ops.realEnvido);
  if (enabled.faltaEnvido) AddIfAccepted(out, gs, seat, ops.faltaEnvido);
}

}  // namespace

// --- The ladders behind the buttons -------------------------------------------------------------

TrucoState NextTrucoCall(TrucoState state) {
  switch (state) {
    case TrucoState::NADA:
      return TrucoState::TRUCO_CANTADO;
    case TrucoState::TRUCO_CANTADO:
    case TrucoState::TRUCO_QUERIDO:
      return TrucoState::RETRUCO_CANTADO;
    case TrucoState::RETRUCO_CANTADO:
    case TrucoState::RETRUCO_QUERIDO:
      return TrucoState::VALECUATRO_CANTADO;
    default:
      return TrucoState::NADA;
  }
}

bool MayCallTruco(const GameData& gs, Player seat) {
  return seat != gs.whoCalledLastTruco && NextTrucoCall(gs.trucoState) != TrucoState::NADA;
}

std::optional<Action> AnswerAction(const GameData& gs, bool accept) {
  if (gs.florIsActive && gs.florState > FlorState::NADA && gs.florWinner == Player::NO_ONE) {
    return FlorAnswer(gs.florState, accept);
  }
  if (gs.envidoState > EnvidoState::NADA && gs.envidoWinner == Player::NO_ONE) {
    return EnvidoAnswer(gs.envidoState, accept);
  }
  return Action::AnswerTruco(accept);
}

EnvidoPanelActions EnvidoPanelActionsFor(const GameData& gs, Player seat) {
  EnvidoPanelActions ops;
  if (gs.florWinner != Player::NO_ONE || gs.envidoWinner != Player::NO_ONE ||
      gs.trucoState > TrucoState::TRUCO_RECHAZADO) {
    return ops;
  }
  if (gs.florIsActive && gs.florState > FlorState::NADA) {
    const bool mayAnswer = gs.whoCalledLastFlor != seat && HoldsFlor(gs, seat);
    if (mayAnswer && gs.florState == FlorState::FLOR_CANTADO) {
      ops.envido = Action::Flor(FlorState::FLOR_FLOR_CANTADO);
      ops.realEnvido = Action::Flor(FlorState::FLOR_CONTRAFLOR_CANTADO);
    } else if (mayAnswer && gs.florState == FlorState::FLOR_FLOR_CANTADO) {
      ops.realEnvido = Action::Flor(FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
    }
    ops.faltaEnvido = Action::Flor(FlorState::FLOR_QUERIDO);  // "OMITIR\nCANTO"
    return ops;
  }
  const PanelEnvidoCalls calls = PanelEnvidoCallsFrom(gs.envidoState);
  if (calls.envido != EnvidoState::NADA) ops.envido = Action::Envido(calls.envido);
  if (calls.realEnvido != EnvidoState::NADA) ops.realEnvido = Action::Envido(calls.realEnvido);
  if (calls.faltaEnvido != EnvidoState::NADA) ops.faltaEnvido = Action::Envido(calls.faltaEnvido);
  return ops;
}

EnvidoPanelUsable EnvidoPanelUsableFor(EnvidoState state) {
  switch (state) {
    case EnvidoState::NADA:
    case EnvidoState::ENVIDO_CANTADO:
      return {true, true, true};
    case EnvidoState::ENVIDO_ENVIDO_CANTADO:
      return {false, true, true};
    case EnvidoState::REAL_ENVIDO_CANTADO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO:
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO:
      return {false, false, true};
    default:
      return {};
  }
}

// --- LegalActions --------------------------------------------------------------------------------

ActionList LegalActions(const GameData& gs, Player seat) {
  ActionList out;
  if (seat == Player::NO_ONE || !gs.matchOnCourse || !gs.gameOnCourse) return out;
  const bool plays = gs.playerPlay == seat;
  const bool answers = gs.playerMustAnswer == seat;
  if (!plays && !answers) return out;

  // Cards: the drag onto the table during the seat's turn to play.
  if (plays) {
    for (const Card* card : gs.CardsOf(seat)) {
      if (card != nullptr) out.push_back(Action::Play(card));
    }
  }

  // The truco ladder. The bar's buttons call from NADA and from an accepted step; a raise over
  // a pending call is made from the answer panel, which only opens while the bar answers the
  // truco ladder.
  if (MayCallTruco(gs, seat)) {
    const bool raiseOverPending = IsTrucoWaiting(gs.trucoState);
    // The answer panel is open exactly when the bar offers quiero to the truco ladder.
    if (!raiseOverPending || (answers && BarAnswersTruco(gs))) out.push_back(Action::Truco());
  }

  // Answers from the bar: quiero and no quiero to the pending truco, envido or flor call.
  if (answers) AddBarAnswers(out, gs, seat);

  // Calls from the envido panel (and, in flor-answer mode, the flor answers it carries).
  AddPanelCalls(out, gs, seat, plays || answers, answers);

  // The flor button: round 1, before the seat's first card, no envido decided, no flor sung,
  // and the truco at most called.
  if (gs.florIsActive && gs.round <= 1 && gs.PlayedCardsOf(seat).empty() &&
      gs.envidoWinner == Player::NO_ONE && gs.florState == FlorState::NADA &&
      (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO) &&
      HoldsFlor(gs, seat) && gs.florWinner == Player::NO_ONE) {
    AddIfAccepted(out, gs, seat, Action::Flor(FlorState::FLOR_CANTADO));
  }

  if (plays) out.push_back(Action::Mazo());
  return out;
}

// --- ApplyAction ---------------------------------------------------------------------------------

bool ApplyAction(GameData& gs, Player seat, const Action& action) {
  // A card, the most frequent move, is tested before the jump over the other kinds.
  if (action.kind == Action::Kind::PLAY_CARD) {
    CardList& hand = gs.CardsOf(seat);
    CardList& played = gs.PlayedCardsOf(seat);
    const int position = hand.index_of(action.card);
    if (action.card == nullptr || position < 0 || played.full()) return false;
    hand.erase_at(static_cast<size_t>(position));
    played.push_back(action.card);
    return true;
  }
  switch (action.kind) {
    case Action::Kind::PLAY_CARD:
      return false;  // handled above
    case Action::Kind::CALL_TRUCO:
      Rules::CallingTruco(gs, seat);
      return true;
    case Action::Kind::ANSWER_TRUCO:
      Rules::TrucoCallAnswer(gs, seat, action.accept);
      return true;
    case Action::Kind::CALL_ENVIDO:
      Rules::CallEnvido(gs, seat, action.envido);
      return true;
    case Action::Kind::CALL_FLOR:
      Rules::CallFlor(gs, seat, action.flor);
      return true;
    case Action::Kind::MAZO:
      if (!gs.gameOnCourse) return false;
      Rules::Mazo(gs, seat);
      Rules::AddTrucoPoints(gs);
      return true;
  }
  return false;
}

std::string ActionName(const Action& action) {
  switch (action.kind) {
    case Action::Kind::PLAY_CARD:
      return "PLAY " + (action.card != nullptr ? action.card->name : std::string("?"));
    case Action::Kind::CALL_TRUCO:
      return "TRUCO";
    case Action::Kind::ANSWER_TRUCO:
      return action.accept ? "QUIERO TRUCO" : "NO QUIERO TRUCO";
    case Action::Kind::CALL_ENVIDO:
      return "ENVIDO " + std::string(Name(action.envido));
    case Action::Kind::CALL_FLOR:
      return "FLOR " + std::string(Name(action.flor));
    case Action::Kind::MAZO:
      return "MAZO";
  }
  return "?";
}

}  // namespace truco
