/*
 * Splits text with bold and color tags into runs of one style each. Characters gather in
 * `current`, and a recognized tag flushes them under the old style before changing it. Anything
 * not understood stays in the text as written. StripRichText joins the same runs, so both views
 * agree on what is a tag.
 */
#include "runtime/RichText.h"

#include <map>

#include "runtime/SceneFormat.h"

namespace truco::runtime {

namespace {
bool NamedColor(const std::string& name, Color& out) {
  static const std::map<std::string, Color> kNames = {
      {"white", {1, 1, 1, 1}},      {"black", {0, 0, 0, 1}},
      {"red", {1, 0, 0, 1}},        {"green", {0, 0.5f, 0, 1}},
      {"blue", {0, 0, 1, 1}},       {"yellow", {1, 0.92f, 0.016f, 1}},
      {"orange", {1, 0.65f, 0, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}}};
  auto found = kNames.find(name);
  if (found == kNames.end()) return false;
  out = found->second;
  return true;
}
}  // namespace

std::vector<TextRun> ParseRichText(const std::string& text) {
  std::vector<TextRun> runs;
  std::vector<Color> colors;
  // A count, not a flag: in "<b>a<b>b</b>c</b>" the c is still bold.
  int boldDepth = 0;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    TextRun run{std::move(current), std::nullopt, boldDepth > 0};
    if (!colors.empty()) run.color = colors.back();
    // Neighbours of equal style are joined, so "a<b></b>b" gives the single run "ab".
    if (!runs.empty() && runs.back().color == run.color && runs.back().bold == run.bold) {
      runs.back().text += run.text;
    } else {
      runs.push_back(std::move(run));
    }
    // A moved-from string has no promised content, so it is emptied explicitly.
    current.clear();
  };
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '<') {
      const size_t close = text.find('>', at);
      if (close != std::string::npos) {
        const std::string tag = text.substr(at + 1, close - at - 1);
        bool understood = true;
        Color color;
        if (tag == "b") {
          flush();
          ++boldDepth;
        } else if (tag == "/b" && boldDepth > 0) {
          flush();
          --boldDepth;
        } else if (tag.rfind("color=", 0) == 0) {
          std::string value = tag.substr(6);
          if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
          }
          // Hex is tried before the names; an unknown color pushes nothing, and its closing tag
          // then has no partner of its own.
          if (format::ParseHexColor(value, color) || NamedColor(value, color)) {
            flush();
            colors.push_back(color);
          } else {
            understood = false;
          }
        } else if (tag == "/color" && !colors.empty()) {
          flush();
          colors.pop_back();
        } else {
          understood = false;
        }
        if (understood) {
          at = close + 1;
          continue;
        }
      }
    }
    // Just one character is kept before scanning again, so in "<<b>x" the first "<" is text and
    // the tag after it still works.
    current.push_back(text[at]);
    ++at;
  }
  // Tags left open simply last to the end of the text.
  flush();
  return runs;
}

std::string StripRichText(const std::string& text) {
  std::string plain;
  for (const TextRun& run : ParseRichText(text)) plain += run.text;
  return plain;
}

}  // namespace truco::runtime
