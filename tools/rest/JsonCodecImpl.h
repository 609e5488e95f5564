// Definitions of the record JSON codec (see JsonCodec.h). Include only where the codec is
// instantiated for a set of record types. Reading and writing share one JSON type (the ordered
// one), so the library is compiled once per program part.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/rest/JsonCodec.h"
#include "tools/rest/Record.h"

namespace Tools::REST::Commands::json {

using OrderedJson = nlohmann::ordered_json;

// The double nearest to the shortest decimal form of the float, so 0.1f is written "0.1".
inline double ShortestDouble(float value) {
  // Non-finite values skip the trip through text; the JSON library writes them as null.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char text[32];
  // Widening 0.1f directly would print as 0.10000000149011612; its shortest text "0.1" read back
  // as a double prints as 0.1. One byte is held back because to_chars adds no terminator and
  // strtod needs one.
  auto [end, code] = std::to_chars(text, text + sizeof(text) - 1, value);
  if (code != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(text, nullptr);
}

// The branch is chosen at compile time from the field's type, and lists, optionals and records
// recurse. bool comes before the integers because it also counts as an integral type.
template <class T>
void WriteValue(OrderedJson& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out = value;
  } else if constexpr (std::is_enum_v<T>) {
    out = static_cast<std::underlying_type_t<T>>(value);
  } else if constexpr (std::is_integral_v<T>) {
    out = value;
  } else if constexpr (std::is_floating_point_v<T>) {
    out = ShortestDouble(static_cast<float>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = value;
  } else if constexpr (kIsOptional<T>) {
    if (value) {
      WriteValue(out, *value);
    } else {
      // Absence does not survive a round trip: an absent string is written as "" and read back as
      // a present, empty one.
      WriteValue(out, typename T::value_type{});
    }
  } else if constexpr (kIsList<T>) {
    out = OrderedJson::array();
    for (const auto& element : value) {
      OrderedJson item;
      WriteValue(item, element);
      out.push_back(std::move(item));
    }
  } else {
    static_assert(Record<T>, "a JSON field must be a number, bool, enum, string, list or record");
    out = OrderedJson::object();
    // Indexing by name creates the member, and the ordered JSON type keeps the order in which the
    // fields are visited.
    T::VisitFields(value,
                   [&out](const char* name, const auto& field) { WriteValue(out[name], field); });
  }
}

inline std::string KindOf(const OrderedJson& in) {
  return in.type_name();
}

// Refuses fractions and floating forms such as 1.0, and leaves `value` untouched on failure. The
// unsigned test comes first because is_number_integer also holds for unsigned numbers, and those
// above the int64_t range would not survive the signed path. For a 32-bit int, 3000000000 exceeds
// 2147483647 and fails.
template <class Integer>
bool ReadInteger(const OrderedJson& in, Integer& value) {
  if (in.is_number_unsigned()) {
    const auto number = in.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) return false;
    value = static_cast<Integer>(number);
    return true;
  }
  if (in.is_number_integer()) {
    const auto number = in.get<int64_t>();
    if (number < static_cast<int64_t>(std::numeric_limits<Integer>::min()) ||
        number > static_cast<int64_t>(std::numeric_limits<Integer>::max())) {
      return false;
    }
    value = static_cast<Integer>(number);
    return true;
  }
  return false;
}

template <class T>
bool ReadValue(const OrderedJson& in, T& value, std::string& error, const std::string& path) {
  if (in.is_null()) {
    // Null empties an optional even if the caller had filled it; other fields keep what they hold.
    if constexpr (kIsOptional<T>) value.reset();
    return true;  // a null member keeps its default
  }
  auto fail = [&](const char* expected) {
    error = "\"" + path + "\": se esperaba " + expected + " y llegó " + KindOf(in);
    return false;
  };
  if constexpr (std::is_same_v<T, bool>) {
    if (!in.is_boolean()) return fail("true o false");
    value = in.get<bool>();
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> number{};
    if (!ReadInteger(in, number)) return fail("un número entero de 32 bits");
    // Only the range of the underlying type is checked, so the result may match no named
    // enumerator.
    value = static_cast<T>(number);
  } else if constexpr (std::is_integral_v<T>) {
    if (!ReadInteger(in, value)) {
      return fail(sizeof(T) == 8 ? "un número entero de 64 bits" : "un número entero de 32 bits");
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!in.is_number()) return fail("un número");
    const double number = in.get<double>();
    // Converting a double beyond the field's range is undefined, so it is refused first: 1e39 is
    // over a float's limit of about 3.4e38.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<T>::max()) {
      return fail("un número dentro del rango de float");
    }
    value = static_cast<T>(number);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!in.is_string()) return fail("un texto");
    value = in.get<std::string>();
  } else if constexpr (kIsOptional<T>) {
    // A value already present is read into, so members the JSON lacks keep their earlier contents.
    if (!value) value.emplace();
    return ReadValue(in, *value, error, path);
  } else if constexpr (kIsList<T>) {
    if (!in.is_array()) return fail("una lista");
    // The JSON list replaces the old elements. A null element still takes its place, as a default
    // one.
    value.clear();
    value.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      value.emplace_back();
      // The index goes into the path, so a bad third element of "items" is reported as "items[2]".
      if (!ReadValue(in[i], value.back(), error, path + "[" + std::to_string(i) + "]")) {
        return false;
      }
    }
  } else {
    static_assert(Record<T>, "a JSON field must be a number, bool, enum, string, list or record");
    if (!in.is_object()) return fail("un objeto");
    bool ok = true;
    T::VisitFields(value, [&](const char* name, auto& field) {
      // The visitor has no way to stop early; after a failure the remaining fields are passed
      // over, which also keeps the first error message.
      if (!ok) return;
      auto member = in.find(name);
      if (member == in.end()) return;
      // Nested names are joined with dots, as in "user.name"; the outermost record has an empty
      // path and adds no dot.
      ok = ReadValue(*member, field, error, path.empty() ? name : path + "." + name);
    });
    return ok;
  }
  return true;
}

template <class T>
OrderedJson ToJsonValue(const T& value) {
  OrderedJson out;
  WriteValue(out, value);
  return out;
}

template <class T>
bool FromJsonValue(const OrderedJson& in, T& value, std::string& error) {
  return ReadValue(in, value, error, "");
}

inline std::string Dump(const OrderedJson& value) {
  // An indent of -1 gives one compact line, false leaves non-ASCII text as UTF-8, and the replace
  // handler prevents an exception on invalid bytes.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace Tools::REST::Commands::json

namespace Tools::REST::Commands {

template <class T>
std::string WriteJson(const T& value) {
  return json::Dump(json::ToJsonValue(value));
}

template <class T>
bool ReadJson(std::string_view text, T& value, std::string& error) {
  // With exceptions turned off, malformed text yields a discarded value, tested next, instead of a
  // throw.
  const json::OrderedJson parsed =
      json::OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) {
    error = "el texto no es JSON válido";
    return false;
  }
  // Needed besides the check in ReadValue, which would accept a top-level null as success.
  if (!parsed.is_object()) {
    error = "se esperaba un objeto JSON y llegó " + json::KindOf(parsed);
    return false;
  }
  return json::FromJsonValue(parsed, value, error);
}

}  // namespace Tools::REST::Commands
