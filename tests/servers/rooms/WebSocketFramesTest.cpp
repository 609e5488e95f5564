// The server's WebSocket frame reader and writer, without sockets: client frames built here
// (masked, as a client must), fed whole, cut at every byte, fragmented and malformed.
#include "servers/rooms/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace truco::rooms::ws {
namespace {

using Kind = FrameEvent::Kind;

// A client frame: `first` is the first byte (FIN, reserved bits, opcode) as given.
std::string ClientFrame(uint8_t first, const std::string& payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const uint64_t size = payload.size();
  // The second byte holds the mask flag in its top bit and a 7-bit length below it, so the flag is
  // combined with each length form.
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  // Lengths up to 125 fit in the second byte itself; 126 and 127 there announce a 16-bit or a
  // 64-bit length that follows.
  if (size < 126) {
    frame.push_back(static_cast<char>(maskBit | static_cast<char>(size)));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(maskBit | 126));
    // Lengths travel high byte first: 302 is 0x012E, sent as 01 then 2E.
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  // A fixed key gives the same bytes on every run. XOR with it is its own inverse, so the reader
  // gets the payload back by applying the key again.
  const char key[4] = {0x12, 0x5a, static_cast<char>(0xc3), 0x7e};
  if (masked) frame.append(key, 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return frame;
}
// A complete text message in one frame: 0x81 is FIN (0x80) plus the text opcode (1).
std::string Text(const std::string& payload) {
  return ClientFrame(0x81, payload);
}

// Every event of `bytes`, read as a server reads a receive buffer.
struct Read {
  // Kinds and payloads grow together, so the same index in both describes one event.
  std::vector<FrameEvent::Kind> kinds;
  std::vector<std::string> payloads;
  uint16_t closeCode = 0;
  // Bytes taken by completed events; a failed or unfinished frame is not counted.
  size_t used = 0;
};
// The buffer is taken by value because the reader unmasks in place, and the payloads are copied
// out since it dies on return. The reader is the caller's, so its state carries over from one call
// to the next.
Read ReadAll(FrameReader& reader, std::string bytes) {
  Read read;
  while (read.used < bytes.size()) {
    FrameEvent event;
    size_t used = reader.Next(bytes.data() + read.used, bytes.size() - read.used, event);
    // An unfinished frame consumes nothing, so going on with the same bytes would never end.
    if (event.kind == Kind::NeedMore) break;
    read.kinds.push_back(event.kind);
    read.payloads.emplace_back(event.payload);
    // Overwritten by each event, so after the loop it belongs to the last one.
    read.closeCode = event.closeCode;
    // The failure has already been recorded, which makes it the last kind in the result.
    if (event.kind == Kind::Fail) break;
    read.used += used;
  }
  return read;
}

// The payload sizes sit on both sides of the 125/126 switch and reach the 64-bit form. The used
// count must cover header and key too: 70000 bytes of payload make a frame of 2 + 8 + 4 + 70000 =
// 70014.
TEST(WebSocketFrames, ReadsWholeFramesOfEveryLengthFormUnmaskedInPlace) {
  const std::string snapshot(1500, 's');
  const std::string big(70000, 'b');  // the 64-bit length form
  for (const std::string& payload : {std::string(), std::string("{\"op\":\"ping\"}"),
                                     std::string(125, 'a'), std::string(126, 'c'), snapshot, big}) {
    FrameReader reader(100000);
    auto read = ReadAll(reader, Text(payload));
    ASSERT_EQ(read.kinds, std::vector<Kind>{Kind::Message}) << payload.size();
    EXPECT_EQ(read.payloads[0], payload);
    EXPECT_EQ(read.used, Text(payload).size());
  }
}

TEST(WebSocketFrames, AFrameCutAnywhereNeedsMoreAndSeveralFramesInOneBufferAllComeOut) {
  const std::string frame = Text(std::string(300, 'x') + "ñ");
  // The 302-byte payload needs an 8-byte header, so the cuts from 0 to 309 fall inside the length,
  // the key, the payload and the final two-byte "ñ". Each cut gets a fresh reader, and a return of
  // 0 tells the caller to keep the bytes.
  for (size_t cut = 0; cut < frame.size(); ++cut) {
    FrameReader reader(65536);
    std::string head = frame.substr(0, cut);
    FrameEvent event;
    EXPECT_EQ(reader.Next(head.data(), head.size(), event), 0u) << cut;
    EXPECT_EQ(event.kind, Kind::NeedMore) << cut;
  }
  FrameReader reader(65536);
  auto read = ReadAll(
      reader, Text("a") + ClientFrame(0x89, "p") + ClientFrame(0x82, "\x01\x02") + Text("b"));
  EXPECT_EQ(read.kinds,
            (std::vector<Kind>{Kind::Message, Kind::Ping, Kind::Message, Kind::Message}));
  EXPECT_EQ(read.payloads, (std::vector<std::string>{"a", "p", "\x01\x02", "b"}));
}

TEST(WebSocketFrames, FragmentsAreGatheredAroundControlFramesAndACodePointMaySpanThem) {
  FrameReader reader(65536);
  // "ñ" is C3 B1: its two bytes travel in different fragments.
  auto read =
      ReadAll(reader, ClientFrame(0x01, "[\"a\xC3") + ClientFrame(0x89, "hi") +
                          ClientFrame(0x00, "\xB1") + ClientFrame(0x80, "\"]") + Text("next"));
  // A frame without FIN gives Fragment, and the ping between them comes out at once without ending
  // the message. The final continuation gives Message, whose payload is the whole gathered text
  // and not just its last piece.
  EXPECT_EQ(read.kinds, (std::vector<Kind>{Kind::Fragment, Kind::Ping, Kind::Fragment,
                                           Kind::Message, Kind::Message}));
  EXPECT_EQ(read.payloads[3], "[\"añ\"]");
  // The gathered text must be dropped once delivered, or it would show up in front of this
  // message.
  EXPECT_EQ(read.payloads[4], "next");
  EXPECT_FALSE(reader.InMessage());
}

TEST(WebSocketFrames, CloseFramesGiveTheirCodeAndReason) {
  FrameReader reader(65536);
  auto read = ReadAll(reader, ClientFrame(0x88, ""));
  EXPECT_EQ(read.kinds, std::vector<Kind>{Kind::Close});
  // A close frame with an empty body carries no code, which is reported as kNoStatus.
  EXPECT_EQ(read.closeCode, kNoStatus);
  read = ReadAll(reader, ClientFrame(0x88, ClosePayload(4000, "adiós")));
  EXPECT_EQ(read.kinds, std::vector<Kind>{Kind::Close});
  EXPECT_EQ(read.closeCode, 4000);
  EXPECT_EQ(read.payloads[0], "adiós");
}

TEST(WebSocketFrames, BrokenFramesFailWithTheirCloseCode) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
  };
  // Several cases sit just past a limit: a ping of 126 bytes where 125 is the most, a frame of
  // 1025 against the reader's 1024. The two 600-byte fragments fit one by one and fail only as a
  // sum of 1200. ED, A0 80 is a surrogate split over two fragments, so the UTF-8 check has to span
  // them.
  const std::vector<Case> cases = {
      {"unmasked", ClientFrame(0x81, "x", false), kProtocolError},
      {"reserved bit", ClientFrame(0xC1, "x"), kProtocolError},
      {"unknown opcode", ClientFrame(0x83, "x"), kProtocolError},
      {"fragmented ping", ClientFrame(0x09, "x"), kProtocolError},
      {"long ping", ClientFrame(0x89, std::string(126, 'p')), kProtocolError},
      {"continuation first", ClientFrame(0x80, "x"), kProtocolError},
      {"text inside a fragmented text", ClientFrame(0x01, "a") + Text("b"), kProtocolError},
      {"close of one byte", ClientFrame(0x88, "\x03"), kProtocolError},
      {"close code never sent", ClientFrame(0x88, ClosePayload(1005)), kProtocolError},
      {"close code out of range", ClientFrame(0x88, ClosePayload(999)), kProtocolError},
      {"close reason not UTF-8", ClientFrame(0x88, ClosePayload(1000, "\xFF")), kInvalidPayload},
      {"text not UTF-8", Text("caf\xC3"), kInvalidPayload},
      {"fragments not UTF-8", ClientFrame(0x01, "\xED") + ClientFrame(0x80, "\xA0\x80"),
       kInvalidPayload},
      {"frame too big", Text(std::string(1025, 'x')), kMessageTooBig},
      {"fragments too big",
       ClientFrame(0x01, std::string(600, 'x')) + ClientFrame(0x00, std::string(600, 'x')),
       kMessageTooBig},
  };
  for (const auto& testCase : cases) {
    FrameReader reader(1024);
    auto read = ReadAll(reader, testCase.bytes);
    ASSERT_FALSE(read.kinds.empty()) << testCase.what;
    // Only the last event must be the failure, since cases with several frames first yield a valid
    // Fragment.
    EXPECT_EQ(read.kinds.back(), Kind::Fail) << testCase.what;
    EXPECT_EQ(read.closeCode, testCase.code) << testCase.what;
  }
}

TEST(WebSocketFrames, ATooBigFrameFailsOnItsHeaderAlone) {
  FrameReader reader(65536);
  // 14 bytes are the full header of this frame: 2 fixed, 8 of length, 4 of key. No payload byte is
  // present, so the refusal can rest only on the announced 70000 against the limit of 65536.
  std::string header = Text(std::string(70000, 'x')).substr(0, 14);
  FrameEvent event;
  reader.Next(header.data(), header.size(), event);
  EXPECT_EQ(event.kind, Kind::Fail);
  EXPECT_EQ(event.closeCode, kMessageTooBig);
}

TEST(WebSocketFrames, ServerHeadersUseTheShortestLengthForm) {
  struct Case {
    size_t payload;
    std::vector<uint8_t> header;
  };
  // Server frames are unmasked, so the second byte is the bare length or marker. Each switch of
  // form is tested on both sides: 125 and 126, 65535 and 65536.
  const std::vector<Case> cases = {
      {0, {0x81, 0}},
      {125, {0x81, 125}},
      {126, {0x81, 126, 0, 126}},
      {1500, {0x81, 126, 0x05, 0xDC}},
      {65535, {0x81, 126, 0xFF, 0xFF}},
      {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& testCase : cases) {
    auto header = MakeHeader(Opcode::Text, testCase.payload);
    // Only the first `size` bytes of the header's storage belong to it, so the comparison stops
    // there.
    EXPECT_EQ(std::vector<uint8_t>(header.bytes.begin(), header.bytes.begin() + header.size),
              testCase.header)
        << testCase.payload;
  }
  EXPECT_EQ(MakeHeader(Opcode::Close, 2).bytes[0], 0x88);
  EXPECT_EQ(MakeHeader(Opcode::Pong, 1).bytes[0], 0x8A);
}

TEST(WebSocketFrames, Utf8CheckRefusesWhatIsNotWellFormed) {
  // Puts the two-byte sequence at offset 40 with plain ASCII on both sides, so a check that moves
  // quickly over ASCII must still notice it.
  const std::string ascii(40, 'a');
  struct Case {
    std::string text;
    bool valid;
  };
  // The valid and invalid neighbours mark the edges: F4 8F BF BF is the last code point, and F4 90
  // 80 80 would be the one after it. C0 80 spells U+0000 in two bytes instead of one, and ED A0 80
  // would be U+D800.
  const std::vector<Case> cases = {
      {"", true},
      {"{\"nickname\":\"Juan Pérez\",\"s\":\"ñandú\"}", true},
      {"\xE2\x82\xAC \xF0\x9F\x83\x8F", true},  // euro sign, a four-byte code point
      {"\xF4\x8F\xBF\xBF", true},               // U+10FFFF
      {"\xC0\x80", false},                      // overlong
      {"\xE0\x80\x80", false},                  // overlong
      {"\xF0\x80\x80\x80", false},              // overlong
      {"\xED\xA0\x80", false},                  // surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},  // cut short
      {ascii + "\xC3" + ascii, false},
      {ascii + "\xC3\xB1" + ascii, true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(IsValidUtf8(testCase.text), testCase.valid) << testCase.text;
  }
}

}  // namespace
}  // namespace truco::rooms::ws
