// Rich text: inline tags <color=#rrggbb(aa)> or <color=name> ... </color> and <b> ... </b>.
// Tags nest; an unknown or malformed tag is shown as written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/Math.h"

namespace truco::runtime {

struct TextRun {
  std::string text;
  std::optional<Color> color;  // none: the text's own colour
  bool bold = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

std::vector<TextRun> ParseRichText(const std::string& text);
// The text without its tags.
std::string StripRichText(const std::string& text);

}  // namespace truco::runtime
