/*
 * Builds request addresses: the base is normalised once at construction, then each route has its
 * placeholders filled with encoded texts and is appended to it. BindPath knows nothing of
 * commands; it asks a lookup by name, which UriForCommand backs with the command's fields.
 */
#include "tools/rest/RestUriBinder.h"

#include <cctype>
#include <charconv>

namespace Tools::REST::Commands {

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// "/", "?", "#" and "%" reach the default case and are encoded, so a field's text cannot add a
// segment or a query. The parameter is unsigned because std::isalnum is undefined for negative
// char values.
bool StaysInSegment(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':  // sub-delims
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // `from` must not be empty, or the loop would not end; here it holds at least the two braces.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}
}  // namespace

RestUriBinder::RestUriBinder(std::string_view baseUri) {
  size_t first = 0;
  size_t last = baseUri.size();
  while (first < last && IsBlank(baseUri[first])) ++first;
  while (last > first && IsBlank(baseUri[last - 1])) --last;
  baseUri_ = std::string(baseUri.substr(first, last - first));
  // A blank base becomes just "/".
  if (baseUri_.empty() || baseUri_.back() != '/') baseUri_ += '/';
}

bool RestUriBinder::IsGet(std::string_view verb) {
  if (verb.size() != 3) return false;
  return std::tolower(static_cast<unsigned char>(verb[0])) == 'g' &&
         std::tolower(static_cast<unsigned char>(verb[1])) == 'e' &&
         std::tolower(static_cast<unsigned char>(verb[2])) == 't';
}

std::string RestUriBinder::BindPath(std::string_view route, const FieldLookup& lookup) const {
  std::string path(route);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);

  size_t open = path.find('{');
  while (open != std::string::npos) {
    const size_t close = path.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string name = path.substr(open + 1, close - open - 1);
    // With no value the search moves on past the closing brace, which is what keeps the loop from
    // finding the same placeholder again.
    size_t next = close + 1;
    if (std::optional<std::string> value = lookup(name)) {
      const std::string encoded = EncodePathSegment(*value);
      // Every occurrence is filled at once; the search goes on after the filled text (which
      // holds no "{" once encoded).
      ReplaceAll(path, "{" + name + "}", encoded);
      // For "users/{Id}/x" with Id 42, open is 6 and the encoded text has 2 characters, so the
      // search goes on at 8, the "/" after 42.
      next = open + encoded.size();
    }
    open = path.find('{', next);
  }
  return baseUri_ + path;
}

std::string RestUriBinder::EncodePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (StaysInSegment(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      // High half first: a space (0x20) gives %20.
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string RestUriBinder::FloatText(double value) {
  char text[32];
  // Without a format argument this gives the shortest text that reads back as the same double,
  // with "." in any locale.
  auto [end, code] = std::to_chars(text, text + sizeof(text), value);
  if (code != std::errc()) return {};
  return std::string(text, end);
}

}  // namespace Tools::REST::Commands
