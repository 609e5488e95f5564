// The address and verb of a command's request.
//
// Address: the base address (trimmed, always ending in "/") followed by the command type's
// route without a leading "/", each "{Field}" placeholder replaced by the text of the command's
// field of that name, percent-encoded as one path segment. A placeholder whose field does not
// exist or holds no value (an unset optional text), and a "{" without a closing "}", stay as
// they are. Numbers and bools have a text form; nested records and lists have none.
//
// Verb: the route's verb, "GET" when the command type declares none; the request is a GET when
// the verb, lower-cased, is "get", and a POST otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/rest/Record.h"

namespace Tools::REST::Commands {

class RestUriBinder {
 public:
  explicit RestUriBinder(std::string_view baseUri);

  const std::string& baseUri() const { return baseUri_; }

  template <Command C>
  std::string UriForCommand(const C& command) const {
    std::string_view path;
    if constexpr (HasRestAttribute<C>) path = RestAttribute(C::Rest).Path;
    return BindPath(path, [&command](std::string_view name) { return FieldText(command, name); });
  }

  template <Command C>
  static std::string_view VerbForCommand() {
    if constexpr (HasRestAttribute<C>) {
      return RestAttribute(C::Rest).Verb;
    } else {
      return RestAttribute::GET;
    }
  }
  template <Command C>
  std::string_view VerbForCommand(const C&) const {
    return VerbForCommand<C>();
  }

  static bool IsGet(std::string_view verb);

  using FieldLookup = std::function<std::optional<std::string>(std::string_view name)>;
  // Base address + the route with its placeholders filled through `lookup`.
  std::string BindPath(std::string_view path, const FieldLookup& lookup) const;

  // RFC 3986 path segment: unreserved, sub-delims, ":" and "@" stay; every other byte is %XX.
  static std::string EncodePathSegment(std::string_view text);

  // The text form of the command's field `name`, or nothing when there is no such field or it
  // holds no value.
  template <Command C>
  static std::optional<std::string> FieldText(const C& command, std::string_view name) {
    std::optional<std::string> text;
    C::VisitFields(command, [&](const char* fieldName, const auto& field) {
      if (text || name != fieldName) return;
      text = TextOf(field);
    });
    return text;
  }

 private:
  template <class F>
  static std::optional<std::string> TextOf(const F& field) {
    if constexpr (std::is_same_v<F, std::string>) {
      return field;
    } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
      return field;
    } else if constexpr (std::is_same_v<F, bool>) {
      return std::string(field ? "true" : "false");
    } else if constexpr (std::is_enum_v<F>) {
      return std::to_string(static_cast<std::underlying_type_t<F>>(field));
    } else if constexpr (std::is_integral_v<F>) {
      return std::to_string(field);
    } else if constexpr (std::is_floating_point_v<F>) {
      return FloatText(static_cast<double>(field));
    } else {
      return std::nullopt;
    }
  }
  static std::string FloatText(double value);

  std::string baseUri_;
};

}  // namespace Tools::REST::Commands
