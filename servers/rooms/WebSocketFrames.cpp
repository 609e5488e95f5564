/*
 * Turns the client's raw byte stream into events and builds the header and close payload bytes of
 * the server's replies. The caller hands FrameReader::Next whatever bytes it has buffered, drops
 * as many as Next reports and calls again with the rest until more input is needed. Checks run on
 * the header first, so a bad frame is refused before its payload is waited for or changed.
 * Fragments are joined in the reader, and text is validated once the message is complete.
 */
#include "servers/rooms/WebSocketFrames.h"

#include <cstring>

namespace truco::rooms::ws {

// Picks the shortest of the three length forms. A Text payload of 300 bytes (0x012C) gives 81 7E
// 01 2C: final bit plus opcode, the marker 126, then the length in big-endian order.
FrameHeader MakeHeader(Opcode opcode, size_t payloadBytes) {
  FrameHeader header;
  header.bytes[0] = static_cast<uint8_t>(0x80 | static_cast<uint8_t>(opcode));
  if (payloadBytes < 126) {
    header.bytes[1] = static_cast<uint8_t>(payloadBytes);
    header.size = 2;
  } else if (payloadBytes <= 0xFFFF) {
    header.bytes[1] = 126;
    header.bytes[2] = static_cast<uint8_t>(payloadBytes >> 8);
    header.bytes[3] = static_cast<uint8_t>(payloadBytes);
    header.size = 4;
  } else {
    header.bytes[1] = 127;
    for (int i = 0; i < 8; ++i) {
      // The shift runs from 56 down to 0, so the most significant byte goes first whatever the
      // host's byte order.
      header.bytes[static_cast<size_t>(2 + i)] =
          static_cast<uint8_t>(static_cast<uint64_t>(payloadBytes) >> (56 - 8 * i));
    }
    header.size = 10;
  }
  return header;
}

// The cut at 123 keeps code plus reason within the 125 bytes a control frame may carry. Code 1000
// (0x03E8) becomes the bytes 03 E8.
std::string ClosePayload(uint16_t code, std::string_view reason) {
  std::string payload;
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload.append(reason.substr(0, 123));
  return payload;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // ASCII runs, eight bytes at a time: snapshots are mostly ASCII.
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      // Tests the top bit of eight bytes at once. If one is set, or fewer than eight bytes remain,
      // the code below advances by one character and the loop then tries a whole word again.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only start overlong forms; a stray continuation
    // byte (80 to BF) ends in the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Has to come before the bytes after the lead are read, since a sequence cut off by the end of
    // the text would be read past it.
    if (i + length > size) return false;
    // The narrowed bounds act here: E0 80 80 fails because 80 is below A0, and F4 90 80 80
    // (U+110000) because 90 is above 8F.
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

namespace {

void Unmask(char* data, size_t size, const unsigned char key[4]) {
  uint32_t key32;
  std::memcpy(&key32, key, 4);
  // Key and data are both loaded with memcpy, so each byte meets its own key byte on hosts of
  // either byte order.
  uint64_t key64 = (uint64_t{key32} << 32) | key32;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    word ^= key64;
    std::memcpy(data + i, &word, 8);
  }
  // i is a multiple of 8 here, so i % 4 carries on at the right key byte.
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ static_cast<char>(key[i % 4]));
}

// Codes a peer may put in a close frame. 1005 is refused because it only stands for a missing
// code.
bool IsSendableCloseCode(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  switch (code) {
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 1007:
    case 1008:
    case 1009:
    case 1010:
    case 1011:
      return true;
    default:
      return false;
  }
}

// Returns 0 so that Next can end with it in one statement; the caller must look at event.kind, as
// NeedMore returns 0 too.
size_t Failed(FrameEvent& event, uint16_t code, const char* detail) {
  event.kind = FrameEvent::Kind::Fail;
  event.closeCode = code;
  event.detail = detail;
  return 0;
}

}  // namespace

size_t FrameReader::Next(char* data, size_t size, FrameEvent& event) {
  // The fresh event says NeedMore, which is what each bare return 0 below reports.
  event = FrameEvent{};
  if (pendingClear_) {
    std::string().swap(fragments_);  // an idle reader keeps no buffer
    pendingClear_ = false;
  }
  if (size < 2) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const bool final = (bytes[0] & 0x80) != 0;
  const unsigned opcode = bytes[0] & 0x0F;
  if ((bytes[0] & 0x70) != 0) return Failed(event, kProtocolError, "reserved bits set");
  if ((bytes[1] & 0x80) == 0) return Failed(event, kProtocolError, "client frame not masked");
  const bool control = opcode >= 0x8;
  if (opcode > 0xA || (opcode > 0x2 && opcode < 0x8)) {
    return Failed(event, kProtocolError, "unknown opcode");
  }

  uint64_t length = bytes[1] & 0x7F;
  size_t headerBytes = 2;
  if (length == 126) {
    if (size < 4) return 0;
    length = (uint64_t{bytes[2]} << 8) | bytes[3];
    headerBytes = 4;
  } else if (length == 127) {
    if (size < 10) return 0;
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[2 + i];
    headerBytes = 10;
    if (length >> 63) return Failed(event, kProtocolError, "frame length out of range");
  }
  if (control) {
    if (!final) return Failed(event, kProtocolError, "fragmented control frame");
    if (length > 125) return Failed(event, kProtocolError, "control frame too long");
  } else {
    // Counts what earlier fragments brought: with a limit of 1000 and 600 bytes gathered, a
    // continuation of 500 fails on its header alone.
    const uint64_t gathered = opcode == 0x0 ? fragments_.size() : 0;
    if (length > maxMessageBytes_ || gathered + length > maxMessageBytes_) {
      return Failed(event, kMessageTooBig, "message too big");
    }
    if (opcode == 0x0 && !inMessage_) {
      return Failed(event, kProtocolError, "continuation outside a message");
    }
    if (opcode != 0x0 && inMessage_) {
      return Failed(event, kProtocolError, "new message inside a fragmented one");
    }
  }
  const size_t maskAt = headerBytes;
  headerBytes += 4;
  // Subtracting, rather than adding length to headerBytes, cannot overflow on a huge length.
  if (size < headerBytes || size - headerBytes < length) return 0;
  char* payload = data + headerBytes;
  const auto payloadBytes = static_cast<size_t>(length);
  // Runs only once the whole frame is present. Unmasking a partial frame would change bytes that
  // the next call reads again, and a second XOR would undo the first.
  Unmask(payload, payloadBytes, bytes + maskAt);
  const size_t used = headerBytes + payloadBytes;
  std::string_view view(payload, payloadBytes);

  // Control frames may arrive between the fragments of a message, so this branch leaves the
  // gathering state alone.
  if (control) {
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::Ping:
        event.kind = FrameEvent::Kind::Ping;
        event.payload = view;
        return used;
      case Opcode::Pong:
        event.kind = FrameEvent::Kind::Pong;
        event.payload = view;
        return used;
      default:
        break;
    }
    // Close: no payload, or a valid code and a UTF-8 reason.
    if (payloadBytes == 0) {
      event.kind = FrameEvent::Kind::Close;
      event.closeCode = kNoStatus;
      return used;
    }
    if (payloadBytes == 1) return Failed(event, kProtocolError, "close frame of one byte");
    const auto code = static_cast<uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                            static_cast<unsigned char>(payload[1]));
    if (!IsSendableCloseCode(code)) return Failed(event, kProtocolError, "bad close code");
    if (!IsValidUtf8(view.substr(2))) {
      return Failed(event, kInvalidPayload, "close reason not UTF-8");
    }
    event.kind = FrameEvent::Kind::Close;
    event.closeCode = code;
    event.payload = view.substr(2);
    return used;
  }

  if (!final) {
    if (opcode != 0x0) {
      inMessage_ = true;
      // Continuation frames carry opcode 0, so the message's type has to be remembered from its
      // first fragment.
      messageText_ = opcode == 0x1;
    }
    fragments_.append(view);
    event.kind = FrameEvent::Kind::Fragment;
    return used;
  }
  bool text = opcode == 0x1;
  if (opcode == 0x0) {
    // The last fragment: the message is what was gathered.
    fragments_.append(view);
    text = messageText_;
    inMessage_ = false;
    view = fragments_;
  }
  // Checked on the joined message, not per fragment, because a character may be split across two
  // fragments.
  if (text && !IsValidUtf8(view)) return Failed(event, kInvalidPayload, "text not UTF-8");
  event.kind = FrameEvent::Kind::Message;
  event.text = text;
  event.payload = view;
  if (opcode == 0x0) {
    // The view stays valid until the next call, which starts by dropping the gathered bytes.
    pendingClear_ = true;
  }
  return used;
}

}  // namespace truco::rooms::ws
