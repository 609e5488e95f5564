// The server's WebSocket frame reader on any bytes a client may send: no crash, no read past
// the input, no message over the limit, and the same events whether the bytes arrive at once or
// cut into receives (the first input byte picks the cuts).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "servers/rooms/WebSocketFrames.h"

namespace {

using truco::rooms::ws::FrameEvent;
using truco::rooms::ws::FrameReader;

constexpr size_t kMaxMessage = 4096;

struct Seen {
  FrameEvent::Kind kind;
  bool text;
  std::string payload;
  uint16_t closeCode;
  bool operator==(const Seen&) const = default;
};

// Feeds `bytes` in pieces of at most `cut` bytes (0: all at once), keeping an unfinished frame
// for the next piece as the server does.
std::vector<Seen> Read(const std::string& bytes, size_t cut) {
  FrameReader reader(kMaxMessage);
  std::vector<Seen> seen;
  std::string pending;
  size_t fed = 0;
  while (fed < bytes.size()) {
    const size_t piece = cut == 0 ? bytes.size() - fed : std::min(cut, bytes.size() - fed);
    pending.append(bytes, fed, piece);
    fed += piece;
    size_t offset = 0;
    while (offset < pending.size()) {
      FrameEvent event;
      const size_t used = reader.Next(pending.data() + offset, pending.size() - offset, event);
      if (used > pending.size() - offset) std::abort();
      if (event.kind == FrameEvent::Kind::NeedMore) {
        if (used != 0) std::abort();
        break;
      }
      if (event.kind == FrameEvent::Kind::Message && event.payload.size() > kMaxMessage) {
        std::abort();
      }
      seen.push_back({event.kind, event.text, std::string(event.payload), event.closeCode});
      if (event.kind == FrameEvent::Kind::Fail) return seen;
      if (used == 0) std::abort();  // an event that took no bytes would loop for ever
      offset += used;
    }
    pending.erase(0, offset);
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0] % 17;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Seen> whole = Read(bytes, 0);
  if (cut != 0 && Read(bytes, cut) != whole) std::abort();
  return 0;
}
