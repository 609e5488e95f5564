/*
 * Answers questions about a tournament state code from one constant table: most methods look up
 * the row with Find and read one column of it. StatusTextForGroup works on a group number instead,
 * and PaymentPending compares the code directly. Codes advance from game start to game outcome to
 * trivia outcome, for example 100 to 101, then 105 after a win, then 103 or 104 after the answer.
 * For an unknown code Find returns null, and each lookup method turns that into its own fallback.
 * Nothing is kept between calls, so the caller must store the code it gets back.
 */
#include "tournaments/UserMetaTournamentDecoder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/Log.h"

namespace truco::tournaments {
namespace {

// Negative, so it cannot collide with a table code, the lowest of which is 0. The lookups test for
// it and return kNotReadyForGame or kNoTriviaOutcome in its place, so callers do not have to know
// this marker.
constexpr int32_t kNone = -1;  // no next code in this column
// Separate from kNone because the game columns still have an answer when nothing changes:
// TellMeMyNextStateAfterGame replaces this marker with the code it was given.
constexpr int32_t kSame = -2;  // the game leaves the code unchanged

// One table row, filled by position. The last five columns share a type, so swapping two of them,
// say afterLost and afterLeft, still compiles and silently sends players to the wrong code; keep
// the field order and the rows in step.
struct StateRow {
  // The search key. Rows must stay sorted by it, since Find does a binary search.
  int32_t code;
  // A view of a string literal, which lives as long as the program; this also lets the whole table
  // be constexpr.
  std::string_view label;
  // Does not follow from the hundreds of the code: 111 is already in group 2, and 104 is in group
  // 6 with the other eliminated codes. Read it from the row rather than computing it.
  int group;
  // Empty for codes with nothing to announce, such as 101 while the game is being played.
  std::string_view message;
  // Not the same as having trivia columns. The codes for a player who left the game (102, 202,
  // 302, 403, 404 and 502) are false here and yet have a right and a wrong outcome below.
  bool owesTrivia;
  // Set for 100, 200, 300, 400, 427 and 500. The final has two entries: 400 leads to 401 and 427
  // leads to 402, and those two have different outcomes.
  int32_t gameStarts;
  // Either all three are real codes or all three are kSame. The real ones belong to the codes of a
  // game in progress: 101, 201, 301, 401, 402 and 501.
  int32_t afterWon, afterLost, afterLeft;
  // Set as a pair or both kNone. TellMeMyNextStateAfterAnswerTrivia tests only triviaRight, so a
  // row with just one of them filled would break it.
  int32_t triviaRight, triviaWrong;
};

// Every code the backend uses, in ascending order. Columns: code, list label, status group,
// announcement, owes the trivia, code when a game starts, code after the game (won / lost /
// left), code after the trivia (right / wrong).
constexpr std::array kStates = std::to_array<StateRow>({
    {0, "Ins. pend.", 7, "¡Inscripción exitosa! ¡Mucha suerte!", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {1, "Pago pend.", 8, "", false, kNone, kSame, kSame, kSame, kNone, kNone},
    {2, "Registrado", 0, "", false, kNone, kSame, kSame, kSame, kNone, kNone},
    {100, "1ra ronda", 1, "¡Comenzó la primer ronda! ¡Mucha suerte!", false, 101, kSame, kSame,
     kSame, kNone, kNone},
    {101, "1ra ronda", 1, "", false, kNone, 105, 108, 102, kNone, kNone},
    {102, "Torneo P.", 1, "Abandonaste tu partida en la primer ronda", false, kNone, kSame, kSame,
     kSame, 106, 107},
    {103, "1ra ronda", 1, "¡Felicitaciones! Vas al Torneo Ganadores", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {104, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {105, "1ra ronda", 1, "No te olvides de responder la Trivia", true, kNone, kSame, kSame, kSame,
     103, 104},
    {106, "1ra ronda", 1, "Que no decaiga. ¡Todavía estás en pie!", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {107, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {108, "1ra ronda", 1, "No te olvides de responder la Trivia", true, kNone, kSame, kSame, kSame,
     106, 107},
    {109, "1ra ronda", 1, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {110, "1ra ronda", 1, "Parece que nadie se anima a jugarte...", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {111, "Torneo G.", 2, "¡Dale, que así no te para nadie!", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {112, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {113, "1ra ronda", 1, "Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!",
     true, kNone, kSame, kSame, kSame, 111, 112},
    {200, "Torneo G.", 2, "¡Comenzó la ronda! ¡Mucha suerte!", false, 201, kSame, kSame, kSame,
     kNone, kNone},
    {201, "Torneo G.", 2, "", false, kNone, 205, 208, 202, kNone, kNone},
    {202, "Eliminado", 6, "Abandonaste tu partida... ¿Arrugaste?", false, kNone, kSame, kSame,
     kSame, 206, 207},
    {203, "Torneo G.", 2, "¡Felicitaciones! ¡Seguí así!", false, kNone, kSame, kSame, kSame, kNone,
     kNone},
    {204, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {205, "Torneo G.", 2, "¡Venís muy bien! No te olvides de responder la Trivia", true, kNone,
     kSame, kSame, kSame, 203, 204},
    {206, "Eliminado", 6, "Gracias por participar. ¡Seguro tendrás mejor suerte la próxima!", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {207, "Eliminado", 6, "Gracias por participar. ¡Tendrás mejor suerte la próxima!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {208, "Eliminado", 6, "¡Ups, estás fuera! No te olvides de responder la Trivia", true, kNone,
     kSame, kSame, kSame, 206, 207},
    {209, "Eliminado", 6, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {210, "Torneo G.", 2, "Parece que nadie se anima a jugarte...", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {211, "Torneo G.", 2, "¡Excelente! ¡Seguí así que no te para nadie!", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {212, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {213, "Torneo G.", 2, "Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!",
     true, kNone, kSame, kSame, kSame, 211, 212},
    {300, "Torneo P.", 3, "¡Comenzó la ronda! ¡Mucha suerte!", false, 301, kSame, kSame, kSame,
     kNone, kNone},
    {301, "Torneo P.", 3, "", false, kNone, 305, 308, 302, kNone, kNone},
    {302, "Eliminado", 6, "Abandonaste tu partida... ¿Arrugaste?", false, kNone, kSame, kSame,
     kSame, 306, 307},
    {303, "Torneo P.", 3, "¡Felicitaciones! ¡Seguí así!", false, kNone, kSame, kSame, kSame, kNone,
     kNone},
    {304, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {305, "Torneo P.", 3, "¡Venís muy bien! No te olvides de responder la Trivia", true, kNone,
     kSame, kSame, kSame, 303, 304},
    {306, "Eliminado", 6, "Gracias por participar. ¡Seguro tendrás mejor suerte la próxima!", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {307, "Eliminado", 6, "Gracias por participar. ¡Tendrás mejor suerte la próxima!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {308, "Eliminado", 6, "¡Ups, estás fuera! No te olvides de responder la Trivia", true, kNone,
     kSame, kSame, kSame, 306, 307},
    {309, "Eliminado", 6, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {310, "Torneo P.", 3, "Parece que nadie se anima a jugarte...", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {311, "Torneo P.", 3, "¡Excelente! ¡Seguí así que no te para nadie!", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {312, "Eliminado", 6, "¡Lástima! Respondiste mal la Trivia. Estás fuera", false, kNone, kSame,
     kSame, kSame, kNone, kNone},
    {313, "Torneo P.", 3, "Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!",
     true, kNone, kSame, kSame, kSame, 311, 312},
    {400, "Finalista", 4, "¡La final te espera! ¡Mucha suerte!", false, 401, kSame, kSame, kSame,
     kNone, kNone},
    {401, "Finalista", 4, "", false, kNone, 407, 410, 403, kNone, kNone},
    {402, "Finalista", 4, "", false, kNone, 413, 416, 404, kNone, kNone},
    {403, "Eliminado", 6, "¡Abandonaste tu partida en la final! ¿Arrugaste?", false, kNone, kSame,
     kSame, kSame, 408, 409},
    {404, "Eliminado", 6, "¡Abandonaste tu partida en la final! ¿Arrugaste?", false, kNone, kSame,
     kSame, kSame, 411, 412},
    {405, "¡Ganaste!", 10, "¡Felicitaciones! ¡Te subiste a lo más alto del podio!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {406, "Eliminado", 6, "¡No se puede creer! Respondiste mal la trivia. Estás fuera...", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {407, "Finalista", 4, "¡Excelente! Sólo te falta responder bien la Trivia", true, kNone, kSame,
     kSame, kSame, 405, 406},
    {408, "Finalista", 4, "Esta vez no pudo ser. ¡Seguro tendrás mejor suerte la próxima!", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {409, "Eliminado", 6, "Esta vez no pudo ser. ¡Tendrás mejor suerte la próxima!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {410, "Finalista", 4, "Esta vez no pudo ser. No te olvides de responder la Trivia", true, kNone,
     kSame, kSame, kSame, 408, 409},
    {411, "Finalista", 4, "¡Excelente! Sólo te falta ganar una más", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {412, "Eliminado", 6, "Esta vez no pudo ser. ¡Seguro tendrás mejor suerte la próxima!", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {413, "Finalista", 4, "¡Excelente, estás muy cerca! No te olvides de responder la Trivia", true,
     kNone, kSame, kSame, kSame, 411, 412},
    {414, "Eliminado", 6, "¡Llegaste muy lejos! Tendrás mejor suerte la próxima", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {415, "Eliminado", 6, "¡Llegaste muy lejos! Tendrás mejor suerte la próxima", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {416, "Eliminado", 6, "¡A no desanimarse! ¡La próxima se te va a dar! ¿Una Trivia?", true,
     kNone, kSame, kSame, kSame, 414, 415},
    {417, "Finalista", 4, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {418, "Finalista", 4, "Parece que tu rival no se anima a jugar la final...", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {419, "Eliminado", 6, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {420, "Finalista", 4, "Parece que tu rival no se anima a jugar la final...", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {421, "¡Ganaste!", 10, "¡Felicitaciones! ¡Te subiste a lo más alto del podio!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {422, "Eliminado", 6, "¡No se puede creer! Respondiste mal la trivia. Estás fuera...", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {423, "Finalista", 4, "¡Tu rival no se presentó! ¡Sólo te falta responder bien la Trivia!",
     true, kNone, kSame, kSame, kSame, 421, 422},
    {424, "Finalista", 4, "¡Excelente! Sólo te falta ganar una más", false, kNone, kSame, kSame,
     kSame, kNone, kNone},
    {425, "Eliminado", 6, "¡No se puede creer! Respondiste mal la trivia. Estás fuera...", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {426, "Finalista", 4,
     "Tu rival no se presentó. ¡Estás muy cerca! Ahora debes responder la Trivia", true, kNone,
     kSame, kSame, kSame, 424, 425},
    {427, "Finalista", 4, "¡La final te espera! ¡Mucha suerte!", false, 402, kSame, kSame, kSame,
     kNone, kNone},
    {500, "Finalista", 5, "Ahora se define todo. ¡Mucha suerte!", false, 501, kSame, kSame, kSame,
     kNone, kNone},
    {501, "Finalista", 5, "", false, kNone, 505, 508, 502, kNone, kNone},
    {502, "Eliminado", 6, "¡Abandonaste tu partida en la final! ¿Arrugaste?", false, kNone, kSame,
     kSame, kSame, 506, 507},
    {503, "¡Ganaste!", 10, "¡Felicitaciones! ¡Te subiste a lo más alto del podio!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {504, "Eliminado", 6, "¡No se puede creer! Respondiste mal la trivia. ¡Estás fuera!", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {505, "Finalista", 5, "¡Excelente! Sólo te falta responder bien la Trivia", true, kNone, kSame,
     kSame, kSame, 503, 504},
    {506, "Eliminado", 6, "¡Llegaste muy lejos! Tendrás mejor suerte la próxima", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {507, "Eliminado", 6, "¡Llegaste muy lejos! Tendrás mejor suerte la próxima", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {508, "Eliminado", 6, "¡A no desanimarse! ¡La próxima se te va a dar! ¿Una Trivia?", true,
     kNone, kSame, kSame, kSame, 506, 507},
    {509, "Eliminado", 6, "¿Arrugaste? No buscaste rival...", false, kNone, kSame, kSame, kSame,
     kNone, kNone},
    {510, "Finalista", 5, "Parece que tu rival no se anima a jugar la segunda final...", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {511, "¡Ganaste!", 10, "¡Felicitaciones! ¡Te subiste a lo más alto del podio!", false, kNone,
     kSame, kSame, kSame, kNone, kNone},
    {512, "Eliminado", 6, "¡No se puede creer! Respondiste mal la trivia. Estás fuera...", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {513, "Finalista", 5, "Tu rival no se presentó. Sólo te falta responder bien la Trivia", true,
     kNone, kSame, kSame, kSame, 511, 512},
    {900, "Eliminado", 6, "Hemos tenido que excluirte del torneo debido a tu comportamiento", false,
     kNone, kSame, kSame, kSame, kNone, kNone},
    {901, "Especial", 9, "", false, kNone, kSame, kSame, kSame, kNone, kNone},
});

// Stops the build when a row is added out of order, because Find would then miss codes at run
// time. Equal neighbours pass this check, so a duplicated code has to be avoided by hand; Find
// would return the first of the two.
static_assert(std::is_sorted(kStates.begin(), kStates.end(),
                             [](const StateRow& a, const StateRow& b) { return a.code < b.code; }));

// The row of a code, or null when the table has none. The pointer refers to constant static data,
// so it stays valid and must not be freed.
const StateRow* Find(int32_t state) {
  // Gives the first row whose code is not below the state, which is not necessarily a match: 103
  // lands on its own row, while 114 lands on 200.
  auto it = std::lower_bound(kStates.begin(), kStates.end(), state,
                             [](const StateRow& row, int32_t code) { return row.code < code; });
  // Rejects both kinds of miss: a state above 901 reaches the end, and one in a gap or below 0
  // lands on a row with another code. The end test has to come first, since the end iterator
  // cannot be read.
  if (it == kStates.end() || it->code != state) return nullptr;
  return &*it;
}

}  // namespace

// The label is copied into a new string, so the caller owns the result.
std::string UserMetaTournamentDecoder::DecodeForTournamentMenu(int32_t state) {
  const StateRow* row = Find(state);
  return row ? std::string(row->label) : std::string("-");
}

// An unknown code and code 901 both give 9, so the result alone does not tell them apart.
int UserMetaTournamentDecoder::DecodeTournamentStateToInt(int32_t state) {
  const StateRow* row = Find(state);
  return row ? row->group : kNoGroup;
}

// Takes the group from DecodeTournamentStateToInt, not a state code. For example, state 305 is in
// group 3 and gives "En torneo 2da oportunidad".
std::string UserMetaTournamentDecoder::StatusTextForGroup(int group) {
  switch (group) {
    case 0:
      return "Registrado";
    case 1:
      return "En primera ronda";
    case 2:
      return "En torneo";
    case 3:
      return "En torneo 2da oportunidad";
    case 4:
      return "En la final";
    case 5:
      return "En la finalísima";
    case 6:
      return "Fuera de juego";
    case 7:
      return "Inscripción pendiente";
    case 8:
      return "Pago pendiente";
    case 10:
      return "Ganador";
    // Group 9 ends here together with numbers that are no group, so a caller has to cope with an
    // empty text.
    default:
      return "";
  }
}

// Empty both for an unknown code and for a known one without an announcement, so an empty result
// does not mean that the code is invalid.
std::string UserMetaTournamentDecoder::DecoderForMessages(int32_t state) {
  const StateRow* row = Find(state);
  return row ? std::string(row->message) : std::string();
}

// Reads only the owesTrivia column. A false result does not rule out a trivia outcome: 102 gives
// false here, but TellMeMyNextStateAfterAnswerTrivia still takes it to 106 or 107.
bool UserMetaTournamentDecoder::DecoderForAnswerTrivia(int32_t state) {
  const StateRow* row = Find(state);
  return row && row->owesTrivia;
}

// 427 gives 402, for example. A code already in play, such as 101, is not ready for another start
// and gives kNotReadyForGame, which must not be stored as a state.
int32_t UserMetaTournamentDecoder::TellMyNextStateBeforeGame(int32_t state) {
  const StateRow* row = Find(state);
  // The null test runs first, so an unknown code takes the same fallback as a known one without a
  // game start.
  return row && row->gameStarts != kNone ? row->gameStarts : kNotReadyForGame;
}

// From 101, kWon gives 105, kLost gives 108 and anything else gives 102. Calling it again with 105
// returns 105, so a repeated call does not move the player further.
int32_t UserMetaTournamentDecoder::TellMeMyNextStateAfterGame(int32_t state, int action) {
  const StateRow* row = Find(state);
  // Starting from kSame makes an unknown code behave like a known one without a game outcome: both
  // are returned as they came.
  int32_t next = kSame;
  if (row)
    next = action == kWon ? row->afterWon : action == kLost ? row->afterLost : row->afterLeft;
  // The marker has to be replaced here; returned as it is, it would hand the caller -2 as a state
  // code.
  if (next == kSame) {
    log::Line("TellMeMyNextStateAfterGame | Envía el mismo estado: [", state, "]");
    return state;
  }
  return next;
}

// From 108, a right answer gives 106 and a wrong one 107. The caller must compare the result with
// kNoTriviaOutcome before storing or reporting it, as TriviaManager does.
int32_t UserMetaTournamentDecoder::TellMeMyNextStateAfterAnswerTrivia(int32_t state,
                                                                      bool rightAnswer) {
  const StateRow* row = Find(state);
  // One test covers both columns because they are filled in pairs.
  if (!row || row->triviaRight == kNone) return kNoTriviaOutcome;
  return rightAnswer ? row->triviaRight : row->triviaWrong;
}

// Bypasses the table: 1 is the code of the "Pago pend." row, and the two must be kept in agreement
// if that code changes.
bool UserMetaTournamentDecoder::PaymentPending(int32_t state) {
  return state == 1;
}

}  // namespace truco::tournaments
