/*
 * Puts words in the mouths of the two seats by comparing a game state with the one before it.
 * GameMessagesManager finds what changed and hands it to a message method, which writes through
 * Say or TopAcceptance; result dialogues follow as timed routines. Side 1 is the local seat and
 * side 2 the opponent, each with a current line and a text of earlier lines. The routines hold the
 * game state by reference and read it after their wait, so that object must outlive them, and they
 * speak from the values it has by then.
 */
#include "table/GameMessagesHandler.h"

#include "engine/HandFlow.h"
#include "engine/Random.h"
#include "runtime/Object.h"
#include "runtime/Runtime.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::TrucoState;

GameMessagesHandler* GameMessagesHandler::Instance = nullptr;

namespace {
using Player = Constants::Truco::Player;

// Any value other than PLAYER_2, NO_ONE included, counts as PLAYER_1, so the code after it deals
// with two seats only.
Player LocalCallerOf(Player playerNumber) {
  return playerNumber == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;
}

void Append(std::string& out, const char* text) {
  out += text;
}
void Append(std::string& out, const std::string& text) {
  out += text;
}
void Append(std::string& out, int32_t number) {
  out += std::to_string(number);
}

// Replaces a text's content. (Clearing and appending keeps g++ 12 from a false -Wrestrict
// report that plain assignment of a literal triggers at -O3.)
void SetText(truco::runtime::Text* text, std::string_view content) {
  // A missing text is skipped, so callers can pass Current() without checking it.
  if (text == nullptr) return;
  text->text.clear();
  text->text.append(content);
}

int OtherSide(int side) {
  return side == 1 ? 2 : 1;
}

// CurrentLine and EarlierLines return references; this gives them a lasting object to refer to
// when the text is missing.
const std::string kEmpty;

// A line made of text and numbers. (Appending piece by piece also keeps g++ 12 from a false
// -Wrestrict report on chained string additions.)
template <class... Parts>
std::string Line(const Parts&... parts) {
  // The fold appends the parts from left to right: " Tengo ", 27 and "..." give " Tengo 27...".
  std::string line;
  (Append(line, parts), ...);
  return line;
}
}  // namespace

// The order of the texts under the panel decides their role: 0 and 1 are side 1's current and
// earlier text, 2 and 3 are side 2's. A text that is not found stays null, and the methods that
// write lines then skip it.
void GameMessagesHandler::Awake() {
  Instance = this;
  std::vector<truco::runtime::Text*> texts;
  if (truco::runtime::GameObject* panel = runtime().FindWithTag("Panel_Messages")) {
    texts = panel->GetComponentsInChildren<truco::runtime::Text>(true);
  }
  for (size_t index = 0; index < messageBox.size(); ++index) {
    messageBox[index] = index < texts.size() ? texts[index] : nullptr;
    if (messageBox[index] != nullptr) messageBox[index]->text.clear();
  }
}

// Shows or hides each speech bubble from its text alone, so code that writes a line need not touch
// the picture. A line of only spaces and newlines counts as blank, which is why a silent side is
// given " ".
void GameMessagesHandler::Update() {
  for (int side : {1, 2}) {
    truco::runtime::Text* line = Current(side);
    if (line == nullptr || line->gameObject().parent() == nullptr) continue;
    auto* bubble = line->gameObject().parent()->GetComponent<truco::runtime::Picture>();
    if (bubble == nullptr) continue;
    const bool blank = line->text.find_first_not_of(" \n") == std::string::npos;
    bubble->SetAlpha(blank ? 0.0f : 1.0f);
  }
}

// Clears the pointer only if it is still this handler; one that woke later has already put itself
// there and must stay reachable.
void GameMessagesHandler::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

truco::runtime::Text* GameMessagesHandler::Current(int side) const {
  return messageBox[side == 1 ? 0 : 2];
}

truco::runtime::Text* GameMessagesHandler::Earlier(int side) const {
  return messageBox[side == 1 ? 1 : 3];
}

const std::string& GameMessagesHandler::CurrentLine(int side) const {
  const truco::runtime::Text* text = Current(side);
  return text ? text->text : kEmpty;
}

const std::string& GameMessagesHandler::EarlierLines(int side) const {
  const truco::runtime::Text* text = Earlier(side);
  return text ? text->text : kEmpty;
}

// Copies the current line to the end of the earlier text but leaves it in place. The caller has to
// replace it next, or the following Push would add the same line again.
void GameMessagesHandler::Push(int side, const char* separator) {
  truco::runtime::Text* current = Current(side);
  truco::runtime::Text* earlier = Earlier(side);
  if (current == nullptr || earlier == nullptr) return;
  earlier->text += separator;
  earlier->text += current->text;
}

// The side's old line must be pushed before it is overwritten, or it would be lost. The other side
// is then moved on and blanked, so only the speaker's bubble shows. The given separator applies to
// the speaker's earlier text alone.
void GameMessagesHandler::Say(int side, const std::string& line, const char* separator) {
  Push(side, separator);
  SetText(Current(side), line);
  const int other = OtherSide(side);
  Push(other);
  SetText(Current(other), " ");
}

void GameMessagesHandler::Speak(int side, const std::string& line) {
  Push(1);
  Push(2);
  SetText(Current(side), line);
  SetText(Current(OtherSide(side)), " ");
}

// Unlike Say, this keeps the side's line on screen and adds the acceptance to it. The other side's
// earlier text is replaced, not extended: if its current line was " ¡Falta Envido!", its earlier
// text becomes "\n ¡Falta Envido!" and everything older is gone. That copy has to be made before
// the current line is blanked.
void GameMessagesHandler::TopAcceptance(int side) {
  Push(side);
  if (truco::runtime::Text* current = Current(side)) current->text += " Quiero";
  const int other = OtherSide(side);
  truco::runtime::Text* otherCurrent = Current(other);
  if (truco::runtime::Text* earlier = Earlier(other); earlier && otherCurrent) {
    SetText(earlier, Line("\n", otherCurrent->text));
  }
  SetText(otherCurrent, " ");
}

// Maps a side back to a seat through playerNumber, so the answer is right only once
// GameMessagesManager has stored the local seat. With PLAYER_2 local, side 1 reads player2Flor.
bool GameMessagesHandler::SideHoldsFlor(const GameData& gs, int side) const {
  const Player local = LocalCallerOf(playerNumber);
  const Player seat = side == 1 ? local : Constants::Truco::Opponent(local);
  return seat == Player::PLAYER_1 ? gs.player1Flor : gs.player2Flor;
}

// --- What changed -----------------------------------------------------------------------------

void GameMessagesHandler::GameMessagesManager(const GameData& gs, const GameData& prev,
                                              Player localSeat) {
  // Stored first because FlorMessage, called below, reaches it through SideHoldsFlor.
  playerNumber = localSeat;
  const Player caller = LocalCallerOf(localSeat);
  // Flor is checked before envido, and envido before truco, and each branch returns. If several
  // states change between two calls, only the first in this order is told.
  if (gs.florState != prev.florState) {
    FlorMessage(gs, gs.whoCalledLastFlor == caller ? 1 : 2);
    if (gs.florWinner == prev.florWinner) return;
    float t = 3.0f;
    // Two nonzero scores make a dialogue: an opening at 1.5 s, the answer at 3.5 s, and the
    // reminder of a waiting truco at 5.22 s, after both. Otherwise there is a single remark and
    // the reminder comes at 3 s.
    if (gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0) {
      StartRoutine(FlorResultMessage1(gs, localSeat, 1.5f));
      StartRoutine(FlorResultMessage2(gs, localSeat, 3.5f));
      t = 5.22f;
    } else {
      StartRoutine(FlorResultMessage1(gs, localSeat, 1.5f));
    }
    if (gs.trucoState == TrucoState::TRUCO_CANTADO) StartRoutine(ReturnToTruco(gs, caller, t));
    return;
  }
  if (gs.envidoState != prev.envidoState) {
    EnvidoMessage(gs, gs.whoCalledLastEnvido == caller ? 1 : 2);
    if (gs.envidoWinner == prev.envidoWinner) return;
    // Without an accepted envido there are no points to tell, so the reminder only waits for the
    // answer to be read.
    float t = 2.25f;
    // An accepted envido is told by its state: a seat's envido may be worth 0.
    if (truco::EnvidoWasAccepted(gs)) {
      StartRoutine(EnvidoResultMessage1(gs, localSeat, 1.5f));
      StartRoutine(EnvidoResultMessage2(gs, localSeat, 3.5f));
      t = 5.22f;
    }
    if (gs.trucoState == TrucoState::TRUCO_CANTADO) StartRoutine(ReturnToTruco(gs, caller, t));
    return;
  }
  if (gs.trucoState != prev.trucoState) {
    const bool called = gs.trucoState == TrucoState::TRUCO_CANTADO ||
                        gs.trucoState == TrucoState::RETRUCO_CANTADO ||
                        gs.trucoState == TrucoState::VALECUATRO_CANTADO;
    const int callerSide = gs.whoCalledLastTruco == caller ? 1 : 2;
    // A call is spoken by the seat that made it, an answer by the other one. If the local seat
    // called and the state becomes TRUCO_QUERIDO, callerSide is 1 and side 2 says " Quiero".
    const int side = called ? callerSide : OtherSide(callerSide);
    // True when a call is raised while still unanswered. TRUCO_CANTADO to RETRUCO_CANTADO gives "
    // ¡Quiero Retruco!", accepting and raising at once; from TRUCO_QUERIDO the line is " ¿Cómo?
    // ¿Retruco?".
    const bool recall = (gs.trucoState == TrucoState::RETRUCO_CANTADO &&
                         prev.trucoState == TrucoState::TRUCO_CANTADO) ||
                        (gs.trucoState == TrucoState::VALECUATRO_CANTADO &&
                         prev.trucoState == TrucoState::RETRUCO_CANTADO);
    TrucoMessage(gs, side, recall);
    return;
  }
  // A played card needs no words. Returning here also keeps a hand won by that card from being
  // taken for a seat going to the mazo below.
  if (gs.player1PlayedCards.size() > prev.player1PlayedCards.size() ||
      gs.player2PlayedCards.size() > prev.player2PlayedCards.size()) {
    return;
  }
  if (gs.handWinner != prev.handWinner) {
    const size_t s1 = gs.player1PlayedCards.size();
    const size_t s2 = gs.player2PlayedCards.size();
    const bool settledLadder = gs.trucoState == TrucoState::NADA ||
                               gs.trucoState == TrucoState::TRUCO_QUERIDO ||
                               gs.trucoState == TrucoState::RETRUCO_QUERIDO ||
                               gs.trucoState == TrucoState::VALECUATRO_QUERIDO;
    // A winner with no new card and no change of call means a seat gave up. Uneven counts show it,
    // such as 1 and 0; with no cards on the table, the truco must also be uncalled or accepted, so
    // a waiting or refused call is not announced as a mazo.
    if (s1 != s2 || (s1 == 0 && s2 == 0 && settledLadder)) {
      // The line belongs to the seat that left, so a win for the local seat makes side 2 speak.
      MazoMessage(gs.handWinner == LocalCallerOf(localSeat) ? 2 : 1);
    }
  }
}

void GameMessagesHandler::TrucoMessage(const GameData& gs, int side, bool recall) {
  switch (gs.trucoState) {
    case TrucoState::TRUCO_CANTADO:
      Say(side, " ¡Truco!", "\n ");
      break;
    case TrucoState::RETRUCO_CANTADO:
      Say(side, recall ? " ¡Quiero Retruco!" : " ¿Cómo? ¿Retruco?");
      break;
    case TrucoState::VALECUATRO_CANTADO:
      Say(side, recall ? " ¡Quiero Vale cuatro!" : " ¿Vale cuatro?");
      break;
    case TrucoState::TRUCO_QUERIDO:
    case TrucoState::RETRUCO_QUERIDO:
    case TrucoState::VALECUATRO_QUERIDO:
      Say(side, " Quiero");
      break;
    case TrucoState::TRUCO_RECHAZADO:
    case TrucoState::RETRUCO_RECHAZADO:
    case TrucoState::VALECUATRO_RECHAZADO:
      Say(side, " No quiero");
      break;
    default:
      break;
  }
}

namespace {

// The line that sings a waiting envido call; empty for any other state.
std::string EnvidoCallLine(EnvidoState state) {
  // The empty result doubles as a test: EnvidoMessage goes on to look for an answer, and
  // ShowPendingEnvido stops.
  switch (state) {
    case EnvidoState::ENVIDO_CANTADO:
      return " ¿Envido?";
    case EnvidoState::ENVIDO_ENVIDO_CANTADO:
      return " ¡Envido!";
    case EnvidoState::REAL_ENVIDO_CANTADO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO:
      return " ¡Real Envido!";
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO:
      return " ¿Real Envido?";
    case EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO:
      return "\n ¡Falta Envido!";
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return " ¿Falta Envido?";
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
    case EnvidoState::FALTA_ENVIDO_CANTADO:
      return " ¡Falta Envido!";
    default:
      return {};
  }
}

}  // namespace

void GameMessagesHandler::EnvidoMessage(const GameData& gs, int side) {
  const EnvidoState state = gs.envidoState;
  if (state == EnvidoState::NADA) return;
  if (const std::string call = EnvidoCallLine(state); !call.empty()) {
    Say(side, call);
    return;
  }
  // Tested before the general accepted case so that this state gets TopAcceptance, which leaves
  // the side's line standing, instead of Say.
  if (state == EnvidoState::FALTA_ENVIDO_QUERIDO) {
    TopAcceptance(side);
  } else if (Constants::Truco::IsEnvidoAccepted(state)) {
    Say(side, " Quiero");
  } else if (Constants::Truco::IsEnvidoRefused(state)) {
    Say(side, " No quiero");
  }
}

// Needs an undecided envido called by the other seat and waiting for the local one. The call is
// written straight into side 2's line, without Push and only if that line is blank, so repeated
// calls neither duplicate it nor cover something already said.
void GameMessagesHandler::ShowPendingEnvido(const GameData& gs, Player localSeat) {
  if (gs.playerMustAnswer != localSeat || gs.envidoWinner != Player::NO_ONE ||
      gs.whoCalledLastEnvido == localSeat || gs.whoCalledLastEnvido == Player::NO_ONE) {
    return;
  }
  const std::string call = EnvidoCallLine(gs.envidoState);
  truco::runtime::Text* current = Current(2);
  if (call.empty() || current == nullptr) return;
  if (current->text.find_first_not_of(" \n") == std::string::npos) SetText(current, call);
}

void GameMessagesHandler::FlorMessage(const GameData& gs, int side) {
  switch (gs.florState) {
    case FlorState::FLOR_CANTADO:
      Say(side, " ¡Flor!");
      break;
    case FlorState::FLOR_QUERIDO: {
      const int other = OtherSide(side);
      const bool anyPlayed = !gs.player1PlayedCards.empty() || !gs.player2PlayedCards.empty();
      // The other side announces its flor only if it holds one and either this side has none or a
      // card is already on the table. With a flor on both sides and no card played, nothing is
      // said.
      if (SideHoldsFlor(gs, other) && (!SideHoldsFlor(gs, side) || anyPlayed)) {
        Say(other, " ¡Flor!");
      }
      break;
    }
    case FlorState::FLOR_FLOR_CANTADO:
      Say(side, " ¡Flor a esa flor!");
      break;
    case FlorState::FLOR_CONTRAFLOR_CANTADO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO:
      Say(side, " ¡Contra flor al resto!");
      break;
    case FlorState::FLOR_FLOR_QUERIDO:
    case FlorState::FLOR_CONTRAFLOR_QUERIDO:
      Say(side, " Quiero");
      break;
    case FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO:
      TopAcceptance(side);
      break;
    case FlorState::FLOR_FLOR_RECHAZADO:
    case FlorState::FLOR_CONTRAFLOR_RECHAZADO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO:
      Say(side, " No quiero");
      break;
    default:
      break;
  }
}

void GameMessagesHandler::MazoMessage(int side) {
  if (side == 1) {
    Say(1, " ¡Al mazo!");
  } else {
    Say(2, " Me voy al mazo...");
  }
}

// --- Result dialogues -------------------------------------------------------------------------

void GameMessagesHandler::PointsOpening(const GameData& gs, Player localSeat, int32_t localPoints,
                                        int32_t otherPoints) {
  // Only picks the wording; a value of 1 takes the first phrase, anything else the second. The
  // seat that plays first opens and names its own points.
  const int r = truco::SharedRandom().Range(0, 2);
  if (gs.playerFirst == localSeat) {
    Speak(1, r == 1 ? Line(" Tengo ", localPoints, "...") : Line(" ¿Te gustan ", localPoints, "?"));
  } else {
    Speak(2, r == 1 ? Line(" ¿Puntos? ¡", otherPoints, "!") : Line(" Las mías son ", otherPoints));
  }
}

// Here m is the local score and t the opponent's, and the seat that did not open replies. Ties go
// to the opener: at 27 to 27 side 2 concedes if the local seat opened, and side 1 concedes if it
// did not. At 25 to 30 with the local seat opening, side 2 says " ¡30 son mejores!".
void GameMessagesHandler::PointsAnswer(Player localSeat, bool localIsMano, int32_t m, int32_t t) {
  if (localIsMano) {
    if (m > t) {
      Speak(2, localSeat == Player::PLAYER_1 ? " ¡Son buenas!" : " Son buenas...");
    } else if (m == t) {
      Speak(2, " ¡Son buenas!");
    } else {
      Speak(2, Line(" ¡", t, " son mejores!"));
    }
  } else if (m > t) {
    Speak(1, Line(" ¡", m, " son mejores!"));
  } else {
    Speak(1, " Son buenas...");
  }
}

namespace {
int32_t LocalEnvido(const GameData& gs, Player local) {
  return local == Player::PLAYER_2 ? gs.player2EnvidoPoints : gs.player1EnvidoPoints;
}
int32_t OtherEnvido(const GameData& gs, Player local) {
  return local == Player::PLAYER_2 ? gs.player1EnvidoPoints : gs.player2EnvidoPoints;
}
int32_t LocalFlor(const GameData& gs, Player local) {
  return local == Player::PLAYER_2 ? gs.player2FlorPoints : gs.player1FlorPoints;
}
int32_t OtherFlor(const GameData& gs, Player local) {
  return local == Player::PLAYER_2 ? gs.player1FlorPoints : gs.player2FlorPoints;
}
}  // namespace

truco::Routine GameMessagesHandler::EnvidoResultMessage1(const GameData& gs, Player localSeat,
                                                         float timer) {
  co_await truco::WaitSeconds{timer};
  const Player local = LocalCallerOf(localSeat);
  PointsOpening(gs, local, LocalEnvido(gs, local), OtherEnvido(gs, local));
}

truco::Routine GameMessagesHandler::EnvidoResultMessage2(const GameData& gs, Player localSeat,
                                                         float timer) {
  // The caller must pass a longer wait than for the opening, because this line replies to it.
  co_await truco::WaitSeconds{timer};
  const Player local = LocalCallerOf(localSeat);
  PointsAnswer(local, gs.playerFirst == local, LocalEnvido(gs, local), OtherEnvido(gs, local));
}

truco::Routine GameMessagesHandler::FlorResultMessage1(const GameData& gs, Player localSeat,
                                                       float timer) {
  // After a refusal no scores are compared, so the routine ends before waiting.
  if (gs.florState == FlorState::FLOR_FLOR_RECHAZADO ||
      gs.florState == FlorState::FLOR_CONTRAFLOR_RECHAZADO ||
      gs.florState == FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO) {
    co_return;
  }
  co_await truco::WaitSeconds{timer};
  Push(1);
  Push(2);
  const Player local = LocalCallerOf(localSeat);
  Player counts = Player::NO_ONE;
  const bool querido = gs.florState == FlorState::FLOR_QUERIDO;
  // A seat's flor counts outright when it is the only one, or when it won in FLOR_QUERIDO. Scores
  // are compared only after this fails, that is, with two flores and no such winner.
  if ((gs.player1Flor && !gs.player2Flor) || (gs.florWinner == Player::PLAYER_1 && querido)) {
    counts = Player::PLAYER_1;
  } else if ((gs.player2Flor && !gs.player1Flor) ||
             (gs.florWinner == Player::PLAYER_2 && querido)) {
    counts = Player::PLAYER_2;
  } else if (gs.player1Flor && gs.player2Flor) {
    if (gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0) {
      PointsOpening(gs, local, LocalFlor(gs, local), OtherFlor(gs, local));
      co_return;
    }
    // With two flores but a score missing, the cards on the table decide: if PLAYER_1 has played,
    // PLAYER_2's flor counts, and only otherwise is PLAYER_2's table looked at.
    if (!gs.player1PlayedCards.empty()) {
      counts = Player::PLAYER_2;
    } else if (!gs.player2PlayedCards.empty()) {
      counts = Player::PLAYER_1;
    }
  }
  if (counts == Player::NO_ONE) co_return;
  truco::runtime::Text* localLine = Current(1);
  truco::runtime::Text* otherLine = Current(2);
  // The remark comes from the seat whose flor does not count, so the local seat's success is heard
  // from side 2.
  if (counts == local) {
    SetText(localLine, " ");
    SetText(otherLine, " Qué suerte la tuya...");
  } else {
    SetText(localLine, " ¡Así no se puede!");
    SetText(otherLine, " ");
  }
}

truco::Routine GameMessagesHandler::FlorResultMessage2(const GameData& gs, Player localSeat,
                                                       float timer) {
  // FLOR_QUERIDO is left out as well: with a winning seat, the first part makes one remark instead
  // of an opening, so there is nothing to answer.
  if (gs.florState == FlorState::FLOR_QUERIDO || gs.florState == FlorState::FLOR_FLOR_RECHAZADO ||
      gs.florState == FlorState::FLOR_CONTRAFLOR_RECHAZADO ||
      gs.florState == FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO) {
    co_return;
  }
  co_await truco::WaitSeconds{timer};
  const Player local = LocalCallerOf(localSeat);
  PointsAnswer(local, gs.playerFirst == local, LocalFlor(gs, local), OtherFlor(gs, local));
}

truco::Routine GameMessagesHandler::ReturnToTruco(const GameData& gs, Player actionCaller,
                                                  float timer) {
  co_await truco::WaitSeconds{timer};
  // Checked again after the wait, since the truco may have been answered or raised meanwhile and
  // the reminder would be out of place.
  if (gs.trucoState != TrucoState::TRUCO_CANTADO) co_return;
  if (gs.whoCalledLastTruco == actionCaller) {
    Say(1, " ¿Y? ¿El Truco?");
  } else {
    Say(2, " ¿Miedo al Truco?");
  }
}

// Here actionCaller stands for the local seat: its own wins are spoken by side 1, the opponent's
// by side 2. Flor comes before envido, and a frame passes between them, because the next Say moves
// the first line into the earlier text.
truco::Routine GameMessagesHandler::MyCardsOnTable(const GameData& gs, Player actionCaller,
                                                   float timer) {
  co_await truco::WaitSeconds{timer};
  if (gs.florIsActive && gs.florWinner != Player::NO_ONE) {
    if (gs.florWinner == actionCaller) {
      Say(1, " Flor en mesa");
    } else {
      Say(2, " Mi flor en mesa");
    }
    co_await truco::NextFrame{};
  }
  // An accepted envido is told by its state: a seat's envido may be worth 0.
  const bool shown = truco::EnvidoWasAccepted(gs);
  // With PLAYER_2 local and PLAYER_1 winning the envido with 30, side 2 says " Los 30 en mesa";
  // with PLAYER_1 local, side 1 says " Mis 30 en mesa". A refused envido has a winner but shows no
  // points, hence the second condition.
  if (gs.envidoWinner == Player::PLAYER_1 && shown) {
    const std::string n = std::to_string(gs.player1EnvidoPoints);
    if (actionCaller == Player::PLAYER_1) {
      Say(1, Line(" Mis ", n, " en mesa"));
    } else {
      Say(2, Line(" Los ", n, " en mesa"));
    }
    co_await truco::NextFrame{};
  }
  if (gs.envidoWinner == Player::PLAYER_2 && shown) {
    const std::string n = std::to_string(gs.player2EnvidoPoints);
    if (actionCaller == Player::PLAYER_2) {
      Say(1, Line(" Mis ", n, " en mesa"));
    } else {
      Say(2, Line(" Los ", n, " en mesa"));
    }
    co_await truco::NextFrame{};
  }
}
