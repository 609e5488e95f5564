// The e-mail addresses the accounts accept: the registration screen's pattern, checked by hand
// (std::regex cost more than the rest of a short request). Lower-case ASCII only: callers lower
// the text first.
//
//   local  = atom ("." atom)*          atom  = 1* of a-z 0-9 ! # $ % & ' * + / = ? ^ _ ` { | } ~ -
//   domain = (label ".")+ label        label = [a-z0-9] ([a-z0-9-]* [a-z0-9])?
#pragma once

#include <string_view>

namespace truco::backend {

inline bool IsEmailAddress(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  auto atomCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
  };
  // Local part: no empty atom, so no leading, trailing or doubled dot.
  if (local.empty() || local.front() == '.' || local.back() == '.') return false;
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i] == '.') {
      if (local[i + 1] == '.') return false;
    } else if (!atomCharacter(local[i])) {
      return false;
    }
  }
  // Domain: at least two labels; each starts and ends with a letter or digit.
  size_t labels = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!alnum(label.front()) || !alnum(label.back())) return false;
    for (char c : label) {
      if (!alnum(c) && c != '-') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

}  // namespace truco::backend
