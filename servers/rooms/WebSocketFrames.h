// The server's side of WebSocket framing (RFC 6455), without networking: reading a client's
// frames out of a byte buffer and writing the headers of the server's frames. Clients' frames
// are masked, the server's are not; no extension is ever negotiated, so the reserved bits must
// be clear. Server.cpp owns the sockets and uses this to read many frames per receive and to
// send every queued frame in one gathered write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace truco::rooms::ws {

enum class Opcode : uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// Close codes the server sends.
inline constexpr uint16_t kNormalClosure = 1000;
inline constexpr uint16_t kGoingAway = 1001;
inline constexpr uint16_t kProtocolError = 1002;
inline constexpr uint16_t kNoStatus = 1005;  // a close frame without a code (never sent)
inline constexpr uint16_t kInvalidPayload = 1007;
inline constexpr uint16_t kPolicyViolation = 1008;
inline constexpr uint16_t kMessageTooBig = 1009;

// The header of one unmasked, final server frame carrying `payloadBytes`: 2, 4 or 10 bytes.
struct FrameHeader {
  std::array<uint8_t, 10> bytes{};
  uint8_t size = 0;
};
FrameHeader MakeHeader(Opcode opcode, size_t payloadBytes);

// The payload of a close frame: the code, big-endian, then the reason (at most 123 bytes kept).
std::string ClosePayload(uint16_t code, std::string_view reason = {});

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// What one call of FrameReader::Next found.
struct FrameEvent {
  enum class Kind {
    NeedMore,  // the buffer ends inside a frame: call again with more bytes
    Fragment,  // a non-final fragment was taken in; nothing to hand on yet
    Message,   // a whole text or binary message
    Ping,
    Pong,
    Close,  // the peer's close frame; `closeCode` is its code (kNoStatus when it had none)
    Fail,   // the connection must fail with `closeCode`; `detail` says why (English)
  };
  Kind kind = Kind::NeedMore;
  bool text = false;         // Message: a text message
  std::string_view payload;  // Message, Ping, Pong, Close (the reason): valid until the next call
  uint16_t closeCode = 0;
  const char* detail = "";
};

// Reads a client's frames one at a time. A message split into fragments is gathered inside the
// reader; a whole-frame message is handed on in place, unmasked in the caller's buffer. Text
// messages are checked to be UTF-8. A frame or message longer than `maxMessageBytes` fails with
// 1009 as soon as its header says so, before its payload arrives.
class FrameReader {
 public:
  explicit FrameReader(size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

  // Reads the first frame of `data[0, size)`, unmasking its payload in place, and returns the
  // bytes it took (0 for NeedMore). After a Fail the reader must not be used again.
  size_t Next(char* data, size_t size, FrameEvent& event);

  // Whether a fragmented message is being gathered (the reader then holds its bytes).
  bool InMessage() const { return inMessage_; }

 private:
  size_t maxMessageBytes_;
  bool inMessage_ = false;
  bool messageText_ = false;
  bool pendingClear_ = false;  // fragments_ was handed on as a message: drop it on the next call
  std::string fragments_;
};

}  // namespace truco::rooms::ws
