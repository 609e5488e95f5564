/*
 * Judges typed form texts and hands back the message to show, stopping at the first rule broken.
 * The small helpers count characters, parse digits and know the calendar; the form checks are
 * built on them, and later rules rely on values that earlier ones proved present. E-mail matching
 * goes through one shared compiled pattern, and activation codes come from libsodium's random
 * source.
 */
#include "profile/RegistrationChecks.h"

#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <mutex>

#include "engine/Log.h"

namespace truco::profile {

namespace {

constexpr const char* kCompleteAllFields = "Por favor complete todos los campos";
constexpr const char* kYearDigits = "El año de nacimiento debe tener\n4 dígitos";
constexpr const char* kInvalidDate = "Por favor ingrese una fecha válida";
constexpr const char* kUnderAge =
    "Debes tener al menos 18 años para poder\nregistrarte y participar en los torneos";
// Worded slightly differently from kUnderAge: this one is for a person whose eighteenth birthday
// falls later in the current year.
constexpr const char* kUnderAgeThisYear =
    "Debes tener al menos 18 años para poder\nregistrarte y participar de torneos";
constexpr const char* kWrongPhone = "Por favor ingresa un número\nde teléfono correcto";
constexpr const char* kCodeLength = "La clave debe contener 6 caracteres";

constexpr int kMinimumAge = 18;
constexpr size_t kCodeCharacters = 6;

// The registration's e-mail pattern, as the backend expects addresses.
constexpr const char* kEmailPattern =
    R"re(\A(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)\Z)re";
// Bounds the matcher's backtracking on hostile texts (a few milliseconds of work); a text that
// reaches it is not an address anyone typed.
constexpr int32_t kEmailMatchTimeLimit = 200;

// Compiled once, on first use, and shared; each check makes its own matcher from it. The case flag
// is needed because the pattern lists only lower-case letters. If compilation fails, null is kept
// for the rest of the run and IsValidEmail rejects every address.
const icu::RegexPattern* EmailPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(kEmailPattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) {
      log::Line("Perfil: no se pudo compilar el patrón de e-mail: ", u_errorName(status));
      compiled.reset();
    }
    return compiled;
  }();
  return pattern.get();
}

bool IsEmpty(const std::string& text) {
  return text.empty();
}

}  // namespace

CivilDate LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the local time cannot be worked out, this early date makes the age check refuse anyone born
  // after 1952 instead of letting minors through.
  if (localtime_r(&now, &local) == nullptr) return {1970, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Zero for an unknown month makes any day from 1 up too large. For February, 2000 gives 29 and
// 1900 gives 28.
int DaysInMonth(int64_t year, int64_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  for (char byte : utf8) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "año", four bytes long,
    // counts as three characters.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The digit loop is needed because from_chars alone would accept a leading minus. "007" gives 7,
// while "2147483648" is one past the 32-bit maximum and gives nothing.
std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char character : text) {
    if (character < '0' || character > '9') return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> CheckRegistration(const RegistrationForm& form, bool loggedIn,
                                             CivilDate today) {
  // 1. Every field filled in, a DNI of at least seven digits and a province chosen.
  if (IsEmpty(form.firstName) || IsEmpty(form.surname) || IsEmpty(form.day) ||
      IsEmpty(form.month) || IsEmpty(form.year) || IsEmpty(form.phone) || IsEmpty(form.city) ||
      CharacterCount(form.dni) <= 6 || !ParseWholeNumber(form.dni) || form.provinceIndex == 0) {
    return kCompleteAllFields;
  }
  // 2. A four-digit year at least (a longer one is left to the age check).
  if (CharacterCount(form.year) < 4) return kYearDigits;
  // 3. A real month.
  const std::optional<int32_t> month = ParseWholeNumber(form.month);
  if (!month || *month < 1 || *month > 12) return kInvalidDate;
  // 4. Born at least eighteen calendar years ago.
  const std::optional<int32_t> year = ParseWholeNumber(form.year);
  // The -1 stands for an unparsable year and fails the next test, so *year is read further down
  // only when it holds a value.
  const int64_t age = year ? int64_t{today.year} - *year : int64_t{-1};
  if (age < kMinimumAge) return kUnderAge;
  // 5. A real day of that month in that year.
  const std::optional<int32_t> day = ParseWholeNumber(form.day);
  if (!day || *day < 1 || *day > DaysInMonth(*year, *month)) return kInvalidDate;
  // 6. Turning eighteen this year: the birthday must have come.
  if (age == kMinimumAge) {
    // If today is day 10 of month 5, a birthday on day 10 passes and one on day 11 does not. Ages
    // above eighteen skip this test.
    const bool birthdayCame = *month < today.month || (*month == today.month && *day <= today.day);
    if (!birthdayCame) return kUnderAgeThisYear;
  }
  // 7. A phone number of seven digits at least.
  if (CharacterCount(form.phone) < 7) return kWrongPhone;
  // 8. A new account carries a code of six characters (the backend checks it is the mailed one).
  if (!loggedIn && CharacterCount(form.code) != kCodeCharacters) return kCodeLength;
  return std::nullopt;
}

std::optional<std::string> CheckLogin(const std::string& email, const std::string& password) {
  if (CharacterCount(email) < 7) {
    return password.empty() ? "Por favor\ningresa un e-mail\ny una contraseña"
                            : "Por favor\ningresa un e-mail";
  }
  if (password.empty()) return "Por favor\ningresa una\ncontraseña";
  // At least one "@", and a "." after the first one before any further "@".
  const size_t at = email.find('@');
  bool shaped = at != std::string::npos;
  if (shaped) {
    const size_t nextAt = email.find('@', at + 1);
    const std::string_view domain = std::string_view(email).substr(
        at + 1, nextAt == std::string::npos ? std::string_view::npos : nextAt - at - 1);
    shaped = domain.find('.') != std::string_view::npos;
  }
  if (!shaped) return "Por favor\ningresa un\ne-mail valido";
  return std::nullopt;
}

std::optional<std::string> CheckRecoveryEmail(const std::string& email) {
  if (CharacterCount(email) <= 6) return "Por favor\ningresa un e-mail";
  if (email.find('@') == std::string::npos) return "Por favor\ningresa un e-mail\nválido";
  return std::nullopt;
}

std::string LowerCase(const std::string& utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  // The root locale keeps the result the same on every device; under Turkish rules "I" would
  // become a dotless "ı".
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return lowered;
}

bool IsValidEmail(const std::string& emailAddress) {
  const icu::RegexPattern* pattern = EmailPattern();
  if (pattern == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this text without copying it, so the text must be declared first and
  // live longer.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(emailAddress);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return false;
  matcher->setTimeLimit(kEmailMatchTimeLimit, status);
  const bool found = matcher->find(status);
  // Reaching the time limit sets an error status, so a match that was cut short counts as invalid.
  return U_SUCCESS(status) && found;
}

std::string GenerateCode(int length) {
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    if (sodium_init() < 0) log::Line("Perfil: no se pudo iniciar libsodium");
  });
  std::string code;
  if (length <= 0) return code;
  code.reserve(static_cast<size_t>(length));
  const auto alphabetSize = static_cast<uint32_t>(kCodeAlphabet.size());
  for (int index = 0; index < length; ++index) {
    // A random byte modulo 62 would favour the first 8 characters, since 256 is 4 times 62 plus 8;
    // randombytes_uniform avoids that bias.
    code.push_back(kCodeAlphabet[randombytes_uniform(alphabetSize)]);
  }
  return code;
}

}  // namespace truco::profile
