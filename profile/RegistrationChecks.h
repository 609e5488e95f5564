// The checks of the profile screen's forms, the e-mail pattern and the activation code.
//
// Pure functions over the typed texts: no screen, no store, no clock (the caller passes today's
// date). Each check function returns the Spanish message of the first check that fails, in the
// order the screen applies them, or nothing when every check passes.
//
// Numbers are typed in digits-only fields; a text that is not a whole number that fits a
// 32-bit integer (too many digits, or anything but digits) counts as an invalid value of its
// field: a month or a day outside every range, a year that fails the age check, a DNI that is
// not filled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace truco::profile {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// Today in the device's local time zone.
CivilDate LocalToday();

bool IsLeapYear(int64_t year);
// 31, 30, 29 or 28; 0 for a month outside 1..12.
int DaysInMonth(int64_t year, int64_t month);

// Characters of a UTF-8 text (code points, not bytes).
size_t CharacterCount(std::string_view utf8);

// A text of decimal digits only that fits a 32-bit integer; nothing otherwise (empty included).
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// What the registration panel holds when its sign-up/update button validates.
struct RegistrationForm {
  std::string firstName;
  std::string surname;
  std::string dni;
  std::string day;
  std::string month;
  std::string year;
  std::string city;
  std::string phone;
  std::string code;
  int provinceIndex = 0;  // option 0: no province chosen
};

// The registration checks in their order. While logged out the code typed must have six
// characters; whether it is the code e-mailed is the backend's verdict on CreateUser (it makes
// and mails the code itself), shown by PlayerController.
std::optional<std::string> CheckRegistration(const RegistrationForm& form, bool loggedIn,
                                             CivilDate today);

// The log-in checks of the profile panel (e-mail and password as typed).
std::optional<std::string> CheckLogin(const std::string& email, const std::string& password);

// The password-recovery button's checks while logged out.
std::optional<std::string> CheckRecoveryEmail(const std::string& email);

// The text in lower case (Unicode, root locale), as e-mail addresses are compared.
std::string LowerCase(const std::string& utf8);

// True when the whole text is an e-mail address by the registration's pattern (case ignored).
bool IsValidEmail(const std::string& emailAddress);

// The 62 characters an activation code is made of.
inline constexpr std::string_view kCodeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A fresh activation code of `length` characters, each drawn independently and uniformly from
// kCodeAlphabet by the operating system's cryptographically secure generator (libsodium), so a
// code cannot be guessed from the time it was made. Empty for a length of 0 or less.
std::string GenerateCode(int length);

}  // namespace truco::profile
