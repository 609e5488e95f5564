/*
 * Translates a status value into the name of its ResultCode through one switch on literal numbers.
 * The cases repeat the enum's values, so a code added there needs a case here too, or its name
 * comes out empty.
 */
#include "tools/rest/Result.h"

namespace Tools::REST::Commands {

std::string_view ResultCodeName(int32_t value) {
  switch (value) {
    case 200:
      return "OK";
    case 201:
      return "CREATED";
    case 204:
      return "NO_CONTENT";
    case 400:
      return "BAD_REQUEST";
    case 401:
      return "UNAUTHORIZED";
    case 403:
      return "FORBIDDEN";
    case 404:
      return "NOT_FOUND";
    case 408:
      return "REQUEST_TIMEOUT";
    case 600:
      return "INVALID_EMAIL";
    case 601:
      return "NULL_ATTRIBUTE_DETECTED";
    case 602:
      return "NOT_ENOUGH_PLAYERS";
    case 603:
      return "UNKNOWN_ERROR";
    case 604:
      return "OUT_OF_TIME";
    case 605:
      return "BROKEN_TOURNAMENT";
    case 606:
      return "NOT_ALLOWED";
    case 607:
      return "AUTH_ERROR";
    case 608:
      return "USER_ALREADY_EXIST";
    case 609:
      return "EMAIL_ERROR";
    case 610:
      return "NOT_HANDLED_EXCEPTION";
    case 700:
      return "GENERAL_ERROR";
    case 701:
      return "INVALID_TOKEN";
    case 702:
      return "DB_ERROR";
    case 703:
      return "USER_WITHOUT_PROJECT";
    case 704:
      return "PRIVILEGES_ERROR";
    case 705:
      return "INVALID_USER";
    default:
      // Covers 0 and kTransportFailure (-1) too. The other results view string literals, so they
      // stay valid for the whole run.
      return {};
  }
}

}  // namespace Tools::REST::Commands
