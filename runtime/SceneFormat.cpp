/*
 * Turns single fields of a JSON object into numbers, flags, text, vectors, colors and text lists.
 * A Read overload looks its key up, checks the JSON type and assigns the target once the whole
 * value has passed. A mismatch goes to the context's Fail, which does not return, so the target
 * keeps its old value. The color parsers instead return false on malformed input, and Read turns
 * that into the error.
 */
#include "runtime/SceneFormat.h"

#include <cstdlib>

namespace truco::runtime::format {

namespace {
// The result points into `fields` and is good only as long as that JSON is. A key holding null
// counts as present, so it then fails the type check.
const nlohmann::json* Field(const nlohmann::json& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? nullptr : &*found;
}

[[noreturn]] void WrongType(const char* key, const char* expected, const LoadContext& context) {
  context.Fail(std::string("el campo \"") + key + "\" debe ser " + expected);
}

// Writes to `out` as it goes, so a bad later element leaves earlier ones written; callers pass a
// local array and copy it on success. `out` needs room for `maximum` values, and positions beyond
// the JSON array keep the caller's defaults.
bool ReadFloats(const nlohmann::json& value, float* out, size_t minimum, size_t maximum) {
  if (!value.is_array() || value.size() < minimum || value.size() > maximum) return false;
  for (size_t index = 0; index < value.size(); ++index) {
    if (!value[index].is_number()) return false;
    out[index] = value[index].get<float>();
  }
  return true;
}
}  // namespace

void Read(const nlohmann::json& fields, const char* key, float& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    if (!value->is_number()) WrongType(key, "un número", context);
    out = value->get<float>();
  }
}

void Read(const nlohmann::json& fields, const char* key, int& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    // 3 is accepted, while 3.0 is a JSON float and is refused.
    if (!value->is_number_integer()) WrongType(key, "un entero", context);
    out = value->get<int>();
  }
}

void Read(const nlohmann::json& fields, const char* key, bool& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    if (!value->is_boolean()) WrongType(key, "true o false", context);
    out = value->get<bool>();
  }
}

void Read(const nlohmann::json& fields, const char* key, std::string& out,
          const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    if (!value->is_string()) WrongType(key, "un texto", context);
    out = value->get<std::string>();
  }
}

void Read(const nlohmann::json& fields, const char* key, Vec2& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    float numbers[2] = {out.x, out.y};
    if (!ReadFloats(*value, numbers, 2, 2)) WrongType(key, "[x, y]", context);
    out = {numbers[0], numbers[1]};
  }
}

void Read(const nlohmann::json& fields, const char* key, Vec3& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    // z starts at 0, not at out.z: [4, 5] gives (4, 5, 0) whatever the target held.
    float numbers[3] = {out.x, out.y, 0};
    if (!ReadFloats(*value, numbers, 2, 3)) WrongType(key, "[x, y] o [x, y, z]", context);
    out = {numbers[0], numbers[1], numbers[2]};
  }
}

void Read(const nlohmann::json& fields, const char* key, Color& out, const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    if (!ParseColor(*value, out)) WrongType(key, "un color (\"#rrggbb\" o [r, g, b, a])", context);
  }
}

void Read(const nlohmann::json& fields, const char* key, std::vector<std::string>& out,
          const LoadContext& context) {
  if (const auto* value = Field(fields, key)) {
    if (!value->is_array()) WrongType(key, "una lista de textos", context);
    std::vector<std::string> result;
    for (const auto& entry : *value) {
      if (!entry.is_string()) WrongType(key, "una lista de textos", context);
      result.push_back(entry.get<std::string>());
    }
    out = std::move(result);
  }
}

bool ParseHexColor(const std::string& text, Color& out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  for (size_t index = 1; index < text.size(); ++index) {
    // strtol stops quietly at a non-hex character, so the digits are checked first. isxdigit is
    // undefined for negative char values, hence the cast.
    if (!std::isxdigit(static_cast<unsigned char>(text[index]))) return false;
  }
  auto channel = [&](size_t at) {
    return static_cast<float>(std::strtol(text.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
  };
  // "#ff8000" gives 255/255 = 1, 128/255 = about 0.502, 0, and alpha 1 because it has no fourth
  // pair.
  out = {channel(1), channel(3), channel(5), text.size() == 9 ? channel(7) : 1.0f};
  return true;
}

bool ParseColor(const nlohmann::json& value, Color& out) {
  if (value.is_string()) return ParseHexColor(value.get<std::string>(), out);
  float channels[4] = {1, 1, 1, 1};
  if (!ReadFloats(value, channels, 3, 4)) return false;
  out = {channels[0], channels[1], channels[2], channels[3]};
  return true;
}

}  // namespace truco::runtime::format
