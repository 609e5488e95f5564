// The backend's answers written straight to text from the records' field lists: the same JSON
// the client's record codec writes (fields in declaration order under their names, numbers,
// bools, enums as integers, absent nested records as records of defaults), without building a
// JSON tree first. The tournament list is dominated by this, so it matters.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/rest/Record.h"

namespace truco::backend::wire {

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// become U+FFFD.
inline void AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // A run of characters that need no escape goes in at once.
    size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or 0.
    size_t length = 0;
    uint32_t low = 0x80, high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

template <class T>
void Append(std::string& out, const T& value) {
  using Tools::REST::Commands::kIsList;
  using Tools::REST::Commands::kIsOptional;
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    out += std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    const auto number = static_cast<float>(value);
    if (!std::isfinite(number)) {
      out += "null";
      return;
    }
    char text[32];
    const auto [end, code] = std::to_chars(text, text + sizeof text, number);
    const std::string_view written(text, code == std::errc() ? static_cast<size_t>(end - text) : 0);
    out += written;
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, value);
  } else if constexpr (kIsOptional<T>) {
    if (value) {
      Append(out, *value);
    } else {
      Append(out, typename T::value_type{});
    }
  } else if constexpr (kIsList<T>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      Append(out, element);
    }
    out += ']';
  } else {
    static_assert(Tools::REST::Commands::Record<T>, "a JSON field must be a value or a record");
    out += '{';
    bool first = true;
    T::VisitFields(value, [&](const char* name, const auto& field) {
      if (!first) out += ',';
      first = false;
      AppendString(out, name);
      out += ':';
      Append(out, field);
    });
    out += '}';
  }
}

template <class T>
std::string Write(const T& value) {
  std::string out;
  out.reserve(256);
  Append(out, value);
  return out;
}

}  // namespace truco::backend::wire
