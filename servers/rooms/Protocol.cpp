/*
 * Turns client frames into requests, checks their fields and builds the common reply objects.
 * ReadRequest validates the whole text first, because RawMember, which then cuts out "args",
 * relies on valid JSON; what remains is parsed into the body. Bad input is reported through codes
 * and details rather than exceptions. The rest makes random ids and meters events, with the
 * current time passed in by the caller.
 */
#include "servers/rooms/Protocol.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace truco::rooms {

// The text is immutable and reference-counted, so one frame can be held in several places without
// copying it.
Frame MakeFrame(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

namespace {
// RFC 8259 JSON with a single root; iterative, so deep nesting cannot exhaust the stack. UTF-8
// is not checked again here: the WebSocket layer refuses text frames that are not valid UTF-8.
bool IsValidJson(std::string_view text) {
  rapidjson::MemoryStream input(text.data(), text.size());
  rapidjson::BaseReaderHandler<rapidjson::UTF8<>> ignore;
  rapidjson::Reader reader;
  return !reader.Parse<rapidjson::kParseIterativeFlag>(input, ignore).IsError();
}
}  // namespace

// The caller must look at `code` even when `op` is filled in: a bad rid sets an error but reading
// goes on. The rid is read before the op so that an error about the op can still carry it.
Request ReadRequest(std::string_view text) {
  Request request;
  request.raw = text;
  // The whole frame is checked by a fast validating reader; the object is then read without its
  // top-level "args" (often a large snapshot), which calls copy as text, unchanged.
  if (!IsValidJson(text)) {
    request.code = "BadFrame";
    request.detail = "frame is not valid JSON";
    return request;
  }
  std::string_view args = RawMember(text, "args");
  request.args = args;
  // An empty view means there is no such member, since every JSON value has at least one
  // character.
  if (args.empty()) {
    request.body = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  } else {
    auto at = static_cast<size_t>(args.data() - text.data());
    // A 0 takes the place of the args so that the text stays valid JSON: {"op":"x","args":[1,2]}
    // is parsed as {"op":"x","args":0}.
    std::string shortened;
    shortened.reserve(text.size() - args.size() + 1);
    shortened.append(text.substr(0, at));
    shortened.push_back('0');
    shortened.append(text.substr(at + args.size()));
    request.body = Json::parse(shortened, nullptr, /*allow_exceptions=*/false);
  }
  // Removes the placeholder, and also an "args" that RawMember passed over, such as a repeated key
  // or one spelled with escapes. The type test is needed because erasing by key throws on a
  // non-object.
  if (request.body.is_object()) request.body.erase("args");
  // This parser checks the UTF-8 of strings, which the first one does not, so it can still refuse
  // a frame that passed above.
  if (request.body.is_discarded()) {
    request.code = "BadFrame";
    request.detail = "frame is not valid JSON";
    return request;
  }
  if (!request.body.is_object()) {
    request.code = "BadFrame";
    request.detail = "frame is not a JSON object";
    return request;
  }
  auto rid = request.body.find("rid");
  if (rid != request.body.end()) {
    // A request id is an integer in 1..2^53; anything else is not echoed back.
    if (rid->is_number_integer() && rid->get<int64_t>() >= 1 &&
        rid->get<int64_t>() <= (int64_t{1} << 53)) {
      request.rid = *rid;
    } else {
      // No return here: a missing op further down replaces this error with BadFrame.
      request.code = "BadRequest";
      request.detail = "rid must be an integer in 1..2^53";
    }
  }
  auto op = request.body.find("op");
  if (op == request.body.end() || !op->is_string()) {
    request.code = "BadFrame";
    request.detail = "frame has no string op";
    return request;
  }
  request.op = op->get<std::string>();
  return request;
}

// Scans the text without building values and returns the first top-level match as a view into
// `object`, so the result lives no longer than that buffer. It is empty when the key is absent or
// the text is not an object.
std::string_view RawMember(std::string_view object, std::string_view key) {
  // Skips one JSON value starting at `i` and returns the index after it (the text is valid).
  auto skipString = [&](size_t i) {
    for (++i; i < object.size(); ++i) {
      // Steps over the escaped character, so \" does not end the string.
      if (object[i] == '\\') {
        ++i;
      } else if (object[i] == '"') {
        return i + 1;
      }
    }
    return i;
  };
  auto skipValue = [&](size_t i) {
    if (object[i] == '"') return skipString(i);
    if (object[i] == '{' || object[i] == '[') {
      // One counter serves both bracket kinds, as valid text nests them properly. Strings are
      // skipped whole, so the brace in {"a":"}"} is not counted.
      int depth = 0;
      for (; i < object.size(); ++i) {
        char c = object[i];
        if (c == '"') {
          // One less than the index after the string, because the loop's own increment follows.
          i = skipString(i) - 1;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return i + 1;
        }
      }
      return i;
    }
    // A closing square bracket need not end a bare value here: arrays are skipped whole above, so
    // this only sees direct members of the object.
    while (i < object.size() && object[i] != ',' && object[i] != '}' && object[i] != ' ' &&
           object[i] != '\n' && object[i] != '\t' && object[i] != '\r') {
      ++i;
    }
    return i;
  };
  auto skipSpace = [&](size_t i) {
    while (i < object.size() &&
           (object[i] == ' ' || object[i] == '\n' || object[i] == '\t' || object[i] == '\r')) {
      ++i;
    }
    return i;
  };
  size_t i = skipSpace(0);
  if (i >= object.size() || object[i] != '{') return {};
  i = skipSpace(i + 1);
  while (i < object.size() && object[i] == '"') {
    size_t keyEnd = skipString(i);
    // Drops both quotes. For "ab" starting at 5, keyEnd is 9, so the name starts at 6 and has 9 -
    // 5 - 2 = 2 bytes.
    std::string_view name = object.substr(i + 1, keyEnd - i - 2);
    i = skipSpace(keyEnd);
    if (i >= object.size() || object[i] != ':') return {};
    i = skipSpace(i + 1);
    size_t valueEnd = skipValue(i);
    // Keys with escapes never equal the plain keys asked for here.
    if (name == key) return object.substr(i, valueEnd - i);
    i = skipSpace(valueEnd);
    if (i < object.size() && object[i] == ',') i = skipSpace(i + 1);
  }
  return {};
}

// Null counts as absent. A nullopt result always comes with `problem` set; on success `problem` is
// left as it was. The fallback is returned without a length check, and lengths are in bytes, not
// characters.
std::optional<std::string> StringField(const Json& body, const char* key, size_t minBytes,
                                       size_t maxBytes, std::optional<std::string> fallback,
                                       FieldProblem& problem) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (!fallback) problem = {"BadRequest", std::string(key) + " is required"};
    return fallback;
  }
  if (!it->is_string()) {
    problem = {"BadRequest", std::string(key) + " must be a string"};
    return std::nullopt;
  }
  const auto& value = it->get_ref<const std::string&>();
  if (value.size() > maxBytes) {
    problem = {"TooLarge", std::string(key) + " is over " + std::to_string(maxBytes) + " bytes"};
    return std::nullopt;
  }
  if (value.size() < minBytes) {
    problem = {"BadRequest", std::string(key) + " is too short"};
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> IntField(const Json& body, const char* key, int64_t min, int64_t max,
                                std::optional<int64_t> fallback, FieldProblem& problem) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (!fallback) problem = {"BadRequest", std::string(key) + " is required"};
    return fallback;
  }
  // The test is on the parsed type, so 3.0 is refused although its value is whole.
  if (!it->is_number_integer()) {
    problem = {"BadRequest", std::string(key) + " must be an integer"};
    return std::nullopt;
  }
  // Unsigned values above int64 range read as negative through get<int64_t>; refuse them.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(max)) {
    problem = {"BadRequest", std::string(key) + " is out of range"};
    return std::nullopt;
  }
  auto value = it->get<int64_t>();
  if (value < min || value > max) {
    problem = {"BadRequest", std::string(key) + " must be in " + std::to_string(min) + ".." +
                                 std::to_string(max)};
    return std::nullopt;
  }
  return value;
}

std::optional<bool> BoolField(const Json& body, const char* key, std::optional<bool> fallback,
                              FieldProblem& problem) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (!fallback) problem = {"BadRequest", std::string(key) + " is required"};
    return fallback;
  }
  // Nothing is converted: 0, 1 and "true" are refused.
  if (!it->is_boolean()) {
    problem = {"BadRequest", std::string(key) + " must be a boolean"};
    return std::nullopt;
  }
  return it->get<bool>();
}

namespace {
bool IsNameCharacter(char c, bool allowPunctuation) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
      c == '-') {
    return true;
  }
  return allowPunctuation && (c == '.' || c == ':');
}
bool IsName(std::string_view name, bool allowPunctuation) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [&](char c) {
    return IsNameCharacter(c, allowPunctuation);
  });
}
}  // namespace

// "a.b" is refused here but accepted by IsCallName. The ids made by RandomId pass, as their
// alphabet has only letters, digits, "-" and "_".
bool IsRoomName(std::string_view name) {
  return IsName(name, false);
}
bool IsCallName(std::string_view name) {
  return IsName(name, true);
}

// Values must be flat, so nested objects and arrays are refused. Keys and string values together
// stay within 16 * (64 + 256) = 5120 bytes.
bool CheckProperties(const Json& props, FieldProblem& problem) {
  if (!props.is_object()) {
    problem = {"BadRequest", "props must be an object"};
    return false;
  }
  if (props.size() > 16) {
    problem = {"TooLarge", "props has more than 16 keys"};
    return false;
  }
  for (const auto& [key, value] : props.items()) {
    if (key.empty() || key.size() > 64) {
      problem = {"BadRequest", "a props key must have 1..64 bytes"};
      return false;
    }
    if (value.is_string()) {
      if (value.get_ref<const std::string&>().size() > 256) {
        problem = {"TooLarge", "props value of " + key + " is over 256 bytes"};
        return false;
      }
    } else if (!value.is_number() && !value.is_boolean() && !value.is_null()) {
      problem = {"BadRequest", "props value of " + key + " must be a string, number, bool or null"};
      return false;
    }
  }
  return true;
}

// Encodes 128 random bits, 6 per character: 21 characters carry 126 bits and the 22nd the last 2.
std::string RandomId() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues where it stopped. A
  // failure throws rather than giving an id with unfilled bytes.
  while (filled < bytes.size()) {
    auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) throw std::runtime_error("getrandom failed");
    filled += static_cast<size_t>(got);
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  id.reserve(22);
  uint32_t buffer = 0;
  int bits = 0;
  // Three bytes give four characters: the bits held go 8 to 2, 10 to 4, then 12 to 0. Used bits
  // are not cleared from the buffer; the mask hides them and later shifts push them out.
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      id.push_back(kAlphabet[(buffer >> bits) & 63]);
    }
  }
  // Pads the last 2 bits with four zero bits on the right, so an id ends in A, Q, g or w.
  if (bits > 0) id.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return id;
}

// A null rid or an empty `re` is left out of the frame; OkJson writes `re` in any case.
Json ErrorJson(const Json& rid, std::string_view re, std::string_view code,
               std::string_view detail) {
  Json frame = {{"op", "error"}};
  if (!rid.is_null()) frame["rid"] = rid;
  if (!re.empty()) frame["re"] = re;
  frame["code"] = code;
  frame["detail"] = detail;
  return frame;
}

Json OkJson(const Json& rid, std::string_view re) {
  Json frame = {{"op", "ok"}};
  if (!rid.is_null()) frame["rid"] = rid;
  frame["re"] = re;
  return frame;
}

Json DisconnectedJson(std::string_view cause, std::string_view detail) {
  return {{"op", "disconnected"}, {"cause", cause}, {"detail", detail}};
}

// A token bucket: tokens grow with the time passed, up to burst_, and each allowed event costs
// one. At 60 per second, half a second adds 30. `now` must not go backwards, or tokens would be
// taken away.
bool RateLimiter::Allow(Clock::time_point now) {
  // Makes the elapsed time of the first call zero, as there is no earlier call to measure from.
  if (!started_) {
    started_ = true;
    last_ = now;
  }
  auto elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  tokens_ = std::min(burst_, tokens_ + elapsed * perSecond_);
  // A refusal costs no token, and the fraction gained so far is kept, so a sender that is too fast
  // still gets its normal rate through.
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

// The count returned includes the new event. An event exactly window_ old is dropped: with a 10 s
// window and events at 0 and 4, adding one at 10 returns 2.
int WindowCounter::Add(Clock::time_point now) {
  auto cutoff = now - window_;
  std::erase_if(events_, [&](Clock::time_point t) { return t <= cutoff; });
  events_.push_back(now);
  return static_cast<int>(events_.size());
}

}  // namespace truco::rooms
