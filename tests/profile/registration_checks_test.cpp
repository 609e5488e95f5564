// The profile screen's form checks as tables of typed texts and the message they give.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "profile/RegistrationChecks.h"

namespace truco::profile {
namespace {

// The expected texts are compared whole, line breaks included, so a changed word or break in a
// message has to be changed here too.
constexpr const char* kComplete = "Por favor complete todos los campos";
constexpr const char* kYearDigits = "El año de nacimiento debe tener\n4 dígitos";
constexpr const char* kDate = "Por favor ingrese una fecha válida";
// Given when the year alone rules the player out: with today in 2026, a birth year of 2009 gives
// 17 whatever the month and day.
constexpr const char* kUnderAge =
    "Debes tener al menos 18 años para poder\nregistrarte y participar en los torneos";
// Given when the birth year is exactly 18 years back but the birthday is still to come. The
// wording differs slightly from the message above, which lets the table tell which of the two age
// checks answered.
constexpr const char* kUnderAgeThisYear =
    "Debes tener al menos 18 años para poder\nregistrarte y participar de torneos";
constexpr const char* kPhone = "Por favor ingresa un número\nde teléfono correcto";
constexpr const char* kCodeLength = "La clave debe contener 6 caracteres";

// A fixed date handed to the checks in place of the clock, so the age cases keep their results as
// time passes. It makes 2008 the year in which month and day decide.
constexpr CivilDate kToday{2026, 6, 15};
constexpr const char* kSentCode = "aB3dE9";

// Builds a form that passes every check, so that a case changing one field can only fail because
// of that field. The result is a fresh copy, and edits do not leak from one case to the next.
RegistrationForm ValidForm() {
  return RegistrationForm{.firstName = "Juan",
                          .surname = "Perez",
                          .dni = "30123456",
                          .day = "10",
                          .month = "5",
                          .year = "1990",
                          .city = "Rosario",
                          .phone = "3415551234",
                          .code = kSentCode,
                          .provinceIndex = 21};
}

// One field changed from a complete form: the field, the text typed.
struct Edit {
  // A pointer to member lets a table row name the field it changes. It reaches only the string
  // fields; the province is an integer and therefore has its own column in the case.
  std::string RegistrationForm::*field;
  const char* text;
};

using F = RegistrationForm;

// The edits are applied on top of the valid form, and an empty list leaves it as it is. The
// defaults of the last two members describe a player who is not logged in and has chosen a
// province.
struct RegistrationCase {
  const char* what;
  std::vector<Edit> edits;
  const char* message;  // nullptr: every check passes
  bool loggedIn = false;
  int provinceIndex = 21;
};

// Rows with two faults pin the order of the checks. Missing fields come before the year's length,
// a bad month before the age by year, that age before the day, an impossible day before the
// birthday still to come, and the phone before the code. For example, 31 April 2010 gives the age
// message although the date does not exist, while 31 November 2008 gives the date message although
// the player would still be 17.
const RegistrationCase kRegistrationCases[] = {
    {"a complete form", {}, nullptr},
    {"no first name", {{&F::firstName, ""}}, kComplete},
    {"no surname", {{&F::surname, ""}}, kComplete},
    {"no day", {{&F::day, ""}}, kComplete},
    {"no month", {{&F::month, ""}}, kComplete},
    {"no year", {{&F::year, ""}}, kComplete},
    {"no city", {{&F::city, ""}}, kComplete},
    {"no phone", {{&F::phone, ""}}, kComplete},
    {"six-digit DNI", {{&F::dni, "123456"}}, kComplete},
    {"seven-digit DNI", {{&F::dni, "1234567"}}, nullptr},
    {"DNI beyond 32 bits", {{&F::dni, "99999999999"}}, kComplete},
    {"no province", {}, kComplete, false, 0},
    {"empty fields before a short year", {{&F::city, ""}, {&F::year, "90"}}, kComplete},
    {"three-digit year", {{&F::year, "990"}}, kYearDigits},
    {"five-digit year passes the length, fails the age", {{&F::year, "12345"}}, kUnderAge},
    {"year beyond 32 bits fails the age", {{&F::year, "99999999999"}}, kUnderAge},
    {"month 13", {{&F::month, "13"}}, kDate},
    {"month 0", {{&F::month, "00"}}, kDate},
    {"a bad month before the age", {{&F::month, "13"}, {&F::year, "2020"}}, kDate},
    {"seventeen by year", {{&F::year, "2009"}}, kUnderAge},
    {"the age before the day", {{&F::year, "2010"}, {&F::month, "4"}, {&F::day, "31"}}, kUnderAge},
    {"eighteen today", {{&F::year, "2008"}, {&F::month, "6"}, {&F::day, "15"}}, nullptr},
    {"eighteen tomorrow",
     {{&F::year, "2008"}, {&F::month, "6"}, {&F::day, "16"}},
     kUnderAgeThisYear},
    {"eighteen next month",
     {{&F::year, "2008"}, {&F::month, "7"}, {&F::day, "1"}},
     kUnderAgeThisYear},
    {"eighteen last month", {{&F::year, "2008"}, {&F::month, "5"}, {&F::day, "31"}}, nullptr},
    {"29 February of a leap year",
     {{&F::year, "2000"}, {&F::month, "2"}, {&F::day, "29"}},
     nullptr},
    {"29 February of a common year",
     {{&F::year, "1999"}, {&F::month, "2"}, {&F::day, "29"}},
     kDate},
    {"29 February of a common century year",
     {{&F::year, "1900"}, {&F::month, "2"}, {&F::day, "29"}},
     kDate},
    {"28 February of a common year",
     {{&F::year, "1999"}, {&F::month, "2"}, {&F::day, "28"}},
     nullptr},
    {"31 April", {{&F::month, "4"}, {&F::day, "31"}}, kDate},
    {"30 April", {{&F::month, "4"}, {&F::day, "30"}}, nullptr},
    {"31 December", {{&F::month, "12"}, {&F::day, "31"}}, nullptr},
    {"day 0", {{&F::day, "0"}}, kDate},
    {"day 32", {{&F::day, "32"}}, kDate},
    {"an invalid date of someone turning 18 this year",
     {{&F::year, "2008"}, {&F::month, "11"}, {&F::day, "31"}},
     kDate},
    {"six-digit phone", {{&F::phone, "555123"}}, kPhone},
    {"seven-digit phone", {{&F::phone, "5551234"}}, nullptr},
    {"short code", {{&F::code, "aB3dE"}}, kCodeLength},
    {"long code", {{&F::code, "aB3dE9x"}}, kCodeLength},
    {"no code", {{&F::code, ""}}, kCodeLength},
    // Whether six characters are the mailed code is the backend's verdict, not the screen's.
    {"six characters that are not the code e-mailed", {{&F::code, "aB3dE8"}}, nullptr},
    {"a short phone before the code", {{&F::phone, "1"}, {&F::code, ""}}, kPhone},
    {"logged in: no code asked", {{&F::code, ""}}, nullptr, true},
    {"logged in: the other checks stay", {{&F::year, "2009"}}, kUnderAge, true},
};

TEST(RegistrationChecksTest, EachFormGivesTheMessageOfItsFirstFailingCheck) {
  for (const RegistrationCase& test : kRegistrationCases) {
    RegistrationForm form = ValidForm();
    // The member access binds tighter than the pointer-to-member operator, so this writes the
    // field chosen by the edit. Edits are applied in order, so a later one to the same field would
    // win.
    for (const Edit& edit : test.edits) form.*edit.field = edit.text;
    form.provinceIndex = test.provinceIndex;
    // The login state changes what is asked: an empty code passes for a logged-in player, while
    // the year 2009 is still refused.
    const std::optional<std::string> message = CheckRegistration(form, test.loggedIn, kToday);
    if (test.message == nullptr) {
      EXPECT_FALSE(message.has_value()) << test.what << ": " << message.value_or("");
    } else {
      EXPECT_EQ(message.value_or("(pasa)"), test.message) << test.what;
    }
  }
}

// The ends of the year are where comparing month and day separately could slip. Born on 1 January
// 2008, the player is 18 on 1 January 2026; born on 31 December, one day earlier is still too
// soon.
TEST(RegistrationChecksTest, TurningEighteenOnTheFirstAndLastDayOfTheYear) {
  RegistrationForm form = ValidForm();
  form.year = "2008";
  form.month = "1";
  form.day = "1";
  EXPECT_FALSE(CheckRegistration(form, false, {2026, 1, 1}).has_value());
  form.month = "12";
  form.day = "31";
  EXPECT_EQ(CheckRegistration(form, false, {2026, 12, 30}).value_or(""), kUnderAgeThisYear);
  EXPECT_FALSE(CheckRegistration(form, false, {2026, 12, 31}).has_value());
}

// February covers each branch of the leap year rule: 2024 divides by 4, 1900 by 100 but not by
// 400, and 2000 by 400.
TEST(RegistrationChecksTest, MonthLengths) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  const std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The year 2023 is a common one, so February has 28 days in the list. Months count from 1 and
  // the array from 0, hence the subtraction.
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(DaysInMonth(2023, month), lengths[static_cast<size_t>(month - 1)]) << month;
  }
  // A month outside 1 to 12 has length 0, so no day from 1 upwards fits in it.
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

// Leading zeros are decimal padding, not an octal mark: 0042 is 42, where octal would give 34. The
// largest 32-bit signed value is accepted and the next one refused, and a refusal is an empty
// optional, distinct from the number 0.
TEST(RegistrationChecksTest, WholeNumbers) {
  EXPECT_EQ(ParseWholeNumber("0042"), 42);
  EXPECT_EQ(ParseWholeNumber("2147483647"), 2147483647);
  EXPECT_FALSE(ParseWholeNumber("2147483648"));
  EXPECT_FALSE(ParseWholeNumber(""));
  EXPECT_FALSE(ParseWholeNumber("-1"));
  EXPECT_FALSE(ParseWholeNumber("1 2"));
  EXPECT_FALSE(ParseWholeNumber("١٢"));  // digits of another script are not typed digits
}

TEST(RegistrationChecksTest, LogInChecksInTheirOrder) {
  struct Case {
    const char* email;
    const char* password;
    const char* message;
  } cases[] = {
      {"", "", "Por favor\ningresa un e-mail\ny una contraseña"},
      {"a@b.co", "", "Por favor\ningresa un e-mail\ny una contraseña"},
      {"a@b.co", "clave", "Por favor\ningresa un e-mail"},
      // Six characters in eight bytes: characters count, not bytes.
      {"ñá@b.c", "clave", "Por favor\ningresa un e-mail"},
      {"ana@b.co", "", "Por favor\ningresa una\ncontraseña"},
      {"anabcdef", "clave", "Por favor\ningresa un\ne-mail valido"},
      {"ana@bcdef", "clave", "Por favor\ningresa un\ne-mail valido"},
      {"ana.b@cdef", "clave", "Por favor\ningresa un\ne-mail valido"},
      {"a@b@c.com", "clave", "Por favor\ningresa un\ne-mail valido"},
      {"a@b.c@com", "clave", nullptr},
      {"ana@b.co", "clave", nullptr},
      {"ANA@MAIL.COM", "x", nullptr},
  };
  for (const Case& test : cases) {
    const std::optional<std::string> message = CheckLogin(test.email, test.password);
    if (test.message == nullptr) {
      EXPECT_FALSE(message.has_value()) << test.email;
    } else {
      EXPECT_EQ(message.value_or("(pasa)"), test.message) << test.email;
    }
  }
}

// Six characters are too few and seven are enough. After the length only the at sign matters here:
// abc@def passes without a dot, which the log-in check would refuse.
TEST(RegistrationChecksTest, RecoveryChecks) {
  EXPECT_EQ(CheckRecoveryEmail("").value_or(""), "Por favor\ningresa un e-mail");
  EXPECT_EQ(CheckRecoveryEmail("abc@de").value_or(""), "Por favor\ningresa un e-mail");
  EXPECT_EQ(CheckRecoveryEmail("abcdefg").value_or(""), "Por favor\ningresa un e-mail\nválido");
  EXPECT_FALSE(CheckRecoveryEmail("abc@def").has_value());
}

// Dots may separate parts of the name but not begin, end or double them, and the domain needs at
// least one dot and no label with a hyphen at either end. Letters outside the plain alphabet are
// refused.
TEST(RegistrationChecksTest, EmailPattern) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"juan.perez@mail.com", true},
      {"JUAN.PEREZ@MAIL.COM.AR", true},
      {"a+b!#$%&'*/=?^_`{|}~-@x-y.z9", true},
      {"juan@mail.com\n", true},  // the end anchor allows one final line break
      {"juan@mail", false},
      {"juan@@mail.com", false},
      {"juan perez@mail.com", false},
      {".juan@mail.com", false},
      {"juan.@mail.com", false},
      {"juan..perez@mail.com", false},
      {"juan@-mail.com", false},
      {"juan@mail-.com", false},
      {"juan@mail.com.", false},
      {"jüan@mail.com", false},
      {" juan@mail.com", false},
      {"juan@mail.com\n\n", false},
      {"", false},
  };
  for (const Case& test : cases) EXPECT_EQ(IsValidEmail(test.text), test.valid) << test.text;
}

TEST(RegistrationChecksTest, EmailPatternGivesUpOnHostileTexts) {
  // Nested repetitions over a text that almost matches: refused, not stuck.
  std::string hostile = "a@";
  for (int index = 0; index < 20000; ++index) hostile += "a-a.";
  // The closing hyphen spoils the last label, so the whole text of 80,003 characters must fail
  // after matching almost to its end. A matcher that retried every split would hang here instead
  // of failing the expectation.
  hostile += "-";
  EXPECT_FALSE(IsValidEmail(hostile));
}

TEST(RegistrationChecksTest, CodesHaveTheLengthAndAlphabetAndUseAllOfIt) {
  // Zero and negative lengths give an empty code, so a caller needs no check of its own before
  // asking.
  EXPECT_EQ(GenerateCode(0), "");
  EXPECT_EQ(GenerateCode(-3), "");
  // Indexed by character code and zeroed by the braces, since the counts start from whatever is
  // stored.
  std::array<int, 128> counts{};
  constexpr int kCodes = 10000;
  std::set<std::string> distinct;
  for (int index = 0; index < kCodes; ++index) {
    const std::string code = GenerateCode(6);
    ASSERT_EQ(code.size(), 6u);
    for (char character : code) {
      // Asserting before the increment keeps the index inside the array: a character outside the
      // alphabet ends the test before it is used as a position.
      ASSERT_NE(kCodeAlphabet.find(character), std::string_view::npos) << code;
      ++counts[static_cast<unsigned char>(character)];
    }
    distinct.insert(code);
  }
  // 60,000 uniform draws over 62 characters: about 968 each, standard deviation about 31.
  // The band is eight deviations wide on each side.
  for (char character : kCodeAlphabet) {
    // The cast goes through unsigned char because plain char may be signed, and a negative value
    // would index before the array.
    const int count = counts[static_cast<unsigned char>(character)];
    EXPECT_GT(count, 720) << character;
    EXPECT_LT(count, 1220) << character;
  }
  // 62^6 codes: a repeat among 10,000 is possible but rare (about 0.1 %); many would mean a
  // weak source.
  EXPECT_GE(distinct.size(), static_cast<size_t>(kCodes - 2));
}

}  // namespace
}  // namespace truco::profile
