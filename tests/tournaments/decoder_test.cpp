// The state decoder over every code the backend uses, the values around and outside them, and
// the log line of a game outcome reported from a code that has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "services/Model.h"
#include "tournaments/UserMetaTournamentDecoder.h"

namespace {

using truco::tournaments::UserMetaTournamentDecoder;
using D = UserMetaTournamentDecoder;

// One code a line: code|label|group|message|T when it owes the trivia|code when a game
// starts|won,lost,left|right,wrong. "-" is no next code (the game leaves the code unchanged).
constexpr const char* kExpected = R"(
0|Ins. pend.|7|¡Inscripción exitosa! ¡Mucha suerte!||-|-|-
1|Pago pend.|8|||-|-|-
2|Registrado|0|||-|-|-
100|1ra ronda|1|¡Comenzó la primer ronda! ¡Mucha suerte!||101|-|-
101|1ra ronda|1|||-|105/108/102|-
102|Torneo P.|1|Abandonaste tu partida en la primer ronda||-|-|106/107
103|1ra ronda|1|¡Felicitaciones! Vas al Torneo Ganadores||-|-|-
104|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
105|1ra ronda|1|No te olvides de responder la Trivia|T|-|-|103/104
106|1ra ronda|1|Que no decaiga. ¡Todavía estás en pie!||-|-|-
107|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
108|1ra ronda|1|No te olvides de responder la Trivia|T|-|-|106/107
109|1ra ronda|1|¿Arrugaste? No buscaste rival...||-|-|-
110|1ra ronda|1|Parece que nadie se anima a jugarte...||-|-|-
111|Torneo G.|2|¡Dale, que así no te para nadie!||-|-|-
112|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
113|1ra ronda|1|Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!|T|-|-|111/112
200|Torneo G.|2|¡Comenzó la ronda! ¡Mucha suerte!||201|-|-
201|Torneo G.|2|||-|205/208/202|-
202|Eliminado|6|Abandonaste tu partida... ¿Arrugaste?||-|-|206/207
203|Torneo G.|2|¡Felicitaciones! ¡Seguí así!||-|-|-
204|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
205|Torneo G.|2|¡Venís muy bien! No te olvides de responder la Trivia|T|-|-|203/204
206|Eliminado|6|Gracias por participar. ¡Seguro tendrás mejor suerte la próxima!||-|-|-
207|Eliminado|6|Gracias por participar. ¡Tendrás mejor suerte la próxima!||-|-|-
208|Eliminado|6|¡Ups, estás fuera! No te olvides de responder la Trivia|T|-|-|206/207
209|Eliminado|6|¿Arrugaste? No buscaste rival...||-|-|-
210|Torneo G.|2|Parece que nadie se anima a jugarte...||-|-|-
211|Torneo G.|2|¡Excelente! ¡Seguí así que no te para nadie!||-|-|-
212|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
213|Torneo G.|2|Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!|T|-|-|211/212
300|Torneo P.|3|¡Comenzó la ronda! ¡Mucha suerte!||301|-|-
301|Torneo P.|3|||-|305/308/302|-
302|Eliminado|6|Abandonaste tu partida... ¿Arrugaste?||-|-|306/307
303|Torneo P.|3|¡Felicitaciones! ¡Seguí así!||-|-|-
304|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
305|Torneo P.|3|¡Venís muy bien! No te olvides de responder la Trivia|T|-|-|303/304
306|Eliminado|6|Gracias por participar. ¡Seguro tendrás mejor suerte la próxima!||-|-|-
307|Eliminado|6|Gracias por participar. ¡Tendrás mejor suerte la próxima!||-|-|-
308|Eliminado|6|¡Ups, estás fuera! No te olvides de responder la Trivia|T|-|-|306/307
309|Eliminado|6|¿Arrugaste? No buscaste rival...||-|-|-
310|Torneo P.|3|Parece que nadie se anima a jugarte...||-|-|-
311|Torneo P.|3|¡Excelente! ¡Seguí así que no te para nadie!||-|-|-
312|Eliminado|6|¡Lástima! Respondiste mal la Trivia. Estás fuera||-|-|-
313|Torneo P.|3|Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!|T|-|-|311/312
400|Finalista|4|¡La final te espera! ¡Mucha suerte!||401|-|-
401|Finalista|4|||-|407/410/403|-
402|Finalista|4|||-|413/416/404|-
403|Eliminado|6|¡Abandonaste tu partida en la final! ¿Arrugaste?||-|-|408/409
404|Eliminado|6|¡Abandonaste tu partida en la final! ¿Arrugaste?||-|-|411/412
405|¡Ganaste!|10|¡Felicitaciones! ¡Te subiste a lo más alto del podio!||-|-|-
406|Eliminado|6|¡No se puede creer! Respondiste mal la trivia. Estás fuera...||-|-|-
407|Finalista|4|¡Excelente! Sólo te falta responder bien la Trivia|T|-|-|405/406
408|Finalista|4|Esta vez no pudo ser. ¡Seguro tendrás mejor suerte la próxima!||-|-|-
409|Eliminado|6|Esta vez no pudo ser. ¡Tendrás mejor suerte la próxima!||-|-|-
410|Finalista|4|Esta vez no pudo ser. No te olvides de responder la Trivia|T|-|-|408/409
411|Finalista|4|¡Excelente! Sólo te falta ganar una más||-|-|-
412|Eliminado|6|Esta vez no pudo ser. ¡Seguro tendrás mejor suerte la próxima!||-|-|-
413|Finalista|4|¡Excelente, estás muy cerca! No te olvides de responder la Trivia|T|-|-|411/412
414|Eliminado|6|¡Llegaste muy lejos! Tendrás mejor suerte la próxima||-|-|-
415|Eliminado|6|¡Llegaste muy lejos! Tendrás mejor suerte la próxima||-|-|-
416|Eliminado|6|¡A no desanimarse! ¡La próxima se te va a dar! ¿Una Trivia?|T|-|-|414/415
417|Finalista|4|¿Arrugaste? No buscaste rival...||-|-|-
418|Finalista|4|Parece que tu rival no se anima a jugar la final...||-|-|-
419|Eliminado|6|¿Arrugaste? No buscaste rival...||-|-|-
420|Finalista|4|Parece que tu rival no se anima a jugar la final...||-|-|-
421|¡Ganaste!|10|¡Felicitaciones! ¡Te subiste a lo más alto del podio!||-|-|-
422|Eliminado|6|¡No se puede creer! Respondiste mal la trivia. Estás fuera...||-|-|-
423|Finalista|4|¡Tu rival no se presentó! ¡Sólo te falta responder bien la Trivia!|T|-|-|421/422
424|Finalista|4|¡Excelente! Sólo te falta ganar una más||-|-|-
425|Eliminado|6|¡No se puede creer! Respondiste mal la trivia. Estás fuera...||-|-|-
426|Finalista|4|Tu rival no se presentó. ¡Estás muy cerca! Ahora debes responder la Trivia|T|-|-|424/425
427|Finalista|4|¡La final te espera! ¡Mucha suerte!||402|-|-
500|Finalista|5|Ahora se define todo. ¡Mucha suerte!||501|-|-
501|Finalista|5|||-|505/508/502|-
502|Eliminado|6|¡Abandonaste tu partida en la final! ¿Arrugaste?||-|-|506/507
503|¡Ganaste!|10|¡Felicitaciones! ¡Te subiste a lo más alto del podio!||-|-|-
504|Eliminado|6|¡No se puede creer! Respondiste mal la trivia. ¡Estás fuera!||-|-|-
505|Finalista|5|¡Excelente! Sólo te falta responder bien la Trivia|T|-|-|503/504
506|Eliminado|6|¡Llegaste muy lejos! Tendrás mejor suerte la próxima||-|-|-
507|Eliminado|6|¡Llegaste muy lejos! Tendrás mejor suerte la próxima||-|-|-
508|Eliminado|6|¡A no desanimarse! ¡La próxima se te va a dar! ¿Una Trivia?|T|-|-|506/507
509|Eliminado|6|¿Arrugaste? No buscaste rival...||-|-|-
510|Finalista|5|Parece que tu rival no se anima a jugar la segunda final...||-|-|-
511|¡Ganaste!|10|¡Felicitaciones! ¡Te subiste a lo más alto del podio!||-|-|-
512|Eliminado|6|¡No se puede creer! Respondiste mal la trivia. Estás fuera...||-|-|-
513|Finalista|5|Tu rival no se presentó. Sólo te falta responder bien la Trivia|T|-|-|511/512
900|Eliminado|6|Hemos tenido que excluirte del torneo debido a tu comportamiento||-|-|-
901|Especial|9|||-|-|-
)";

// One parsed row of kExpected. The defaults are what a row keeps when its cell holds "-".
struct Expected {
  int32_t code;
  std::string label, message;
  int group;
  bool owesTrivia;
  // Starting from the decoder's own marker lets the test compare this field directly, with no
  // special case for rows where no game can start.
  int32_t gameStarts = UserMetaTournamentDecoder::kNotReadyForGame;
  // A flag is needed because 0 is itself a known code, so a zero in won, lost or left could not
  // mean that the row has no game outcome.
  bool hasGame = false;
  int32_t won = 0, lost = 0, left = 0;
  // Same reason as hasGame: the codes right and wrong mean something only when this is true.
  bool hasTrivia = false;
  int32_t right = 0, wrong = 0;
};

// Keeps empty cells, since a cell's position decides its meaning. "a||b|" gives "a", "", "b" and
// "", and an empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no last part when the text ends in the separator, so the empty cell after it
  // is added by hand.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Turns the text table into rows. A row with the wrong number of cells is reported and dropped,
// and a number that cannot be read makes stoi throw.
std::vector<Expected> ExpectedTable() {
  std::vector<Expected> table;
  std::istringstream in(kExpected);
  std::string line;
  while (std::getline(in, line)) {
    // The raw string begins with a line break, so the first line read is empty.
    if (line.empty()) continue;
    auto cells = Split(line, '|');
    // EXPECT and a continue are used because ASSERT returns without a value and would not compile
    // in a function that returns a vector.
    EXPECT_EQ(cells.size(), 8u) << line;
    if (cells.size() != 8) continue;
    Expected row;
    row.code = std::stoi(cells[0]);
    row.label = cells[1];
    row.group = std::stoi(cells[2]);
    row.message = cells[3];
    row.owesTrivia = cells[4] == "T";
    // Row 100 has 101 here, the code a player moves to when the game starts. A "-" leaves the
    // marker in place.
    if (cells[5] != "-") row.gameStarts = std::stoi(cells[5]);
    if (cells[6] != "-") {
      // The order is won, lost, left: row 101 has 105/108/102. With at(), a short list throws
      // instead of reading past the end.
      auto next = Split(cells[6], '/');
      row.hasGame = true;
      row.won = std::stoi(next.at(0));
      row.lost = std::stoi(next.at(1));
      row.left = std::stoi(next.at(2));
    }
    if (cells[7] != "-") {
      // The order is right, then wrong: row 105 has 103/104.
      auto next = Split(cells[7], '/');
      row.hasTrivia = true;
      row.right = std::stoi(next.at(0));
      row.wrong = std::stoi(next.at(1));
    }
    table.push_back(row);
  }
  return table;
}

// Runs each row through the decoder's functions. Rows without a game or trivia outcome are checked
// too, since what the decoder answers there is also part of its contract.
TEST(UserMetaTournamentDecoder, EveryKnownCodeDecodesAsTheTableSays) {
  auto table = ExpectedTable();
  // The count is 3 codes below 100, 14 in each of the 100, 200, 300 and 500 blocks, 28 in the 400
  // block and 2 from 900 on: 3 + 56 + 28 + 2 = 89. Without this check a table that failed to parse
  // would let the loop pass with nothing tested.
  ASSERT_EQ(table.size(), 89u);
  truco::log::Capture capture;
  for (const auto& row : table) {
    // Adds the code to any failure message inside the loop, which otherwise would not tell the
    // row.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(D::DecodeForTournamentMenu(row.code), row.label);
    EXPECT_EQ(D::DecodeTournamentStateToInt(row.code), row.group);
    EXPECT_EQ(D::DecoderForMessages(row.code), row.message);
    EXPECT_EQ(D::DecoderForAnswerTrivia(row.code), row.owesTrivia);
    EXPECT_EQ(D::TellMyNextStateBeforeGame(row.code), row.gameStarts);
    // Code 1 is the one row whose payment is pending.
    EXPECT_EQ(D::PaymentPending(row.code), row.code == 1);

    // Empties the capture so that the line counts below belong to this row alone.
    capture.Take();
    if (row.hasGame) {
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, D::kWon), row.won);
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, D::kLost), row.lost);
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, D::kLeft), row.left);
      // An action that is none of the three constants falls back to the outcome for leaving, and
      // does so without a log line.
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, 7), row.left) << "any other action is left";
      EXPECT_TRUE(capture.lines().empty());
    } else {
      // With no game outcome the decoder hands back the code it was given. A caller cannot see
      // from the value alone that nothing moved; the log line is the sign.
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, D::kWon), row.code);
      EXPECT_EQ(D::TellMeMyNextStateAfterGame(row.code, D::kLeft), row.code);
      // Two calls were made in this branch and each logs one line.
      EXPECT_EQ(capture.lines().size(), 2u);
    }
    if (row.hasTrivia) {
      EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(row.code, true), row.right);
      EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(row.code, false), row.wrong);
    } else {
      // The missing trivia outcome is a marker, unlike the missing game outcome above, which is
      // the code itself. Callers have to test for it before storing the result.
      EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(row.code, true), D::kNoTriviaOutcome);
      EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(row.code, false), D::kNoTriviaOutcome);
    }
  }
}

// The codes are the values of the model's enumeration, and every code the decoder moves a player
// to is itself a known code.
TEST(UserMetaTournamentDecoder, CodesMatchTheModelAndNextCodesAreKnown) {
  auto table = ExpectedTable();
  // Collected in full before the checks start, because a next code can stand later in the table
  // than the row that leads to it.
  std::set<int32_t> known;
  for (const auto& row : table) known.insert(row.code);
  for (const auto& row : table) {
    SCOPED_TRACE(row.code);
    EXPECT_TRUE(Model::IsUserMetaTournamentState(row.code));
    std::string name = Model::UserMetaTournamentStateName(row.code);
    std::string digits = std::to_string(row.code);
    // The enumeration's names end in the code padded to three digits: 1 gives "_001" and 105 gives
    // "_105". The subtraction is unsigned, so it relies on codes of at most three digits.
    EXPECT_TRUE(name.ends_with("_" + std::string(3 - digits.size(), '0') + digits)) << name;
    for (int32_t next : {D::TellMyNextStateBeforeGame(row.code),
                         D::TellMeMyNextStateAfterAnswerTrivia(row.code, true),
                         D::TellMeMyNextStateAfterAnswerTrivia(row.code, false)}) {
      // The two markers stand for no next code and are not in the table, so looking them up would
      // fail for rows that are right.
      if (next == D::kNotReadyForGame || next == D::kNoTriviaOutcome) continue;
      EXPECT_TRUE(known.count(next)) << next;
    }
    // Collects the lines logged by the rows without a game outcome.
    truco::log::Capture quiet;
    // Those rows answer their own code, which is known, so the check needs no exception for them.
    // For the others it tests the three real targets.
    for (int action : {D::kWon, D::kLost, D::kLeft})
      EXPECT_TRUE(known.count(D::TellMeMyNextStateAfterGame(row.code, action)));
  }
}

// The values sit just outside the blocks, such as 99 and 114 around 100 to 113, or 428 after 427.
// The integer limits and the decoder's two markers, -777 and -999, are included so that a marker
// fed back in is not taken for a code.
TEST(UserMetaTournamentDecoder, ValuesOutsideTheTableDecodeAsNothing) {
  for (int32_t value : {-1,  3,   99,  114, 199, 214,  299,       314,       399,  428,
                        499, 514, 600, 899, 902, 1000, INT32_MIN, INT32_MAX, -777, -999}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(Model::IsUserMetaTournamentState(value));
    EXPECT_EQ(D::DecodeForTournamentMenu(value), "-");
    // Group 9 is also the group of the known code 901, so the group cannot tell an unknown value
    // from that one. The label can: "-" here against "Especial".
    EXPECT_EQ(D::DecodeTournamentStateToInt(value), 9);
    EXPECT_EQ(D::DecoderForMessages(value), "");
    EXPECT_FALSE(D::DecoderForAnswerTrivia(value));
    // Written as numbers, not as the decoder's constants, so that changing a marker's value fails
    // here.
    EXPECT_EQ(D::TellMyNextStateBeforeGame(value), -777);
    EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(value, true), -999);
    EXPECT_FALSE(D::PaymentPending(value));
    // Declared inside the loop, so each value starts with no captured lines.
    truco::log::Capture capture;
    // Even an unknown value comes back unchanged, so a bad state passes through a finished game as
    // it was.
    EXPECT_EQ(D::TellMeMyNextStateAfterGame(value, D::kWon), value);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "TellMeMyNextStateAfterGame | Envía el mismo estado: [" +
                                      std::to_string(value) + "]");
  }
}

// Spells out the cases that break the pattern of the other blocks, so that a simplification of the
// decoder by ranges or offsets fails with a clear line.
TEST(UserMetaTournamentDecoder, TheUnusualCodes) {
  // In the 400 block two codes start a game: 400 leads to 401 and 427 to 402. The two games then
  // have different outcomes, 407/410/403 and 413/416/404.
  EXPECT_EQ(D::TellMyNextStateBeforeGame(427), 402) << "second game of the final";
  // A player who left a game is not asked for the trivia, yet an answer still moves the code to
  // 106 or 107. Whether trivia is owed therefore cannot be used to decide whether an outcome
  // exists.
  EXPECT_FALSE(D::DecoderForAnswerTrivia(102));
  EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(102, true), 106);
  EXPECT_EQ(D::TellMeMyNextStateAfterAnswerTrivia(102, false), 107);
  // 901 is known and has its own label, but shares its group and its empty message with values
  // outside the table.
  EXPECT_EQ(D::DecodeForTournamentMenu(901), "Especial");
  EXPECT_EQ(D::DecodeTournamentStateToInt(901), 9);
  EXPECT_EQ(D::DecoderForMessages(901), "");
  EXPECT_EQ(D::DecodeForTournamentMenu(900), "Eliminado");
  EXPECT_EQ(D::DecodeTournamentStateToInt(900), 6);
  EXPECT_EQ(D::DecoderForMessages(900),
            "Hemos tenido que excluirte del torneo debido a tu comportamiento");
  truco::log::Capture capture;
  // 105 is reached by winning from 101 and then waits for the trivia. A second game result must
  // not move it, so it comes back as it was, with a log line.
  EXPECT_EQ(D::TellMeMyNextStateAfterGame(105, D::kWon), 105);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "TellMeMyNextStateAfterGame | Envía el mismo estado: [105]");
}

// A text's position in the list is its group number, so the order matters. Group 9 has an empty
// text, the same answer as a group outside 0 to 10.
TEST(UserMetaTournamentDecoder, StatusTextsOfTheGroups) {
  const std::vector<std::string> texts = {"Registrado",     "En primera ronda",
                                          "En torneo",      "En torneo 2da oportunidad",
                                          "En la final",    "En la finalísima",
                                          "Fuera de juego", "Inscripción pendiente",
                                          "Pago pendiente", "",
                                          "Ganador"};
  for (int group = 0; group <= 10; ++group)
    EXPECT_EQ(D::StatusTextForGroup(group), texts[static_cast<size_t>(group)]) << group;
  // -1 and 11 are the nearest values outside the range on each side.
  EXPECT_EQ(D::StatusTextForGroup(-1), "");
  EXPECT_EQ(D::StatusTextForGroup(11), "");
}

}  // namespace
