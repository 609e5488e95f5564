/*
 * Turns presses on the table's call buttons into moves, and draws the controls, cards, scores and
 * time bars from the match state. The press methods read that state, fold panels away and hand
 * back an optional action; the state arrives as const, so the caller has to apply the move. The
 * refresh methods derive what is shown and usable from the state together with the panels' open
 * flags, so they have to run again after a move or a panel press. Seats are mapped to local and
 * other throughout, which lets one set of screen objects serve either chair.
 */
#include "table/UIGameManager.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/LegalActions.h"
#include "engine/Log.h"
#include "engine/Rules.h"
#include "runtime/Runtime.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::TrucoState;
using truco::runtime::Vec2;
using truco::runtime::Vec3;
using truco::table::At;
using truco::table::ClosePanel;
using truco::table::ClosePanelIfOpen;
using truco::table::DisableButton;
using truco::table::EnableButton;
using truco::table::OpenPanel;
using truco::table::PanelIsIn;
using truco::table::SetInteractable;
using truco::table::SetLabel;
using truco::table::Show;

namespace {

using Player = Constants::Truco::Player;

// Seat 2 is tested for and everything else reads as seat 1, so a value such as NO_ONE gets seat
// 1's data. The seat helpers below share this fallback.
bool LocalHasFlor(const GameData& gs, Player playerNumber) {
  return playerNumber == Player::PLAYER_2 ? gs.player2Flor : gs.player1Flor;
}

const CardList& LocalPlayed(const GameData& gs, Player playerNumber) {
  return playerNumber == Player::PLAYER_2 ? gs.player2PlayedCards : gs.player1PlayedCards;
}

Player OtherSeat(Player playerNumber) {
  return playerNumber == Player::PLAYER_2 ? Player::PLAYER_1 : Player::PLAYER_2;
}

Player LocalSeat(Player playerNumber) {
  return playerNumber == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;
}

// A seat acts when it is to play or when it has a call to answer; the two can point at different
// seats at once. The number is compared as given, without the seat 1 fallback of LocalSeat.
bool LocalActs(const GameData& gs, Player playerNumber) {
  return gs.playerPlay == playerNumber || gs.playerMustAnswer == playerNumber;
}

void DisableAll(const UIGameManager::ButtonList& buttons) {
  for (auto* button : buttons) DisableButton(button);
}

// The first flag lands on buttons[from] and the rest follow in order; buttons outside that run
// keep their state. For example {true, false, true, true} from 1 enables 1, 3 and 4, disables 2
// and leaves 0 alone.
void SetEach(const UIGameManager::ButtonList& buttons, std::initializer_list<bool> usable,
             size_t from) {
  size_t index = from;
  for (bool on : usable) {
    if (on) {
      EnableButton(At(buttons, index));
    } else {
      DisableButton(At(buttons, index));
    }
    ++index;
  }
}

Vec2 ScreenOf(const truco::runtime::GameObject& object) {
  return object.runtime().screenSize();
}

}  // namespace

UIGameManager::Player UIGameManager::LocalCaller(Player playerNumber) {
  return LocalSeat(playerNumber);
}

// --- Button operations ------------------------------------------------------------------------

void UIGameManager::ButtonMenuEnvido(const ButtonList& envidoButtons, Animator* animPanelEnvido,
                                     Animator* animPanelQuiero) {
  // The answer panel is closed first so that the two panels are never left open together by this
  // press.
  ClosePanelIfOpen(animPanelQuiero);
  if (PanelIsIn(animPanelEnvido)) {
    ClosePanel(animPanelEnvido);
    EnableButton(At(envidoButtons, 0));
    // Entry 4 goes off whichever way the panel moves. UpdateEnvidoButtons turns it on again once
    // it sees the panel open and the envido still possible.
    DisableButton(At(envidoButtons, 4));
  } else {
    OpenPanel(animPanelEnvido);
    DisableButton(At(envidoButtons, 0));
    DisableButton(At(envidoButtons, 4));
  }
}

// A call button: the move its ladder makes of the state, if any; a press that makes none says so.
std::optional<truco::Action> UIGameManager::EnvidoPanelPress(const GameData& gs,
                                                             Player playerNumber, size_t index) {
  // The actions are worked out afresh from the state at the moment of the press, so a button drawn
  // as usable a moment earlier can still yield no move. Index 1 takes envido, 2 real envido, and
  // any other index falta envido.
  const truco::EnvidoPanelActions panel =
      truco::EnvidoPanelActionsFor(gs, LocalCaller(playerNumber));
  const std::optional<truco::Action>& move = index == 1   ? panel.envido
                                             : index == 2 ? panel.realEnvido
                                                          : panel.faltaEnvido;
  if (!move) truco::log::Line("UIGameManager: ese canto no se puede hacer ahora");
  return move;
}

std::optional<truco::Action> UIGameManager::ButtonEnvido(const GameData& gs, Player playerNumber,
                                                         const ButtonList& envidoButtons,
                                                         Animator* animPanelEnvido) {
  // The panel closes and the button is blocked whether or not a move came out, so a refused press
  // looks the same on screen as an accepted one. SetInteractable leaves the label alpha alone; the
  // next refresh decides the button's full look.
  const std::optional<truco::Action> move = EnvidoPanelPress(gs, playerNumber, 1);
  ClosePanel(animPanelEnvido);
  SetInteractable(At(envidoButtons, 1), false);
  return move;
}

std::optional<truco::Action> UIGameManager::ButtonRealEnvido(const GameData& gs,
                                                             Player playerNumber,
                                                             const ButtonList& envidoButtons,
                                                             Animator* animPanelEnvido) {
  const std::optional<truco::Action> move = EnvidoPanelPress(gs, playerNumber, 2);
  ClosePanel(animPanelEnvido);
  SetInteractable(At(envidoButtons, 2), false);
  return move;
}

std::optional<truco::Action> UIGameManager::ButtonFaltaEnvido(const GameData& gs,
                                                              Player playerNumber,
                                                              const ButtonList& envidoButtons,
                                                              Animator* animPanelEnvido) {
  const std::optional<truco::Action> move = EnvidoPanelPress(gs, playerNumber, 3);
  ClosePanel(animPanelEnvido);
  SetInteractable(At(envidoButtons, 3), false);
  return move;
}

// Truco, retruco and vale cuatro each call one step of the ladder, from the states it follows.
std::optional<truco::Action> UIGameManager::TrucoPress(const GameData& gs, Player playerNumber,
                                                       TrucoState step) {
  // Two conditions have to hold: this seat may raise now, and the next step of the ladder is the
  // one this button stands for. The action itself carries no step, so without the second test a
  // retruco button pressed at the wrong time would go through as whatever call comes next.
  if (truco::MayCallTruco(gs, LocalCaller(playerNumber)) &&
      truco::NextTrucoCall(gs.trucoState) == step) {
    return truco::Action::Truco();
  }
  truco::log::Line(step == TrucoState::RETRUCO_CANTADO ? "Yo no puedo cantar retruco!"
                                                       : "Yo no puedo cantar truco!");
  return std::nullopt;
}

// Tells whether the local seat's raise is at present reachable only by opening the answer panel:
// the other seat's truco or retruco waits for an answer and the panel is still shut. With the
// panel open the raise is already in view, so the result is false.
bool UIGameManager::RaiseIsInTheAnswerPanel(const GameData& gs, Player playerNumber,
                                            const Animator* animPanelQuiero) {
  if (gs.playerMustAnswer != playerNumber || PanelIsIn(animPanelQuiero)) return false;
  // Only these two calls can be raised as part of the answer; a vale cuatro is the top of the
  // ladder, and a call already accepted is raised from the bar instead.
  if (gs.trucoState != TrucoState::TRUCO_CANTADO && gs.trucoState != TrucoState::RETRUCO_CANTADO) {
    return false;
  }
  if (gs.whoCalledLastTruco == LocalCaller(playerNumber)) return false;
  // An envido or flor still waiting for its answer takes precedence over the truco, so the truco
  // raise is held back until that is settled. A winner other than NO_ONE means it has been
  // settled, whatever the call state still says.
  const bool envidoWaits =
      gs.envidoWinner == Player::NO_ONE && Constants::Truco::IsEnvidoWaiting(gs.envidoState);
  const bool florWaits = gs.florIsActive && gs.florWinner == Player::NO_ONE &&
                         Constants::Truco::IsFlorWaiting(gs.florState);
  return !envidoWaits && !florWaits;
}

std::optional<truco::Action> UIGameManager::ButtonTruco(const GameData& gs, Player playerNumber,
                                                        const ButtonList& trucoButtons,
                                                        Animator* animPanelQuiero,
                                                        Animator* animPanelEnvido) {
  // Truco has one button, in the bar, so entry 0 is blocked without looking at the panel. Retruco
  // and vale cuatro have a second copy inside the answer panel and need that check.
  const std::optional<truco::Action> move = TrucoPress(gs, playerNumber, TrucoState::TRUCO_CANTADO);
  ClosePanelIfOpen(animPanelEnvido);
  ClosePanelIfOpen(animPanelQuiero);
  SetInteractable(At(trucoButtons, 0), false);
  return move;
}

std::optional<truco::Action> UIGameManager::ButtonReruco(const GameData& gs, Player playerNumber,
                                                         const ButtonList& trucoButtons,
                                                         Animator* animPanelQuiero,
                                                         Animator* animPanelEnvido) {
  const std::optional<truco::Action> move =
      TrucoPress(gs, playerNumber, TrucoState::RETRUCO_CANTADO);
  ClosePanelIfOpen(animPanelEnvido);
  // The open flag has to be read before ClosePanel changes it, since it tells which copy of the
  // button was pressed: entry 3 in the answer panel, or entry 1 in the bar.
  if (PanelIsIn(animPanelQuiero)) {
    ClosePanel(animPanelQuiero);
    SetInteractable(At(trucoButtons, 3), false);
  } else {
    SetInteractable(At(trucoButtons, 1), false);
  }
  return move;
}

std::optional<truco::Action> UIGameManager::ButtonValeCuatro(const GameData& gs,
                                                             Player playerNumber,
                                                             const ButtonList& trucoButtons,
                                                             Animator* animPanelQuiero,
                                                             Animator* animPanelEnvido) {
  const std::optional<truco::Action> move =
      TrucoPress(gs, playerNumber, TrucoState::VALECUATRO_CANTADO);
  ClosePanelIfOpen(animPanelEnvido);
  // Same choice as for retruco, with entry 4 in the answer panel and entry 2 in the bar.
  if (PanelIsIn(animPanelQuiero)) {
    ClosePanel(animPanelQuiero);
    SetInteractable(At(trucoButtons, 4), false);
  } else {
    SetInteractable(At(trucoButtons, 2), false);
  }
  return move;
}

// Moves the panels and nothing else; the answer buttons themselves are rearranged by
// UpdateQuieroAndNoQuieroButtons, which reads the flag that is flipped here.
void UIGameManager::ButtonMenuQuiero(const ButtonList& /*buttonsQuieroNoQuiero*/,
                                     Animator* animPanelQuiero, Animator* animPanelEnvido) {
  ClosePanelIfOpen(animPanelEnvido);
  if (PanelIsIn(animPanelQuiero)) {
    ClosePanel(animPanelQuiero);
  } else {
    OpenPanel(animPanelQuiero);
  }
}

std::optional<truco::Action> UIGameManager::ButtonQuiero(
    const GameData& gs, Player /*playerNumber*/, const ButtonList& /*buttonsQuieroNoQuiero*/,
    Animator* animPanelEnvido, Animator* animPanelQuiero) {
  ClosePanelIfOpen(animPanelEnvido);
  ClosePanelIfOpen(animPanelQuiero);
  // Which call is being answered is not known to the button: AnswerAction works it out from the
  // state, so one quiero button serves envido, flor and truco. ButtonNoQuiero differs just in
  // passing false.
  return truco::AnswerAction(gs, true);
}

std::optional<truco::Action> UIGameManager::ButtonNoQuiero(
    const GameData& gs, Player /*playerNumber*/, const ButtonList& /*buttonsQuieroNoQuiero*/,
    Animator* animPanelEnvido, Animator* animPanelQuiero) {
  ClosePanelIfOpen(animPanelEnvido);
  ClosePanelIfOpen(animPanelQuiero);
  return truco::AnswerAction(gs, false);
}

std::optional<truco::Action> UIGameManager::ButtonMazo(const GameData& /*gameState*/,
                                                       Player /*playerNumber*/) {
  // Going to the deck ends the hand even with a call pending; the rule refuses it once the
  // hand is over, so a second press pays nothing.
  return truco::Action::Mazo();
}

std::optional<truco::Action> UIGameManager::ButtonFlor(const GameData& gs,
                                                       Animator* /*animFlorButton*/,
                                                       Animator* animPanelEnvido,
                                                       Animator* animPanelQuiero) {
  ClosePanelIfOpen(animPanelEnvido);
  ClosePanelIfOpen(animPanelQuiero);
  // Once the flor has a winner, a late press closes the panels but makes no move. Otherwise the
  // button sings the plain flor; the higher flor calls do not come from here.
  if (gs.florWinner != Player::NO_ONE) return std::nullopt;
  return truco::Action::Flor(FlorState::FLOR_CANTADO);
}

// --- Refresh ----------------------------------------------------------------------------------

void UIGameManager::UpdateQuieroAndNoQuieroButtons(const GameData& gs, Player playerNumber,
                                                   const ButtonList& q, Animator* animPanelQuiero) {
  // With nothing to answer, entries 0, 1 and 4 are hidden, while 2 and 3 are merely disabled and
  // stay shown or hidden as they were.
  if (gs.playerMustAnswer != playerNumber) {
    Show(At(q, 0), false);
    Show(At(q, 1), false);
    Show(At(q, 4), false);
    DisableButton(At(q, 2));
    DisableButton(At(q, 3));
    return;
  }
  Show(At(q, 4), true);
  // Becomes true when an envido or a raised flor waits. Those are answered directly, while a truco
  // goes through the answer panel, so this flag picks the layout at the end of the method.
  bool answerPending =
      gs.envidoWinner == Player::NO_ONE && Constants::Truco::IsEnvidoWaiting(gs.envidoState);
  if (gs.florIsActive && gs.florWinner == Player::NO_ONE) {
    // A plain flor is answered from the envido panel, which UpdateEnvidoButtons relabels for it.
    // The quiero buttons therefore stay in view but all unusable, and the return keeps the layouts
    // below from enabling them.
    if (gs.florState == FlorState::FLOR_CANTADO) {
      Show(At(q, 0), false);
      for (size_t index : {1u, 2u, 3u}) {
        Show(At(q, index), true);
        DisableButton(At(q, index));
      }
      DisableButton(At(q, 4));
      return;
    }
    if (gs.florState == FlorState::FLOR_FLOR_CANTADO ||
        gs.florState == FlorState::FLOR_CONTRAFLOR_CANTADO ||
        gs.florState == FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO) {
      answerPending = true;
    }
  }
  // What is left to answer is the truco. Entry 1 is hidden in favour of entry 0, and the open flag
  // splits the rest into two exclusive sets: closed leaves 0 and 4 usable, open leaves 2 and 3
  // usable, with entry 1 enabled though hidden.
  if (!answerPending) {
    Show(At(q, 0), true);
    Show(At(q, 1), false);
    Show(At(q, 2), true);
    Show(At(q, 3), true);
    if (PanelIsIn(animPanelQuiero)) {
      SetEach(q, {false, true, true, true, false}, 0);
    } else {
      SetEach(q, {true, false, false, false, true}, 0);
    }
    return;
  }
  Show(At(q, 0), false);
  Show(At(q, 1), true);
  Show(At(q, 2), true);
  Show(At(q, 3), true);
  // The flags start at entry 1, so entries 1, 3 and 4 become usable and 2 does not. Entry 0 was
  // hidden above and keeps its usable state, since no panel is needed for this answer.
  SetEach(q, {true, false, true, true}, 1);
}

// Visibility comes from the truco state alone, and usability from whose turn it is and from the
// answer panel. Entries 0 to 2 are the bar's truco, retruco and vale cuatro; 3 and 4 are the
// panel's retruco and vale cuatro.
void UIGameManager::UpdateTrucoButtons(const GameData& gs, Player playerNumber, const ButtonList& t,
                                       Animator* animPanelQuiero) {
  auto shown = [&](bool b0, bool b1, bool b2, bool b3, bool b4) {
    Show(At(t, 0), b0);
    Show(At(t, 1), b1);
    Show(At(t, 2), b2);
    Show(At(t, 3), b3);
    Show(At(t, 4), b4);
  };
  // While a call waits, the bar keeps showing that call and the panel shows the raise over it:
  // TRUCO_CANTADO shows 0 and 3, RETRUCO_CANTADO shows 1 and 4. Once accepted, bar and panel both
  // show the next step, as in TRUCO_QUERIDO with 1 and 3.
  switch (gs.trucoState) {
    case TrucoState::NADA:
      shown(true, false, false, false, false);
      break;
    case TrucoState::TRUCO_CANTADO:
      shown(true, false, false, true, false);
      break;
    case TrucoState::TRUCO_QUERIDO:
      shown(false, true, false, true, false);
      break;
    case TrucoState::RETRUCO_CANTADO:
      shown(false, true, false, false, true);
      break;
    case TrucoState::RETRUCO_QUERIDO:
    case TrucoState::VALECUATRO_CANTADO:
    case TrucoState::VALECUATRO_QUERIDO:
      shown(false, false, true, false, true);
      break;
    default:
      break;  // a refused truco leaves the buttons as they are
  }
  const Player caller = LocalCaller(playerNumber);
  bool bar = false;
  bool panel = false;
  // The empty branches mean that nothing is usable: it is not this seat's moment, it made the last
  // call itself, or the ladder is past the accepted retruco. Their order matters, because the last
  // test takes for granted that a raise is allowed and only picks its place. The comparison with >
  // relies on the order of the TrucoState values.
  if (!LocalActs(gs, playerNumber)) {
  } else if (gs.whoCalledLastTruco == caller || gs.trucoState > TrucoState::RETRUCO_QUERIDO) {
  } else if (gs.playerMustAnswer != playerNumber || !PanelIsIn(animPanelQuiero)) {
    bar = true;
  } else {
    panel = true;
  }
  // Hidden buttons get the flag too; visibility has already singled out the right step, so at most
  // one of bar and panel offers a usable raise.
  SetEach(t, {bar, bar, bar, panel, panel}, 0);
}

void UIGameManager::UpdateMazoButton(const GameData& gs, Player playerNumber,
                                     GameObject* mazoButton) {
  // Being the seat to play wins even if an answer is also due. Otherwise the button is unusable,
  // and it is hidden just while this seat has to answer; during the other seat's turn it stays in
  // view, dimmed.
  if (gs.playerPlay == playerNumber) {
    EnableButton(mazoButton);
    Show(mazoButton, true);
    return;
  }
  DisableButton(mazoButton);
  Show(mazoButton, gs.playerMustAnswer != playerNumber);
}

// Runs three steps in order, and the first that settles the buttons returns. Entry 0 opens the
// panel and entries 1 to 4 lie inside it; the same five buttons serve for envido and for answering
// a flor, with changed labels.
void UIGameManager::UpdateEnvidoButtons(const GameData& gs, Player playerNumber,
                                        const ButtonList& e, Animator* animPanelEnvido) {
  const Player other = OtherSeat(playerNumber);
  const bool panelOpen = PanelIsIn(animPanelEnvido);
  const CardList& played = LocalPlayed(gs, playerNumber);
  const bool localHasFlor = LocalHasFlor(gs, playerNumber);

  // Step 1: answering a flor from the envido panel.
  const bool florAnswerMode = gs.round == 1 && gs.florIsActive && gs.florState > FlorState::NADA &&
                              localHasFlor && gs.whoCalledLastFlor == other;
  if (florAnswerMode) {
    // This is a provisional setting for entry 0; the DisableAll calls below override it when there
    // is nothing to answer, so those checks have to come after it.
    if (panelOpen) {
      DisableButton(At(e, 0));
    } else {
      EnableButton(At(e, 0));
    }
    // No answer is possible once the flor or envido is decided, the truco has gone beyond its
    // first call, or this seat has played a card. The labels are left as they are in that case.
    if (gs.florWinner != Player::NO_ONE || gs.envidoWinner != Player::NO_ONE ||
        gs.trucoState > TrucoState::TRUCO_CANTADO || !played.empty()) {
      DisableAll(e);
      return;
    }
    SetLabel(At(e, 0), "FLOR");
    SetLabel(At(e, 1), "FLOR");
    SetLabel(At(e, 2), "CONTRA\nFLOR");
    SetLabel(At(e, 3), "OMITIR\nCANTO");
    // The labels are changed before this test, so a seat that has flor but is not the one to
    // answer already sees the flor wording on its disabled buttons.
    if (gs.playerMustAnswer != playerNumber) {
      DisableAll(e);
      return;
    }
    if (panelOpen) {
      // After a flor on flor, repeating the flor and entry 3 are off, leaving contraflor and entry
      // 4. A plain flor leaves all four usable; any higher call is answered elsewhere, so this
      // panel goes dead.
      if (gs.florState == FlorState::FLOR_FLOR_CANTADO) {
        SetEach(e, {false, true, false, true}, 1);
      } else if (gs.florState == FlorState::FLOR_CANTADO) {
        SetEach(e, {true, true, true, true}, 1);
      } else {
        DisableAll(e);
      }
      return;
    }
    // There is no return here: with the panel shut, control goes on to the envido window below,
    // which leaves entry 0 as the single usable button so that the panel can be opened.
    SetEach(e, {false, false, false, false}, 1);
  }

  // Step 2: the envido window of round 1.
  if (gs.round == 1 && LocalActs(gs, playerNumber) && gs.envidoWinner == Player::NO_ONE &&
      gs.florWinner == Player::NO_ONE &&
      (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO)) {
    // A seat that has played its first card and then meets a truco can no longer start an envido.
    // An envido already under way is not affected, because its state is then no longer NADA.
    if (played.size() == 1 && gs.trucoState == TrucoState::TRUCO_CANTADO &&
        gs.envidoState == EnvidoState::NADA) {
      DisableAll(e);
      ClosePanelIfOpen(animPanelEnvido);
      return;
    }
    // With the panel shut only its opener works; the calls inside become usable on the refresh
    // after it opens.
    if (!panelOpen) {
      SetEach(e, {true, false, false, false, false}, 0);
      return;
    }
    DisableButton(At(e, 0));
    // An answered envido leaves the panel's buttons as they are.
    if (gs.envidoState == EnvidoState::NADA || Constants::Truco::IsEnvidoWaiting(gs.envidoState)) {
      // The envido already sung decides which raises remain, and the ladder rule supplies the
      // first three flags. The trailing true keeps entry 4 usable in all these cases.
      const truco::EnvidoPanelUsable usable = truco::EnvidoPanelUsableFor(gs.envidoState);
      SetEach(e, {usable.envido, usable.realEnvido, usable.faltaEnvido, true}, 1);
    }
    return;
  }

  // Step 3: the envido cannot be sung now.
  if (panelOpen) {
    // The window has passed while the panel was open, so it is shut on the player's behalf. The
    // label returns to ENVIDO if no flor was won, and reads FLOR if one was and this seat holds
    // flor.
    ClosePanel(animPanelEnvido);
    DisableAll(e);
    if (gs.florWinner == Player::NO_ONE) {
      SetLabel(At(e, 0), "ENVIDO");
    } else if (localHasFlor) {
      SetLabel(At(e, 0), "FLOR");
    }
    return;
  }
  // When this seat is both to play and to answer and nothing is decided yet, the buttons are left
  // untouched. In round 1 the usual truco states have already returned in step 2, so this matters
  // chiefly for a round value below 1.
  if (gs.round <= 1 && gs.playerPlay == playerNumber && gs.playerMustAnswer == playerNumber &&
      gs.envidoWinner == Player::NO_ONE && gs.florWinner == Player::NO_ONE &&
      gs.trucoState < TrucoState::TRUCO_QUERIDO) {
    return;
  }
  DisableAll(e);
  if (gs.florWinner != Player::NO_ONE) SetLabel(At(e, 0), localHasFlor ? "FLOR" : "ENVIDO");
}

void UIGameManager::RetireFlorButton(GameObject* florButton, Animator* animFlorButton) {
  // Plays the exit once. The flags set at the end make a later call return at the second check,
  // which is needed because UpdateFlorButton calls this on every refresh after the flor window
  // closes.
  if (!truco::table::IsShown(florButton) || animFlorButton == nullptr) return;
  if (!animFlorButton->GetBool("ButtonOnScreen") || animFlorButton->GetBool("ButtonIsGone")) {
    return;
  }
  // The trigger has to be chosen before ButtonIsIn is cleared: an extended button leaves with
  // ButtonOutBig, a folded one with ButtonOutLittle.
  animFlorButton->SetTrigger(animFlorButton->GetBool("ButtonIsIn") ? "ButtonOutBig"
                                                                   : "ButtonOutLittle");
  animFlorButton->SetBool("ButtonIsIn", false);
  animFlorButton->SetBool("ButtonOnScreen", false);
  animFlorButton->SetBool("ButtonIsGone", true);
}

// Has three outcomes: hidden when the match is played without flor, offered while the flor may
// still be sung, and retired with its exit animation afterwards.
void UIGameManager::UpdateFlorButton(const GameData& gs, Player playerNumber,
                                     GameObject* florButton, Animator* animFlorButton) {
  if (!gs.florIsActive) {
    Show(florButton, false);
    return;
  }
  // The flor may be sung while this seat has no card on the table, no envido is decided, no flor
  // has been called and the truco has gone no further than its first, unanswered call.
  if (gs.round <= 1 && LocalPlayed(gs, playerNumber).empty() && gs.envidoWinner == Player::NO_ONE &&
      gs.florState == FlorState::NADA &&
      (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO)) {
    // Without a flor the button is left as it is rather than hidden here.
    if (!LocalHasFlor(gs, playerNumber)) return;
    Show(florButton, true);
    std::vector<truco::runtime::Button*> inside =
        florButton->GetComponentsInChildren<truco::runtime::Button>(true);
    const bool acts = LocalActs(gs, playerNumber);
    // If the turn passes while the button is extended, it folds back. Clearing the flag with the
    // trigger stops the next refresh from firing it again, and tells RetireFlorButton which exit
    // to use.
    if (!acts && animFlorButton != nullptr && animFlorButton->GetBool("ButtonIsIn")) {
      animFlorButton->SetTrigger("ButtonOut");
      animFlorButton->SetBool("ButtonIsIn", false);
    }
    // At most the first two buttons found under the object are switched, and both follow whether
    // this seat acts now.
    for (size_t index = 0; index < inside.size() && index < 2; ++index) {
      if (acts) {
        EnableButton(&inside[index]->gameObject());
      } else {
        DisableButton(&inside[index]->gameObject());
      }
    }
    return;
  }
  RetireFlorButton(florButton, animFlorButton);
}

// Puts the controls in their resting state for the end of the game. Blank labels stop the button
// backgrounds from drawing, so entry 0 of envido and truco and the mazo button can stay in place
// without offering anything.
void UIGameManager::EndGameButtons(const ButtonList& trucoButtons, const ButtonList& envidoButtons,
                                   GameObject* florButton, Animator* animPanelEnvido,
                                   Animator* animPanelQuiero, Animator* animQuitButton,
                                   Animator* animShowMessage, Animator* animFlorButton,
                                   const ButtonList& q, GameObject* mazoButton) {
  SetLabel(At(envidoButtons, 0), "");
  SetInteractable(At(envidoButtons, 0), false);
  ClosePanelIfOpen(animShowMessage);
  if (animQuitButton != nullptr && animQuitButton->GetBool("ButtonIsIn")) {
    animQuitButton->SetTrigger("ButtonOut");
    animQuitButton->SetBool("ButtonIsIn", false);
  }
  // Starts at 1 because entry 0 was handled above together with its label. The loop follows the
  // real length of the list, so it needs no bounds check.
  for (size_t index = 1; index < envidoButtons.size(); ++index) {
    SetInteractable(envidoButtons[index], false);
  }
  ClosePanelIfOpen(animPanelEnvido);
  SetLabel(At(trucoButtons, 0), "");
  SetInteractable(At(trucoButtons, 0), false);
  // The raise buttons in the panel are blocked before it slides out, so they cannot be pressed
  // during the closing animation.
  if (PanelIsIn(animPanelQuiero)) {
    SetInteractable(At(trucoButtons, 3), false);
    SetInteractable(At(trucoButtons, 4), false);
    ClosePanel(animPanelQuiero);
  }
  // The bar goes back to its first step whatever the truco reached, showing the blank entry 0 in
  // place of retruco or vale cuatro.
  Show(At(trucoButtons, 0), true);
  Show(At(trucoButtons, 1), false);
  Show(At(trucoButtons, 2), false);
  Show(At(q, 0), false);
  Show(At(q, 1), false);
  SetInteractable(At(q, 2), false);
  SetInteractable(At(q, 3), false);
  Show(At(q, 4), false);
  SetInteractable(mazoButton, false);
  SetLabel(mazoButton, "");
  Show(mazoButton, true);
  RetireFlorButton(florButton, animFlorButton);
}

// --- Cards on the table -----------------------------------------------------------------------

float UIGameManager::Tilt(Vec2 screen) {
  // Both sizes are whole numbers, so the division drops the fraction: 1080 by 1920 gives 1 and a
  // tilt of -1/75, about -0.0133, while a screen wider than high gives 0 and the cards lie
  // straight. The zero-width check also prevents an integer division by zero.
  const int width = static_cast<int>(screen.x);
  const int height = static_cast<int>(screen.y);
  if (width <= 0) return 0;
  return -static_cast<float>(height / width) / 75.0f;
}

// Treats the value as the z part of a rotation about z whose w part is 1, so half the angle is
// atan(z). For z = -0.0133 the result is about -1.53 degrees.
float UIGameManager::TiltDegrees(float quaternionZ) {
  return 2.0f * std::atan(quaternionZ) * 180.0f / 3.14159265358979f;
}

// `count` is the place in the row starting at 0, with place 1 in the middle. On a 1000 by 2000
// screen places 0, 1 and 2 have x = 375, 500 and 625; the local row has y = 990 and the other row
// y = 1170.
Vec3 UIGameManager::TablePosition(Vec2 screen, int count, bool myRow) {
  const float width = static_cast<float>(static_cast<int>(screen.x));
  const float height = static_cast<float>(static_cast<int>(screen.y));
  // The tricks lie across the middle of the felt, left to right, each card a little over its
  // neighbour; the other seat's row sits above the table's centre line and the local row below
  // it, so the two cards of a trick overlap by a strip and the stronger one shows on top. The
  // centre line is a little above half height: the local hand takes more room than the other's.
  const float x = 0.5f * width + 0.125f * width * static_cast<float>(count - 1);
  const float centreLine = 0.54f * height;
  const float rowOffset = 0.045f * height;
  return {x, myRow ? centreLine - rowOffset : centreLine + rowOffset, 0};
}

// A local card is the object from the hand, moved and enlarged, and it already carries its face,
// so `sprite` is not used for it. The other seat's card is a slot object that has to be activated
// and given its face first.
void UIGameManager::PutCardOnTable(GameObject* card, int count, bool isMyCard,
                                   const std::string& sprite, GameObject* playedCardFather) {
  if (card == nullptr) return;
  const Vec2 screen = ScreenOf(*card);
  const float d = Tilt(screen);
  if (isMyCard) {
    card->localScale = {1.25f, 1.25f, 1};
    card->SetPosition(TablePosition(screen, count, true));
    // Place 1 lies straight and its neighbours lean opposite ways: the factor of d is -1, 0 and 1
    // for places 0, 1 and 2. The other seat's row uses the reverse, 1, 0 and -1, so the rows
    // mirror each other.
    card->localRotation = {0, 0, TiltDegrees(d * static_cast<float>(count) - d)};
    card->SetParent(playedCardFather);
  } else {
    card->SetActive(true);
    if (Picture* face = truco::table::FacePicture(card)) face->sprite = sprite;
    card->SetPosition(TablePosition(screen, count, false));
    card->localRotation = {0, 0, TiltDegrees(d - d * static_cast<float>(count))};
  }
  if (card->parent() != playedCardFather) card->SetParent(playedCardFather);
}

// Rebuilds the other seat's row from the state on each call, so cards that arrived since the last
// refresh appear without being tracked one by one. Slot k shows that seat's k-th played card.
void UIGameManager::UpdateEnemyCardsOnScreen(const GameData& gs, Player playerNumber,
                                             GameObject* playedCardFather,
                                             const std::vector<GameObject*>& enemyPlayedCards) {
  const CardList& enemy =
      playerNumber == Player::PLAYER_2 ? gs.player1PlayedCards : gs.player2PlayedCards;
  const size_t n = enemy.size();
  for (size_t k = 0; k < n && k < enemyPlayedCards.size(); ++k) {
    GameObject* slot = enemyPlayedCards[k];
    // A missing slot or card is passed over while the rest are still placed, and k keeps counting,
    // so later cards stay in their own places.
    if (slot == nullptr || enemy[k] == nullptr) continue;
    const Vec2 screen = ScreenOf(*slot);
    const float d = Tilt(screen);
    if (Picture* face = truco::table::FacePicture(slot)) {
      face->sprite = truco::table::CardSprite(enemy[k]->image);
    }
    slot->SetPosition(TablePosition(screen, static_cast<int>(k), false));
    slot->localRotation = {0, 0, TiltDegrees(d - d * static_cast<float>(k))};
    if (slot->parent() != playedCardFather) slot->SetParent(playedCardFather);
  }
  // Slots beyond the number of played cards are hidden, which also clears the row for a new hand:
  // with two cards played, slots 0 and 1 show and slot 2 does not.
  for (size_t k = 0; k < enemyPlayedCards.size(); ++k) Show(enemyPlayedCards[k], n >= k + 1);
  // Has to come last, because it works on the cards now gathered under the common parent.
  ShowCardsByRank(gs, playedCardFather);
}

// Orders the children so that the stronger card of the newest complete trick is drawn last, on
// top. It counts on the children lying in playing order, two to a trick, and on earlier tricks
// having been ordered when they were completed.
void UIGameManager::ShowCardsByRank(const GameData& gs, GameObject* playedCardFather) {
  if (playedCardFather == nullptr) return;
  // The swaps are made on this local list; the real sibling order changes in the closing loop.
  std::vector<GameObject*> list = playedCardFather->Children();
  const auto rank1 = [&](size_t i) {
    const Card* card = gs.player1PlayedCards[i];
    // A null card ranks as -1, so it loses to a real card, and two nulls count as a tie.
    return card == nullptr ? -1 : static_cast<int>(card->rank);
  };
  const auto rank2 = [&](size_t i) {
    const Card* card = gs.player2PlayedCards[i];
    return card == nullptr ? -1 : static_cast<int>(card->rank);
  };
  // Tricks 2 and 3: the card on top must be the stronger one; on a tie, seat 1's earlier win
  // decides which lies on top.
  const auto laterTrick = [&](size_t trick, size_t tieIndex) {
    // Trick index 1 covers children 2 and 3, and index 2 covers children 4 and 5.
    const size_t first = 2 * trick;
    const int r1 = rank1(trick);
    const int r2 = rank2(trick);
    if (r1 == r2) {
      // On a tie the earlier trick decides: if seat 1 was stronger there, the pair changes places,
      // otherwise it stays. This swap does not look at which card is which, so it depends on the
      // order the pair already has.
      if (rank1(tieIndex) > rank2(tieIndex)) std::swap(list[first], list[first + 1]);
      return;
    }
    const Card* stronger = r1 > r2 ? gs.player1PlayedCards[trick] : gs.player2PlayedCards[trick];
    // The child is recognised by its picture name, since the screen objects hold no link to the
    // card. If the stronger card comes first it would lie underneath, so the pair is swapped.
    if (stronger != nullptr && truco::table::ShownCardImage(list[first]) == stronger->image) {
      std::swap(list[first], list[first + 1]);
    }
  };
  // An even count means the trick has both its cards. With 1, 3 or 5 there is nothing to compare
  // yet, and the present order is kept.
  switch (list.size()) {
    case 2: {
      const int r1 = rank1(0);
      const int r2 = rank2(0);
      // In the first trick the opening seat's card is child 0, so a swap is needed just when that
      // seat also has the higher rank. On equal ranks the second card stays on top.
      if ((r1 > r2 && gs.playerFirst == Player::PLAYER_1) ||
          (r2 > r1 && gs.playerFirst == Player::PLAYER_2)) {
        std::swap(list[0], list[1]);
      }
      break;
    }
    case 4:
      laterTrick(1, 0);
      break;
    case 6:
      laterTrick(2, 1);
      break;
    default:
      break;
  }
  // Sending each child to the end in list order leaves the whole row in exactly that order.
  for (GameObject* child : list) {
    if (child->parent() != playedCardFather) child->SetParent(playedCardFather);
    child->SetAsLastSibling();
  }
}

// Lays the winner's envido cards on the table as proof of the points. Cards that were already
// played stay where they are, and a refused or unsung envido reveals nothing.
void UIGameManager::ShowEnvidoWinnerCards(const GameData& gs, Player playerNumber,
                                          const std::vector<GameObject*>& myCards,
                                          const std::vector<GameObject*>& enemyPlayedCards,
                                          GameObject* playedCardFather) {
  if (gs.envidoState == EnvidoState::NADA || Constants::Truco::IsEnvidoRefused(gs.envidoState)) {
    truco::log::Line("No quiso. No muestro nada");
    return;
  }
  const Player winner = gs.envidoWinner;
  if (winner == Player::NO_ONE) return;
  const CardList& hand = gs.CardsOf(winner);
  const CardList& played = gs.PlayedCardsOf(winner);
  // With three cards played the hand is empty and everything is already in view.
  const size_t p = played.size();
  if (p >= 3) return;
  // The envido is counted over the whole deal, so played cards have to be joined to those still in
  // the hand before the rule picks the ones that scored.
  std::vector<const Card*> all(hand.begin(), hand.end());
  all.insert(all.end(), played.begin(), played.end());
  const CardList shown = Rules::EnvidoCards(all);
  const bool local = winner == LocalSeat(playerNumber);
  for (size_t k = 0; k < shown.size() && k < 2; ++k) {
    const int i = hand.index_of(shown[k]);
    if (i < 0) continue;  // already on the table
    // New cards go to the right of those already played: with one card on the table and both
    // envido cards still in the hand, they take places 1 and 2.
    const int place = static_cast<int>(p + k);
    const std::string sprite = truco::table::CardSprite(hand[static_cast<size_t>(i)]->image);
    if (local) {
      // The local side is indexed by position in the hand, so `myCards` has to be in the same
      // order as the hand. The other side is indexed by place on the table, because its objects
      // are table slots.
      if (static_cast<size_t>(i) < myCards.size()) {
        PutCardOnTable(myCards[static_cast<size_t>(i)], place, true, sprite, playedCardFather);
      }
    } else {
      truco::log::Line(k == 0 ? "Muestro la primer carta" : "Muestro la segunda carta");
      // The other seat has three slots: a card for a fourth place is not shown.
      if (static_cast<size_t>(place) < enemyPlayedCards.size()) {
        PutCardOnTable(enemyPlayedCards[static_cast<size_t>(place)], place, false, sprite,
                       playedCardFather);
      }
    }
  }
}

// The flor takes all three cards, so everything still in the winner's hand is laid out, with no
// selection as for the envido.
void UIGameManager::ShowFlorWinnerCards(const GameData& gs, Player playerNumber,
                                        const std::vector<GameObject*>& myCards,
                                        const std::vector<GameObject*>& enemyPlayedCards,
                                        GameObject* playedCardFather) {
  if (gs.florState == FlorState::NADA) {
    truco::log::Line("No se cantó nada");
    return;
  }
  const Player winner = gs.florWinner;
  if (winner == Player::NO_ONE) return;
  const CardList& hand = gs.CardsOf(winner);
  const size_t p = gs.PlayedCardsOf(winner).size();
  if (p >= 3) return;
  const bool local = winner == LocalSeat(playerNumber);
  for (size_t j = 0; j < hand.size(); ++j) {
    const std::string sprite = truco::table::CardSprite(hand[j]->image);
    const int place = static_cast<int>(j + p);
    if (local) {
      if (j < myCards.size()) PutCardOnTable(myCards[j], place, true, sprite, playedCardFather);
    } else if (j <= 2 && 2 - j < enemyPlayedCards.size()) {
      // The slots are used from the last one backwards, so those holding played cards are not
      // overwritten: with one card played in slot 0, the two held cards take slots 2 and 1, at
      // places 1 and 2.
      PutCardOnTable(enemyPlayedCards[2 - j], place, false, sprite, playedCardFather);
    }
  }
}

// --- Top panel and results --------------------------------------------------------------------

void UIGameManager::UpdateGameScore(const GameData& gs, Player playerNumber,
                                    const std::vector<Text*>& playerText) {
  // Entries 2 and 3 of the text list are the scores, local first; entries 0 and 1 are the names,
  // written by UpdateStaticTopPanel. A short list or an empty entry is skipped.
  const Player local = LocalSeat(playerNumber);
  if (playerText.size() > 2 && playerText[2]) {
    playerText[2]->text = std::to_string(gs.ScoreOf(local));
  }
  if (playerText.size() > 3 && playerText[3]) {
    playerText[3]->text = std::to_string(gs.ScoreOf(OtherSeat(local)));
  }
}

namespace {
// Returns a reference, so the fallback has to be a static string that outlives the call. The
// negative test comes before the cast, which would otherwise turn -1 into a huge index.
const std::string& Pick(const std::vector<std::string>& pictures, int32_t index) {
  static const std::string kNone;
  if (index < 0 || static_cast<size_t>(index) >= pictures.size()) return kNone;
  return pictures[static_cast<size_t>(index)];
}
}  // namespace

void UIGameManager::UpdateStaticTopPanel(const GameData& gs, Player playerNumber,
                                         const PlayerProfileObjects& objects,
                                         const std::vector<Text*>& playerText,
                                         const std::vector<Picture*>& playerAvatar) {
  // Names and pictures are stored by seat but shown by side, with the local player at entry 0, so
  // seat 2 sees the two swapped.
  const bool seat2 = playerNumber == Player::PLAYER_2;
  const std::string& localName = seat2 ? gs.player2Name : gs.player1Name;
  const std::string& otherName = seat2 ? gs.player1Name : gs.player2Name;
  const int32_t localAvatar = seat2 ? gs.player2AvatarIndx : gs.player1AvatarIndx;
  const int32_t otherAvatar = seat2 ? gs.player1AvatarIndx : gs.player2AvatarIndx;
  if (playerText.size() > 0 && playerText[0]) playerText[0]->text = localName;
  if (playerText.size() > 1 && playerText[1]) playerText[1]->text = otherName;
  if (playerAvatar.size() > 0 && playerAvatar[0]) {
    playerAvatar[0]->sprite = Pick(objects.avatar, localAvatar);
  }
  if (playerAvatar.size() > 1 && playerAvatar[1]) {
    playerAvatar[1]->sprite = Pick(objects.avatar, otherAvatar);
  }
}

void UIGameManager::UpdateAvatar(const GameData& gs, Player playerNumber,
                                 const PlayerProfileObjects& objects,
                                 const std::vector<Picture*>& playerAvatar) {
  const bool seat2 = playerNumber == Player::PLAYER_2;
  const int32_t localAvatar = seat2 ? gs.player2AvatarIndx : gs.player1AvatarIndx;
  const int32_t otherAvatar = seat2 ? gs.player1AvatarIndx : gs.player2AvatarIndx;
  const Player other = OtherSeat(playerNumber);
  bool localColour = false;
  bool otherColour = false;
  // The local seat is tested first, so when one seat is to play and the other to answer, the local
  // picture gets the colour. When nobody acts, both are grey.
  if (LocalActs(gs, playerNumber)) {
    localColour = true;
  } else if (gs.playerPlay == other || gs.playerMustAnswer == other) {
    otherColour = true;
  }
  if (playerAvatar.size() > 0 && playerAvatar[0]) {
    // The two picture sets are read with the same index, so they have to list the avatars in the
    // same order.
    playerAvatar[0]->sprite =
        Pick(localColour ? objects.avatar : objects.avatarBlancoYNegro, localAvatar);
  }
  if (playerAvatar.size() > 1 && playerAvatar[1]) {
    playerAvatar[1]->sprite =
        Pick(otherColour ? objects.avatar : objects.avatarBlancoYNegro, otherAvatar);
  }
}

// Builds one line for each source of points, such as "Vos +2 (truco)". Flor and envido record
// their own points; those of the hand are what remains of the winner's gain since the starting
// scores, so these have to be taken before anything in the hand is paid.
std::string UIGameManager::EndOfHandSummary(const GameData& gs, Player playerNumber,
                                            int32_t startScore1, int32_t startScore2) {
  auto gained = [&](Player seat) {
    return seat == Player::PLAYER_1   ? gs.player1Score - startScore1
           : seat == Player::PLAYER_2 ? gs.player2Score - startScore2
                                      : 0;
  };
  auto name = [&](Player seat) -> std::string {
    if (seat == playerNumber) return "Vos";
    const std::string& named = seat == Player::PLAYER_1 ? gs.player1Name : gs.player2Name;
    return named.empty() ? std::string("Rival") : named;
  };
  struct Part {
    Player seat;
    int32_t points;
    std::string reason;
  };
  std::vector<Part> parts;
  if (gs.florWinner != Player::NO_ONE && gs.florWinnedPoints > 0) {
    parts.push_back({gs.florWinner, gs.florWinnedPoints, "flor"});
  }
  if (gs.envidoWinner != Player::NO_ONE && gs.envidoWinnedPoints > 0) {
    const bool refused = Constants::Truco::IsEnvidoRefused(gs.envidoState);
    parts.push_back(
        {gs.envidoWinner, gs.envidoWinnedPoints, refused ? "envido no querido" : "envido"});
  }
  if (gs.handWinner != Player::NO_ONE) {
    // If the winner goes from 10 to 14 and 2 of those points came from the envido, 2 remain for
    // the truco. Points won by the other seat are not subtracted, as they are not part of this
    // gain.
    int32_t rest = gained(gs.handWinner);
    for (const Part& part : parts) {
      if (part.seat == gs.handWinner) rest -= part.points;
    }
    // "mano" stays as the reason when the truco state is neither an accepted nor a refused call.
    const char* reason = "mano";
    switch (gs.trucoState) {
      case TrucoState::TRUCO_QUERIDO:
        reason = "truco";
        break;
      case TrucoState::TRUCO_RECHAZADO:
        reason = "truco no querido";
        break;
      case TrucoState::RETRUCO_QUERIDO:
        reason = "retruco";
        break;
      case TrucoState::RETRUCO_RECHAZADO:
        reason = "retruco no querido";
        break;
      case TrucoState::VALECUATRO_QUERIDO:
        reason = "vale cuatro";
        break;
      case TrucoState::VALECUATRO_RECHAZADO:
        reason = "vale cuatro no querido";
        break;
      default:
        break;
    }
    // The hand's points go in front of flor and envido. A remainder of zero or less gets no line.
    if (rest > 0) parts.insert(parts.begin(), {gs.handWinner, rest, reason});
  }
  std::string summary;
  for (const Part& part : parts) {
    if (!summary.empty()) summary += "\n";
    summary += name(part.seat) + " +" + std::to_string(part.points) + " (" + part.reason + ")";
  }
  return summary;
}

void UIGameManager::UpdateTimeBar(const GameData& gs, Player playerNumber,
                                  const std::vector<Picture*>& lightPlaying, float timer,
                                  float maxTimeToPlay) {
  // When the time is up or no seat acts, both bars go off and are reset, so the code below can
  // rely on there being an acting seat.
  if (timer >= maxTimeToPlay ||
      (gs.playerPlay == Player::NO_ONE && gs.playerMustAnswer == Player::NO_ONE)) {
    TurnOffTimeBar(lightPlaying);
    return;
  }
  // The bar shrinks with the share of time left: 7.5 seconds out of 30 gives 0.75. It is measured
  // against the limit in the match state, while the cut-off and the warning use the parameter.
  const float left = gs.maxTimeToPlay > 0 ? 1.0f - timer / gs.maxTimeToPlay : 0.0f;
  const bool local = LocalActs(gs, playerNumber);
  const size_t acting = local ? 0 : 1;
  // The local seat's last seconds: the bar turns red and blinks, so a slow player sees the
  // time-out coming.
  const bool warning = local && maxTimeToPlay - timer <= kTimeWarningSeconds;
  // Time is cut into periods of kTimeWarningBlinkSeconds, and the odd ones are dim. The phase
  // comes from the timer itself, so no blink state has to be kept between calls.
  const bool blinkOff = warning && static_cast<int>(timer / kTimeWarningBlinkSeconds) % 2 == 1;
  for (size_t index = 0; index < lightPlaying.size() && index < 2; ++index) {
    if (lightPlaying[index] == nullptr) continue;
    GameObject& bar = lightPlaying[index]->gameObject();
    if (index == acting) {
      bar.localScale = {left, 1, 1};
      // Outside the warning the colour is set back to the default, or the red would carry over
      // into this seat's next turn.
      lightPlaying[index]->color =
          warning ? kTimeWarningColor.WithAlpha(blinkOff ? 0.35f : 1.0f) : truco::runtime::Color{};
      bar.SetActive(true);
    } else {
      bar.SetActive(false);
    }
  }
}

void UIGameManager::TurnOffTimeBar(const std::vector<Picture*>& lightPlaying) {
  for (Picture* bar : lightPlaying) {
    if (bar == nullptr) continue;
    bar->gameObject().SetActive(false);
    // Width and colour are restored as well, so a bar that is switched on later does not show the
    // remains of an old turn.
    bar->gameObject().localScale = {1, 1, 1};
    bar->color = truco::runtime::Color{};
  }
}

void UIGameManager::UpdateDeckPosition(const GameData& gs, Player playerNumber, GameObject* deck) {
  if (deck == nullptr) return;
  const Vec2 screen = ScreenOf(*deck);
  const float width = static_cast<float>(static_cast<int>(screen.x));
  const float height = static_cast<float>(static_cast<int>(screen.y));
  // The deck lies by the mano, wholly on screen and clear of the cards: at the right edge just
  // above the local hand, or at the left edge just below the other seat's hand.
  if (gs.playerFirst == LocalSeat(playerNumber)) {
    deck->SetPosition({width - width / 10.0f, 0.36f * height, 1});
  } else {
    deck->SetPosition({width / 10.0f, 0.64f * height, 1});
  }
}

void UIGameManager::EnableEndMatchImage(const GameData& gs, Player playerNumber,
                                        const std::vector<Picture*>& endMatchImage) {
  const Player local = LocalSeat(playerNumber);
  auto show = [&](size_t index) {
    if (index < endMatchImage.size() && endMatchImage[index]) {
      endMatchImage[index]->gameObject().SetActive(true);
    }
  };
  // The local score is tested first, so the winning picture is entry 1 and the losing one entry 2.
  // Below the maximum score nothing is switched on, and nothing is switched off here either.
  if (gs.ScoreOf(local) >= gs.maxScore) {
    show(1);
  } else if (gs.player1Score >= gs.maxScore || gs.player2Score >= gs.maxScore) {
    show(2);
  }
}

void UIGameManager::EnableEndMatchButton(Animator* animEndMatchButton) {
  // Setting the flag along with the trigger makes repeated calls harmless: the button slides in
  // once.
  if (animEndMatchButton == nullptr || animEndMatchButton->GetBool("ButtonIsIn")) return;
  animEndMatchButton->SetTrigger("ButtonIn");
  animEndMatchButton->SetBool("ButtonIsIn", true);
}

// Entries 4 and 6 are the local name and score, 5 and 7 the other seat's. Entries 0 and 1 mark a
// local win, 2 and 3 the other seat's, and the loser's name and score are dimmed to 0.7.
void UIGameManager::ShowEndGameScore(const GameData& gs, Player playerNumber,
                                     const std::vector<Text*>& endMatchText) {
  const auto text = [&](size_t index) -> Text* {
    return index < endMatchText.size() ? endMatchText[index] : nullptr;
  };
  const auto show = [&](size_t index) {
    if (Text* t = text(index)) t->gameObject().SetActive(true);
  };
  const auto dim = [&](size_t index) {
    if (Text* t = text(index)) t->SetAlpha(0.7f);
  };
  const Player local = LocalSeat(playerNumber);
  const Player other = OtherSeat(local);
  if (gs.ScoreOf(local) >= gs.maxScore) {
    show(0);
    show(1);
    dim(5);
    dim(7);
  }
  if (gs.ScoreOf(other) >= gs.maxScore) {
    show(2);
    show(3);
    dim(4);
    dim(6);
  }
  const bool seat2 = local == Player::PLAYER_2;
  if (Text* t = text(4)) t->text = seat2 ? gs.player2Name : gs.player1Name;
  if (Text* t = text(5)) t->text = seat2 ? gs.player1Name : gs.player2Name;
  if (Text* t = text(6)) t->text = std::to_string(gs.ScoreOf(local));
  if (Text* t = text(7)) t->text = std::to_string(gs.ScoreOf(other));
  // The shared entries are shown whoever won. Entry 8 is included although its text is not written
  // here, so it appears with the text it already has.
  for (size_t index = 4; index <= 8; ++index) show(index);
}

void UIGameManager::EnableGreyScreen(Picture* picture) {
  if (picture != nullptr) picture->gameObject().SetActive(true);
}

void UIGameManager::ShowMessagePanel(Animator* animShowMessage) {
  // Each call flips the panel, so calling twice closes it again; EndGameButtons closes it through
  // the open flag instead, which does nothing if it is already shut.
  truco::table::Toggle(animShowMessage, "PanelIsIn", "PanelIn", "PanelOut");
}

void UIGameManager::ShowQuitButton(Animator* animQuitButton) {
  truco::table::Toggle(animQuitButton, "ButtonIsIn", "ButtonIn", "ButtonOut");
}

void UIGameManager::ShowFlorButton(Animator* animFlorButton) {
  // Flips just ButtonIsIn, the flag RetireFlorButton later reads to choose between the big and the
  // little exit. ButtonOnScreen and ButtonIsGone are not touched here.
  truco::table::Toggle(animFlorButton, "ButtonIsIn", "ButtonIn", "ButtonOut");
}
