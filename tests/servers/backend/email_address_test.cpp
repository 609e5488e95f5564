// The hand-written address check against the registration's pattern itself.
#include "servers/backend/EmailAddress.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace truco::backend {
namespace {

// The function-local static compiles the expression on the first call and keeps it, as building a
// std::regex for each of the 20,000 random texts would be slow.
const std::regex& Pattern() {
  static const std::regex pattern(
      R"(^(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)$)");
  return pattern;
}

// No verdict is written down here: each text goes to both checks, and only a difference fails. For
// "a@b" the pattern wants at least one dotted label after the @, so IsEmailAddress must refuse it
// too.
TEST(EmailAddress, AgreesWithThePatternOnChosenAddresses) {
  for (const char* text : {"ana@example.com",
                           "a.b+c@x.y",
                           "o'brien@example.com",
                           "a@b",
                           "a@b.",
                           "a@.b",
                           ".a@b.c",
                           "a.@b.c",
                           "a..b@c.d",
                           "a@b..c",
                           "a@-b.c",
                           "a@b-.c",
                           "a@b-c.d",
                           "@b.c",
                           "a@",
                           "",
                           "a@b@c.d",
                           "a b@c.d",
                           "{x}@9.9",
                           "a@b.c'",
                           "x@y.z-",
                           "ñ@b.c"}) {
    EXPECT_EQ(IsEmailAddress(text), std::regex_match(text, Pattern())) << text;
  }
}

TEST(EmailAddress, AgreesWithThePatternOnRandomTexts) {
  // A fixed seed gives the same texts on each run, so a mismatch can be repeated. Lengths run from
  // 0 to 9, the empty text included.
  std::mt19937 random(7);
  const std::string alphabet = "ab9.@-_'!Z ";
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 10, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(IsEmailAddress(text), std::regex_match(text, Pattern())) << "\"" << text << "\"";
  }
}

}  // namespace
}  // namespace truco::backend
