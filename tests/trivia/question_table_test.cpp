// The comma-separated reader, the question table's loading and searches, and the shipped table
// itself: every row well formed, and the Truco answers that can be computed agree with the
// engine's own rules.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "runtime/Resources.h"
#include "tests/engine/test_support.h"
#include "trivia/CsvReader.h"
#include "trivia/TriviaData.h"

namespace {

using truco::trivia::CsvRow;
using truco::trivia::ParseCsv;
using truco::trivia::TriviaData;
using Rows = std::vector<CsvRow>;

// Each case pairs a text with the exact rows ParseCsv must return, so a stray or missing field
// fails as surely as a wrong one. Quotes shield commas and line breaks, CRLF included; outside
// them CRLF ends a record while a lone CR is ordinary text. An empty text is a success with no
// rows, which differs from a refusal.
TEST(CsvReader, FieldsQuotesAndLineBreaks) {
  struct Case {
    const char* what;
    std::string text;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"plain", "a,b,c\nd,e,f\n", {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"no final line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"CRLF records", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"comma inside quotes", "\"uno, dos\",tres\n", {{"uno, dos", "tres"}}},
      {"doubled quotes", "\"dijo \"\"quiero\"\"\",x\n", {{"dijo \"quiero\"", "x"}}},
      {"line break inside quotes",
       "\"primera\nsegunda\",x\ny,z\n",
       {{"primera\nsegunda", "x"}, {"y", "z"}}},
      {"CRLF inside quotes is kept", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"empty quoted field", "\"\",a\n", {{"", "a"}}},
      {"byte-order mark", "\xEF\xBB\xBFtrivia,a0\n", {{"trivia", "a0"}}},
      {"accents pass through", "¿Qué?,Ñandú\n", {{"¿Qué?", "Ñandú"}}},
      {"a lone CR stays in the field", "a\rb,c\n", {{"a\rb", "c"}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto rows = ParseCsv(c.text, &error);
    // Asserted rather than expected because the next line dereferences the result; a refusal ends
    // the test here with the parser's own message.
    ASSERT_TRUE(rows) << c.what << ": " << error;
    EXPECT_EQ(*rows, c.rows) << c.what;
  }
}

TEST(CsvReader, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unclosed quote", "a,b\n\"abierta,c\nd\n", "comillas sin cerrar (línea 2)"},
      {"text after the closing quote", "\"a\"b,c\n", "texto después de cerrar comillas (línea 1)"},
      {"quote inside an unquoted field", "a,b\nc\"d,e\n",
       "comillas dentro de un campo sin comillas (línea 2)"},
      {"line count past a quoted line break", "\"x\ny\",z\n\"w\"v\n",
       "texto después de cerrar comillas (línea 3)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCsv(c.text, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

// The warnings number records with the header as 1 and count the blank one, so the short row is 4
// and the row with index 3 is 5. The blank record is dropped without a warning, and a sixth field
// does not cost a row its place.
TEST(TriviaData, LoadsRowsAfterTheHeaderAndLeavesOutBadOnes) {
  TriviaData data;
  truco::log::Capture capture;
  data.Load(
      "trivia,a0,a1,a2,correct\n"
      "\"¿Cuánto es 2, más 2?\",4,3,5,0\n"
      "\n"
      "corta,1,2\n"
      "sin índice,1,2,3,3\n"
      "\"Varias\nlíneas\",x,y,z,2,campo de más\n");
  EXPECT_TRUE(data.isLoaded);
  // Asserted because the checks below dereference GetAt(0) and GetAt(1), and GetAt gives null
  // outside the table.
  ASSERT_EQ(data.NumRows(), 2);
  EXPECT_EQ(data.GetAt(0)->trivia, "¿Cuánto es 2, más 2?");
  EXPECT_EQ(data.GetAt(1)->trivia, "Varias\nlíneas");
  EXPECT_EQ(data.GetAt(1)->correct, "2");
  EXPECT_EQ(data.GetAt(2), nullptr);
  EXPECT_EQ(data.GetAt(-1), nullptr);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "TriviaData: la fila 4 no tiene cinco campos",
                                 "TriviaData: la fila 5 no dice cuál respuesta es la correcta"}));

  EXPECT_EQ(data.Find_a1("3"), data.GetAt(0));
  EXPECT_EQ(data.Find_a2("z"), data.GetAt(1));
  EXPECT_EQ(data.Find_a0("nada"), nullptr);
  EXPECT_EQ(data.FindAll_correct("0"), std::vector<const TriviaData::Row*>{data.GetAt(0)});
  EXPECT_EQ(data.FindAll_trivia("no está").size(), 0u);

  // A second load replaces the earlier rows even when its text is refused. isLoaded stays true, so
  // it does not tell whether there are questions to ask; NumRows does.
  data.Load("trivia\n\"sin cerrar\n");
  EXPECT_EQ(data.NumRows(), 0) << "a malformed text leaves the table empty";
  EXPECT_TRUE(data.isLoaded);
}

// Returns a value, so it can only use EXPECT: the ASSERT macros need a void function. If the text
// is not found it goes on with an empty table, and the tests that use it then fail on their own
// checks.
TriviaData ShippedTable() {
  truco::runtime::Resources resources(truco::runtime::Resources::DefaultRoot());
  const auto text = resources.LoadText(truco::runtime::AssetKind::Text, "trivia");
  EXPECT_TRUE(text);
  TriviaData data;
  truco::log::Capture capture;
  data.Load(text.value_or(""));
  EXPECT_TRUE(capture.lines().empty()) << "no row of the shipped table is left out";
  return data;
}

TEST(ShippedQuestionTable, EveryRowIsAQuestionWithThreeDistinctAnswers) {
  const TriviaData data = ShippedTable();
  EXPECT_GE(data.NumRows(), 60);
  std::set<std::string> questions;
  for (const auto& row : data.rowList) {
    SCOPED_TRACE(row.trivia);
    // insert reports false in second when the same question is already in the set.
    EXPECT_TRUE(questions.insert(row.trivia).second) << "asked twice";
    EXPECT_TRUE(row.trivia.ends_with("?"));
    EXPECT_FALSE(row.a0.empty());
    EXPECT_FALSE(row.a1.empty());
    EXPECT_FALSE(row.a2.empty());
    // A set drops repeats, so a size under 3 means two of the answers read the same.
    EXPECT_EQ((std::set<std::string>{row.a0, row.a1, row.a2}).size(), 3u);
  }
  // Keeps the right answer from settling on one button: each of the three positions must be the
  // right one in at least 15 rows.
  for (const char* correct : {"0", "1", "2"}) EXPECT_GE(data.FindAll_correct(correct).size(), 15u);
}

// Finds the row by its full question text, so rewording a question in the table means rewording it
// here too. A question that is not found gives an empty string, and the caller's comparison then
// fails as well.
std::string RightAnswer(const TriviaData& data, const std::string& question) {
  const TriviaData::Row* row = data.Find_trivia(question);
  EXPECT_NE(row, nullptr) << question;
  if (row == nullptr) return "";
  // Two tests cover three values because loading leaves out a row whose index is not 0, 1 or 2;
  // what is neither "0" nor "1" is "2".
  return row->correct == "0" ? row->a0 : row->correct == "1" ? row->a1 : row->a2;
}

// The questions whose answer the engine can compute, checked against it.
TEST(ShippedQuestionTable, TrucoAnswersAgreeWithTheEngine) {
  using truco::test::C;
  const TriviaData data = ShippedTable();
  // The third card is of another suit and must not add to the pair. With 7 and 6 of oro and 4 of
  // copa the count is 20 + 7 + 6 = 33.
  auto envido = [](std::initializer_list<std::string_view> names) {
    const auto cards = truco::test::Cards(names);
    return std::to_string(Rules::EnvidoPoints(cards));
  };
  EXPECT_EQ(RightAnswer(data, "¿Cuántos puntos de envido suman el 7 y el 6 del mismo palo?"),
            envido({"7_oro", "6_oro", "4_copa"}));
  EXPECT_EQ(RightAnswer(data, "¿Cuántos puntos de envido tenés con el 12 y el 11 de oro?"),
            envido({"12_oro", "11_oro", "4_copa"}));
  EXPECT_EQ(RightAnswer(data, "¿Cuántos puntos de envido tenés con el 5 y el 4 de basto?"),
            envido({"5_basto", "4_basto", "12_copa"}));
  EXPECT_EQ(RightAnswer(data, "¿Cuántos puntos de envido vale una figura (10, 11 o 12)?"),
            std::to_string(Rules::OneCardEnvidoPoints(*C("11_espada"))));

  // A strict comparison, so two cards of equal rank do not beat each other in either direction.
  auto beats = [](std::string_view a, std::string_view b) { return C(a)->rank > C(b)->rank; };
  EXPECT_TRUE(beats("1_espada", "1_basto"));
  EXPECT_TRUE(beats("1_basto", "7_espada"));
  EXPECT_EQ(RightAnswer(data, "¿Qué carta le sigue en valor al ancho de espada?"),
            "El ancho de basto");
  // The negated checks matter as much as the first: a 3 and a 2 must fail against the 7 of oro, or
  // the question would have more than one right answer.
  EXPECT_TRUE(beats("7_espada", "7_oro") && !beats("3_copa", "7_oro") &&
              !beats("2_basto", "7_oro"));
  EXPECT_EQ(RightAnswer(data, "¿Cuál de estas cartas le gana al 7 de oro?"), "El 7 de espada");
  EXPECT_TRUE(beats("7_oro", "3_espada"));
  EXPECT_EQ(RightAnswer(data, "¿Qué carta es más alta: el 7 de oro o un 3?"), "El 7 de oro");
  EXPECT_TRUE(beats("1_copa", "12_espada"));
  EXPECT_EQ(RightAnswer(data, "¿Qué es más alto en el Truco: un 12 o el ancho de copa?"),
            "El ancho de copa");
  EXPECT_TRUE(beats("10_oro", "7_copa"));
  EXPECT_EQ(RightAnswer(data, "¿Qué carta es más alta: el 7 de copa o el 10 de oro?"),
            "El 10 de oro");
  EXPECT_TRUE(beats("3_oro", "2_espada") && !beats("12_espada", "2_oro") &&
              !beats("1_oro", "2_copa"));
  EXPECT_EQ(RightAnswer(data, "¿Qué le gana a un 2 en el Truco?"), "Un 3");
  // Equal ranks across suits are what makes the round a tie.
  EXPECT_EQ(C("3_oro")->rank, C("3_espada")->rank);
  EXPECT_EQ(RightAnswer(data, "¿Qué pasa si en una ronda se juegan dos 3 de distinto palo?"),
            "Es parda: empatan la ronda");
  // Compares each of the four 4s with the whole deck. The test is "at most", not "less", because
  // the deck holds the 4s themselves.
  for (const char* name : {"4_oro", "4_copa", "4_espada", "4_basto"}) {
    for (const Card& card : truco::test::PlayDeck()->deck) EXPECT_LE(C(name)->rank, card.rank);
  }
  EXPECT_EQ(RightAnswer(data, "¿Cuál es la carta más baja del Truco?"), "El 4");
  EXPECT_EQ(truco::test::PlayDeck()->deck.size(), 40u);
  EXPECT_EQ(RightAnswer(data, "¿Cuántas cartas tiene el mazo con el que se juega al Truco?"), "40");
}

}  // namespace
