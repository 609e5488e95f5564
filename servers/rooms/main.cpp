// truco-rooms: the realtime room server. See --help and docs/rooms-protocol.md.
#include <csignal>
#include <iostream>

#include "servers/rooms/Config.h"
#include "servers/rooms/Server.h"

int main(int argc, char** argv) {
  // A peer that goes away (Redis writes go through write(2), not send with MSG_NOSIGNAL) must
  // fail the write, not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string message;
  bool helpAsked = false;
  auto config = truco::rooms::ParseArguments(arguments, message, helpAsked);
  if (!config) {
    (helpAsked ? std::cout : std::cerr) << message << (helpAsked ? "" : "\n");
    return helpAsked ? 0 : 2;
  }
  truco::rooms::Server server(*config);
  std::string error;
  if (!server.Start(error)) {
    std::cerr << "truco-rooms: " << error << "\n";
    return 1;
  }
  // Tests and scripts read the port from this line (useful with --listen HOST:0).
  std::cout << "truco-rooms listening on " << config->host << ":" << server.Port()
            << (config->relayBench ? " (relay bench mode)" : "") << std::endl;
  server.Run(/*handleSignals=*/true);
  std::cout << "truco-rooms stopped" << std::endl;
  return 0;
}
