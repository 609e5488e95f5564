// Whatever a rooms server sends, the client neither crashes nor loses track of who is local and
// who is master. The input is frames, one a line, fed to a client that is in a room with two
// players; the frame reader also reads the whole input as one frame.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "runtime/net/RoomsClient.h"
#include "runtime/net/RoomsWire.h"

namespace {

using namespace truco::runtime::net;

class NullTransport : public Transport {
 public:
  TransportSink sink;
  void Open(const std::string&, TransportSink newSink) override { sink = std::move(newSink); }
  void Send(std::string) override {}
  void Close() override {}
  void PingAtLeastEvery(std::chrono::milliseconds) override {}
  void Text(std::string text) {
    sink({TransportEvent::Kind::Text, std::move(text), TransportEvent::Reason::None, 0});
  }
};

void Check(const RoomsClient& client) {
  int local = 0;
  int master = 0;
  for (const RoomPlayer& player : client.players()) {
    local += player.isLocal;
    master += player.isMaster;
    if (player.isMaster != (player.actorNumber == client.room().masterActorNumber)) std::abort();
  }
  if (local > 1 || master > 1) std::abort();
  if (!client.InRoom() && !client.players().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  truco::log::SetEnabled(false);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  (void)wire::Read(input, error);

  auto owned = std::make_unique<NullTransport>();
  NullTransport& transport = *owned;
  RoomsClient client(std::move(owned));
  client.Connect({"ws://127.0.0.1:7350", "truco", "1", "n", "k"});
  transport.sink({TransportEvent::Kind::Opened, {}, TransportEvent::Reason::None, 0});
  client.DispatchEvents();
  transport.Text(R"({"op":"connected","rid":1,"sessionId":"s","reconnectToken":"t"})");
  client.DispatchEvents();
  client.JoinRoom("R");
  transport.Text(R"({"op":"joined","rid":2,"actor":1,"room":{"name":"R","master":1},
    "players":[{"actor":1,"nickname":"a"},{"actor":2,"nickname":"b"}]})");
  client.DispatchEvents();
  Check(client);

  size_t start = 0;
  int frames = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    transport.Text(std::string(input.substr(start, end - start)));
    if (++frames % 4 == 0) {
      client.DispatchEvents();
      Check(client);
    }
    start = end + 1;
  }
  client.DispatchEvents();
  Check(client);
  // The game keeps using the client afterwards.
  client.Call("RPC_SharingGameState", CallTarget::All, nlohmann::json::array({"x"}));
  client.LoadScene("Online_Game");
  client.LeaveRoom(true);
  client.DispatchEvents();
  Check(client);
  return 0;
}
