// What every backend request gives back: a status and the payload of the command's type.
//
// Status.Value is a ResultCode from the backend, or -1 when the request failed in transport,
// the server answered with an HTTP error status, or the answer could not be read. Only OK (200)
// counts as success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Tools::REST::Commands {

enum class ResultCode : int32_t {
  OK = 200,
  CREATED = 201,
  NO_CONTENT = 204,
  BAD_REQUEST = 400,
  UNAUTHORIZED = 401,
  FORBIDDEN = 403,
  NOT_FOUND = 404,
  REQUEST_TIMEOUT = 408,
  INVALID_EMAIL = 600,
  NULL_ATTRIBUTE_DETECTED = 601,
  NOT_ENOUGH_PLAYERS = 602,
  UNKNOWN_ERROR = 603,
  OUT_OF_TIME = 604,
  BROKEN_TOURNAMENT = 605,
  NOT_ALLOWED = 606,
  AUTH_ERROR = 607,
  USER_ALREADY_EXIST = 608,
  EMAIL_ERROR = 609,
  NOT_HANDLED_EXCEPTION = 610,
  GENERAL_ERROR = 700,
  INVALID_TOKEN = 701,
  DB_ERROR = 702,
  USER_WITHOUT_PROJECT = 703,
  PRIVILEGES_ERROR = 704,
  INVALID_USER = 705,
};

// Callers compare status values with codes directly: `result.Status.Value == ResultCode::OK`.
constexpr bool operator==(int32_t value, ResultCode code) {
  return value == static_cast<int32_t>(code);
}

// The code's name ("AUTH_ERROR"), or empty for a value that is not a code.
std::string_view ResultCodeName(int32_t value);

// The value that marks a failure before any backend code was read.
inline constexpr int32_t kTransportFailure = -1;

struct ResultStatus {
  int32_t Value = 0;
  std::string Name;
  std::string Description;

  ResultStatus() = default;
  ResultStatus(int32_t value, std::string name) : Value(value), Name(std::move(name)) {}
  ResultStatus(int32_t value, std::string name, std::string description)
      : Value(value), Name(std::move(name)), Description(std::move(description)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Value", self.Value);
    visit("Name", self.Name);
    visit("Description", self.Description);
  }
};

// An empty payload record, for commands that answer nothing.
struct NullPayload {
  template <class Self, class Visit>
  static void VisitFields(Self&, Visit&&) {}
};

// Payload is empty when the request failed or the answer carried no "Payload" (or null).
template <class D>
struct Result {
  ResultStatus Status;
  std::optional<D> Payload;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Status", self.Status);
    visit("Payload", self.Payload);
  }
};

}  // namespace Tools::REST::Commands
