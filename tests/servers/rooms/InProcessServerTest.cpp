// truco-rooms run inside the test process, for what only its embedder sees: Server::Stop from
// another thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "servers/rooms/Server.h"
#include "tests/servers/rooms/TestSupport.h"

namespace truco::rooms::testing {
namespace {

// Stop, called from another thread, ends a running server on either path: its clients hear the
// shutdown and Run returns.
TEST(RoomsInProcess, StopFromAnotherThreadEndsTheServerOnEitherPath) {
  for (IoBackend io : {IoBackend::Auto, IoBackend::Epoll}) {
    SCOPED_TRACE(io == IoBackend::Auto ? "auto" : "epoll");
    ServerConfig config;
    config.port = 0;
    config.relayBench = true;
    config.io = io;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    std::promise<void> ran;
    auto finished = ran.get_future();
    std::thread runner([&] {
      server.Run(/*handleSignals=*/false);
      ran.set_value();
    });
    WsClient client;
    ASSERT_EQ(client.Open(server.Port(), "/r/stop"), 101);
    EXPECT_EQ(client.NextText(), R"({"joined":"stop","seat":0})");
    server.Stop();
    // Well before the node's 3 s heartbeat, which would also end an unwoken wait.
    EXPECT_EQ(client.WaitClosed(2s), 1001);
    EXPECT_EQ(finished.wait_for(5s), std::future_status::ready);
    runner.join();
  }
}

}  // namespace
}  // namespace truco::rooms::testing
