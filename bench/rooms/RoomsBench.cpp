// truco-rooms-bench: N two-player rooms exchanging snapshots over loopback, against a running
// server or one it starts itself (pinned to a core with taskset). Prints rooms, frames/s, p50 and
// p99 added latency, the server's CPU and its memory per room.
//
//   relay mode (default): the relay bench protocol (/r/ROOM), which other servers can implement
//     to be measured under this same client;
//   rooms mode: the rooms protocol (/v1): connect, create, join by name (timed), calls.
//
// A rate of 0 saturates: every room keeps `--window` frames bouncing between its two seats.
// Contents: 1 options · 2 server process and /proc figures · 3 seats · 4 run and report.
#include <utility>  // before Asio (std::exchange)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Step 1. Options.

struct Options {
  std::string mode = "relay";
  std::string host = "127.0.0.1";
  // Rooms are dealt over these in turn. Nodes started through --server append their own ports
  // here, so both kinds can be mixed in one run.
  std::vector<uint16_t> ports;
  std::string server;  // a truco-rooms binary to start, one per node
  // One node is started per entry, so 0,1 gives two servers, each pinned to its own core. It has
  // no effect unless --server is set.
  std::vector<int> serverCores = {0};
  std::vector<std::string> serverFlags;  // more flags for the started servers
  std::vector<pid_t> pids;               // a running server's pid, for its CPU and memory
  int rooms = 100;
  double rate = 2;  // frames per second per client; 0 saturates
  // Split between the two seats when saturating: 4 means each seat starts with 2 frames. See
  // Seat::Go.
  int window = 4;
  int frameBytes = 1500;
  double seconds = 10;
  double warmup = 2;
  int threads = 4;
  int connectBatch = 256;
};

const char* kHelp = R"(truco-rooms-bench: N two-player rooms exchanging snapshots over loopback.

  --mode relay|rooms    relay bench protocol (/r/ROOM, default) or the rooms protocol (/v1)
  --rooms N             rooms (2 clients each; default 100)
  --rate R              frames per second per client (default 2); 0 saturates
  --window W            frames bouncing per room when saturating (default 4)
  --frame BYTES         frame size (default 1500)
  --seconds S           measured time (default 10), after --warmup S (default 2)
  --threads N           client threads (default 4)
  --port P              a running server's port (repeat for several nodes)
  --pid PID             that server's pid, for CPU and memory (repeat in the same order)
  --connect-batch N     connections being opened at once while setting up (default 256)
  --server PATH         start truco-rooms from PATH instead (relay mode adds --relay-bench)
  --server-cores LIST   cores for the started servers, one node per core (default 0; e.g. 0,1)
  --server-flags "F..." more flags for the started servers, split at spaces
)";

// Fills options from flag and value pairs, and returns false after printing the reason. Apart from
// --help, which exits with 0, a flag takes the next argument as its value. Text that std::stoi or
// std::stod cannot convert throws and ends up in the catch below.
bool ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& flag = args[i];
    if (flag == "--help") {
      std::cout << kHelp;
      std::exit(0);
    }
    if (i + 1 >= args.size()) {
      std::cerr << "unknown or incomplete flag " << flag << "\n" << kHelp;
      return false;
    }
    const std::string& value = args[++i];
    try {
      if (flag == "--mode") {
        options.mode = value;
      } else if (flag == "--rooms") {
        options.rooms = std::stoi(value);
      } else if (flag == "--rate") {
        options.rate = std::stod(value);
      } else if (flag == "--window") {
        // The lower bounds here and on the frame size, threads and connect batch keep later code
        // from working with zero: the thread count, for one, becomes a modulus when seats are
        // dealt to contexts.
        options.window = std::max(1, std::stoi(value));
      } else if (flag == "--frame") {
        options.frameBytes = std::max(64, std::stoi(value));
      } else if (flag == "--seconds") {
        options.seconds = std::stod(value);
      } else if (flag == "--warmup") {
        options.warmup = std::stod(value);
      } else if (flag == "--threads") {
        options.threads = std::max(1, std::stoi(value));
      } else if (flag == "--port") {
        options.ports.push_back(static_cast<uint16_t>(std::stoi(value)));
      } else if (flag == "--pid") {
        options.pids.push_back(std::stoi(value));
      } else if (flag == "--connect-batch") {
        options.connectBatch = std::max(1, std::stoi(value));
      } else if (flag == "--server") {
        options.server = value;
      } else if (flag == "--server-flags") {
        std::stringstream list(value);
        for (std::string word; list >> word;) options.serverFlags.push_back(word);
      } else if (flag == "--server-cores") {
        // The list replaces the default core instead of adding to it: "2,3" leaves {2, 3}, not {0,
        // 2, 3}.
        options.serverCores.clear();
        std::stringstream list(value);
        for (std::string core; std::getline(list, core, ',');) {
          options.serverCores.push_back(std::stoi(core));
        }
      } else {
        std::cerr << "unknown flag " << flag << "\n" << kHelp;
        return false;
      }
    } catch (const std::exception&) {
      std::cerr << "bad value for " << flag << ": " << value << "\n";
      return false;
    }
  }
  if (options.mode != "relay" && options.mode != "rooms") {
    std::cerr << "--mode is relay or rooms\n";
    return false;
  }
  if (options.ports.empty() && options.server.empty()) {
    std::cerr << "give --port of a running server or --server to start one\n";
    return false;
  }
  return true;
}

// Step 2. Server processes and their figures from /proc.

struct ServerChild {
  pid_t pid = -1;
  // 0 means that the server did not report a port, which main treats as a failed start.
  uint16_t port = 0;
};

// Starts one server under taskset and learns its port from the first line it prints. The server is
// asked to listen on port 0, so the kernel picks a free port and several nodes can run side by
// side. taskset replaces itself with the server, so the pid from fork is the server's own and
// serves for /proc and for the final SIGTERM.
ServerChild StartServer(const Options& options, int core) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    std::vector<std::string> argv = {"taskset",        "-c",       std::to_string(core),
                                     options.server,   "--listen", "127.0.0.1:0",
                                     "--max-sessions", "1000000",  "--send-queue",
                                     "100000"};
    if (options.mode == "relay") argv.push_back("--relay-bench");
    // Saturating clients send far above the per-session rate a game needs.
    argv.insert(argv.end(), {"--rate", "1000000", "--burst", "1000000"});
    argv.insert(argv.end(), options.serverFlags.begin(), options.serverFlags.end());
    // execvp wants a null-terminated array of char pointers. They point into the strings of argv,
    // so argv must not change after this loop.
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent has closed its write end by now. Without that, a child that dies before printing
  // would leave the read below waiting for ever; as it is, the read sees end of file and the line
  // stays empty.
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  auto colon = line.rfind(':');
  ServerChild child;
  child.pid = pid;
  if (colon != std::string::npos) {
    auto rest = line.substr(colon + 1);
    child.port = static_cast<uint16_t>(std::atoi(rest.c_str()));
  }
  return child;
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the process name in parentheses, which may itself hold spaces or brackets.
  // Searching for the last bracket and counting fields from there avoids miscounting.
  auto close = content.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(content.substr(close + 2));
  std::string field;
  double ticks = 0;
  // The text after the bracket begins at field 3 of the stat line; utime is field 14 and stime
  // field 15. They are in clock ticks: at 100 ticks per second, 250 ticks make 2.5 s.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of this process (the load client), in seconds.
double OwnCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory of a process, in KiB.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Step 3. Seats: one WebSocket each; two per room.

struct Shared {
  Options options;
  std::atomic<int> connected{0};
  std::atomic<int> readyRooms{0};
  // Counts connect and handshake failures and error replies. The wait for setup adds it to
  // readyRooms so that lost rooms do not hold it until the deadline.
  std::atomic<int> failures{0};
  std::atomic<bool> measuring{false};
  std::atomic<bool> stopping{false};
  // Snapshots received while measuring, over both seats of each room. 100 rooms at 2 frames per
  // second per client should give about 400 per second.
  std::atomic<int64_t> frames{0};
  std::mutex samplesMutex;
  std::vector<double> latencyMs;
  std::vector<double> joinMs;
  std::string padding;
};

// Steady clock time. Sender and receiver live in this one process and read the same clock, so the
// difference of two values is a true one-way latency.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One client. Its completion handlers run on the single thread of its io_context, so its fields
// need no lock; work for the partner, which may be on another thread, is dispatched to the
// partner's executor. Pending handlers hold a shared_ptr to the seat and keep it alive. In rooms
// mode the path is connect, create by seat 0, join by seat 1, then Go on both; in relay mode the
// URL itself names the room.
class Seat : public std::enable_shared_from_this<Seat> {
 public:
  Seat(net::io_context& io, Shared& shared, int room, int seat, uint16_t port)
      : shared_(shared),
        ws_(io),
        timer_(io),
        pingTimer_(io),
        room_(room),
        seat_(seat),
        port_(port) {
    // Space set aside up front keeps reallocations out of most short measurements; longer ones
    // still grow the vector.
    samples_.reserve(4096);
  }

  // Held weakly, because two seats owning each other would never be freed.
  void SetPartner(std::weak_ptr<Seat> partner) { partner_ = std::move(partner); }

  // Connects, upgrades to WebSocket and hands over to Opened. done is called once: with false if a
  // step fails, otherwise with true when the socket is open, which may be before the server has
  // confirmed the room.
  template <typename Done>
  void Start(Done done) {
    auto self = shared_from_this();
    // Relay mode times a join from the connect to the `joined` text (TCP, upgrade and seat).
    if (shared_.options.mode == "relay") joinSent_ = Clock::now();
    tcp::endpoint endpoint(net::ip::make_address(shared_.options.host), port_);
    beast::get_lowest_layer(ws_).async_connect(endpoint, [self, done](beast::error_code error) {
      if (error) return self->Fail("connect", error, done);
      // Turns off Nagle's algorithm, which could hold back small writes and add its own delay to
      // the measured latency.
      beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
      std::string target =
          self->shared_.options.mode == "relay" ? "/r/bench-" + std::to_string(self->room_) : "/v1";
      self->ws_.async_handshake("127.0.0.1", target, [self, done](beast::error_code e) {
        if (e) return self->Fail("handshake", e, done);
        self->ws_.text(true);
        // Sends each message as a single WebSocket frame instead of letting Beast split it.
        self->ws_.auto_fragment(false);
        self->Opened(done);
      });
    });
  }

  // Called when both seats of the room are in: start sending.
  void Go() {
    auto& options = shared_.options;
    if (options.rate <= 0) {
      // Each seat puts half the window in flight and OnSnapshot answers each arrival with a new
      // frame, so the number in flight stays constant. A window of 5 gives 2 per seat, 4 in all; a
      // window of 1 still gives 1 per seat, so 2.
      int mine = std::max(1, options.window / 2);
      for (int i = 0; i < mine; ++i) SendSnapshot();
    } else {
      // A random first delay within one period, up to 0.5 s at rate 2, spreads the clients out so
      // they do not all send at the same moment. The seed is distinct per seat (room 3, seat 1
      // uses 7), so a given standard library repeats the same pattern on each run.
      std::uniform_real_distribution<double> phase(0, 1.0 / options.rate);
      std::mt19937 random(static_cast<unsigned>(room_ * 2 + seat_));
      ScheduleNext(std::chrono::duration<double>(phase(random)));
    }
  }

  // Must run on the seat's own thread, since samples_ has no lock. Gathering per seat and merging
  // once at the end keeps the mutex out of the receive path.
  void FlushSamples() {
    std::lock_guard lock(shared_.samplesMutex);
    shared_.latencyMs.insert(shared_.latencyMs.end(), samples_.begin(), samples_.end());
    samples_.clear();
  }

  // Drops the connection without a WebSocket closing handshake. Outstanding reads, writes and
  // timers then complete with an error, and their handlers return without starting new work.
  void Stop() {
    timer_.cancel();
    pingTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  template <typename Done>
  void Fail(const char* what, beast::error_code error, Done done) {
    // fetch_add returns the old count, so the first five failures are printed and later ones are
    // just counted. Error replies in OnText share this limit.
    if (shared_.failures.fetch_add(1) < 5) {
      std::cerr << "room " << room_ << " seat " << seat_ << ": " << what << ": " << error.message()
                << "\n";
    }
    done(false);
  }

  template <typename Done>
  void Opened(Done done) {
    ReadLoop();
    if (shared_.options.mode == "rooms") {
      // The user key is distinct for each seat: room 3, seat 1 sends k7.
      Send(R"({"op":"connect","protocol":1,"appId":"bench","gameVersion":"1","nickname":"n)" +
           std::to_string(seat_) + R"(","userKey":"k)" + std::to_string(room_ * 2 + seat_) + "\"}");
      KeepAlive();
    }
    done(true);
  }

  void KeepAlive() {
    pingTimer_.expires_after(std::chrono::seconds(3));
    pingTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->shared_.stopping) return;
      // Beast allows a ping while a write is pending, so it need not go through the send queue.
      self->ws_.async_ping({}, [](beast::error_code) {});
      self->KeepAlive();
    });
  }

  void ScheduleNext(std::chrono::duration<double> delay) {
    timer_.expires_after(std::chrono::duration_cast<Clock::duration>(delay));
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      // The stopping flag matters as well as the error: a timer that has already expired when Stop
      // cancels it still arrives here without an error.
      if (error || self->shared_.stopping) return;
      self->SendSnapshot();
      self->ScheduleNext(std::chrono::duration<double>(1.0 / self->shared_.options.rate));
    });
  }

  void SendSnapshot() {
    char stamp[24];
    // Zero-padded to 19 digits, the most an int64_t needs, so the stamp has a fixed width and
    // OnSnapshot can find it by position.
    std::snprintf(stamp, sizeof(stamp), "%019lld", static_cast<long long>(NowNs()));
    if (shared_.options.mode == "relay") {
      std::string frame(stamp);
      frame += shared_.padding;
      Send(std::move(frame));
    } else {
      std::string frame =
          R"({"op":"call","name":"RPC_SharingGameState","target":"others","args":[")";
      frame += stamp;
      frame += shared_.padding;
      frame += "\"]}";
      Send(std::move(frame));
    }
  }

  // Beast permits one async_write at a time on a stream, so messages wait in queue_ and writing_
  // tells whether a write is under way. Call it on the seat's own thread.
  void Send(std::string text) {
    queue_.push_back(std::move(text));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    writing_ = true;
    // The buffer refers to the string in the queue, which has to stay there until the write
    // completes. push_back on a deque leaves references to its elements valid, so Send may add
    // more meanwhile.
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      self->queue_.pop_front();
                      // Returns with writing_ still true, so after a failed write later messages
                      // are queued but no further write is started.
                      if (error) return;
                      if (self->queue_.empty()) {
                        self->writing_ = false;
                      } else {
                        self->WriteNext();
                      }
                    });
  }

  void ReadLoop() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return;
      auto data = self->buffer_.cdata();
      // flat_buffer keeps its content in one contiguous block, which lets a single view cover the
      // message. The view is valid until consume, so OnText must finish with it first.
      std::string_view text(static_cast<const char*>(data.data()), data.size());
      self->OnText(text);
      self->buffer_.consume(self->buffer_.size());
      self->ReadLoop();
    });
  }

  void OnText(std::string_view text) {
    if (shared_.options.mode == "relay") {
      // Snapshots begin with a digit of the time stamp, so this prefix is enough to tell the two
      // kinds of relay message apart.
      if (text.rfind("{\"joined\"", 0) == 0) return JoinedRelay();
      return OnSnapshot(text);
    }
    // Rooms protocol: the op, found without parsing (keys come in any order).
    auto opAt = text.find(R"("op":")");
    if (opAt == std::string_view::npos) return;
    // The marker is 6 characters long, so the value starts at opAt + 6 and runs to the next quote.
    auto op = text.substr(opAt + 6, text.find('"', opAt + 6) - opAt - 6);
    if (op == "call") {
      auto at = text.find(R"("args":[")");
      // Skips the 9 characters of the marker, so the view starts at the first digit of the stamp.
      if (at != std::string_view::npos) OnSnapshot(text.substr(at + 9));
      return;
    }
    if (op == "connected") {
      connected_ = true;
      // The partner's JoinNow may run before or after this reply. Whichever comes second sends the
      // join, so it goes out once; both run on this seat's thread.
      if (seat_ == 1 && joinRequested_) SendJoin();
      if (seat_ == 0) {
        Send(R"({"op":"create","rid":1,"name":"bench-)" + std::to_string(room_) +
             R"(","maxPlayers":2,"playerTtlMs":0})");
      }
      return;
    }
    if (op == "joined") {
      if (seat_ == 0) {
        if (auto partner = partner_.lock()) partner->JoinNow();
      } else {
        // In rooms mode one join per room is timed, from the second seat's request to its reply.
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - joinSent_).count();
        {
          std::lock_guard lock(shared_.samplesMutex);
          shared_.joinMs.push_back(ms);
        }
        RoomReady();
      }
      return;
    }
    if (op == "error" && shared_.failures.fetch_add(1) < 5) {
      std::cerr << "room " << room_ << ": " << text << "\n";
    }
  }

  // The first seat is in its room: the second joins as soon as it is connected.
  void JoinNow() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
      self->joinRequested_ = true;
      if (self->connected_) self->SendJoin();
    });
  }

  void SendJoin() {
    joinSent_ = Clock::now();
    Send(R"({"op":"join","rid":2,"name":"bench-)" + std::to_string(room_) + "\"}");
  }

  // Runs for each seat, so relay mode yields two join samples per room. The second seat starts
  // after the first has connected, and its confirmation marks the room as ready.
  void JoinedRelay() {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - joinSent_).count();
    {
      std::lock_guard lock(shared_.samplesMutex);
      shared_.joinMs.push_back(ms);
    }
    if (seat_ == 1) RoomReady();
  }

  // Called on the second seat's thread. It starts that seat directly and the first through its own
  // executor, because Go touches the timer and the send queue.
  void RoomReady() {
    shared_.readyRooms.fetch_add(1);
    Go();
    if (auto partner = partner_.lock()) {
      net::dispatch(partner->ws_.get_executor(), [partner] { partner->Go(); });
    }
  }

  void OnSnapshot(std::string_view text) {
    int64_t sent = 0;
    // from_chars needs no terminator, and the limit of 19 characters confines it to the stamp,
    // with the padding right behind it.
    std::from_chars(text.data(), text.data() + std::min<size_t>(19, text.size()), sent);
    if (shared_.measuring.load(std::memory_order_relaxed)) {
      samples_.push_back(static_cast<double>(NowNs() - sent) / 1e6);
      shared_.frames.fetch_add(1, std::memory_order_relaxed);
    }
    if (shared_.options.rate <= 0 && !shared_.stopping.load(std::memory_order_relaxed)) {
      // The reply carries a fresh stamp, so each sample covers one trip through the server and not
      // the round trip.
      SendSnapshot();
    }
  }

  Shared& shared_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  net::steady_timer timer_;
  net::steady_timer pingTimer_;
  std::weak_ptr<Seat> partner_;
  std::vector<double> samples_;
  Clock::time_point joinSent_{};
  bool connected_ = false;
  bool joinRequested_ = false;
  int room_;
  int seat_;
  uint16_t port_;
};

// Takes the element at the rounded-down rank: with 100 values, 0.99 gives index 98 and 0.50 gives
// index 49. nth_element reorders the vector without fully sorting it, which does not matter to a
// second call on the same vector. Returns 0 for no values.
double Percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

}  // namespace

// Step 4. Run and report.

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  rlimit limit{};
  // Each seat needs a socket, so 10000 rooms take 20000 descriptors here. The soft limit is raised
  // to the hard one before any server is forked, so the started servers inherit it.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::vector<ServerChild> children;
  if (!options.server.empty()) {
    for (int core : options.serverCores) {
      auto child = StartServer(options, core);
      if (child.port == 0) {
        std::cerr << "could not start " << options.server << "\n";
        return 1;
      }
      children.push_back(child);
      options.ports.push_back(child.port);
      options.pids.push_back(child.pid);
    }
  }

  Shared shared;
  // Copied after the started nodes have added their ports and pids.
  shared.options = options;
  // The payload after the 19-digit time stamp fills the frame to its size.
  int overhead = options.mode == "relay" ? 19 : 80;
  // In relay mode a 1500-byte frame gets 1481 bytes of padding after the 19-digit stamp. In rooms
  // mode a 64-byte frame would come out negative (64 - 80), hence the minimum of 1.
  shared.padding.assign(static_cast<size_t>(std::max(1, options.frameBytes - overhead)), 'x');

  // Baseline taken before any client connects; the per-room memory is the growth from here.
  std::vector<long> rssBefore;
  for (pid_t pid : options.pids) rssBefore.push_back(RssKiB(pid));

  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (int i = 0; i < options.threads; ++i) {
    // One context per thread, which is what keeps a seat's handlers from overlapping. The work
    // guard stops run() from returning before the first seat is posted.
    contexts.push_back(std::make_unique<net::io_context>(1));
    guards.push_back(net::make_work_guard(*contexts.back()));
  }
  std::vector<std::thread> threads;
  for (auto& context : contexts) threads.emplace_back([&context] { context->run(); });

  // Connect room by room, at most connectBatch connections being opened at once.
  std::vector<std::shared_ptr<Seat>> seats;
  std::atomic<int> opening{0};
  auto joinStart = Clock::now();
  for (int room = 0; room < options.rooms; ++room) {
    // Both seats must reach the same node, so the port is picked by room: with two ports, room 5
    // goes to the second.
    uint16_t port = options.ports[static_cast<size_t>(room) % options.ports.size()];
    // With 4 threads, room 3 uses contexts 2 and 3. The flush at the end relies on this same
    // numbering.
    auto first = std::make_shared<Seat>(*contexts[static_cast<size_t>(room * 2) % contexts.size()],
                                        shared, room, 0, port);
    auto second = std::make_shared<Seat>(
        *contexts[static_cast<size_t>(room * 2 + 1) % contexts.size()], shared, room, 1, port);
    first->SetPartner(second);
    second->SetPartner(first);
    seats.push_back(first);
    seats.push_back(second);
    while (opening.load() >= options.connectBatch)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Main alone increments this, so the limit holds. A slot covers a whole room and is given back
    // when its second seat is open or either seat has failed; the two connect one after the other,
    // so a slot opens one connection at a time.
    opening += 1;
    // The second seat opens after the first has its seat.
    net::post(*contexts[0], [first, second, &opening, &shared] {
      first->Start([second, &opening, &shared](bool ok) {
        if (!ok) {
          --opening;
          return;
        }
        shared.connected.fetch_add(1);
        second->Start([&opening, &shared](bool ok2) {
          if (ok2) shared.connected.fetch_add(1);
          --opening;
        });
      });
    });
  }
  // The allowance grows with the load: 70 s for 1000 rooms, 160 s for 10000. When it runs out the
  // benchmark goes on with the rooms that are ready.
  auto deadline = Clock::now() + std::chrono::seconds(60 + options.rooms / 100);
  while (shared.readyRooms.load() + shared.failures.load() < options.rooms &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double setupSeconds = std::chrono::duration<double>(Clock::now() - joinStart).count();
  // Taken before the warmup, though ready rooms have already begun to exchange frames.
  std::vector<long> rssIdle;
  for (pid_t pid : options.pids) rssIdle.push_back(RssKiB(pid));

  std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
  std::vector<double> cpuStart;
  for (pid_t pid : options.pids) cpuStart.push_back(CpuSeconds(pid));
  double clientCpuStart = OwnCpuSeconds();
  auto measureStart = Clock::now();
  shared.measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  shared.measuring = false;
  // The real length of the window is used for the rates, since a sleep may last longer than asked.
  double elapsed = std::chrono::duration<double>(Clock::now() - measureStart).count();
  double clientCpu = OwnCpuSeconds() - clientCpuStart;
  std::vector<double> cpuEnd;
  for (pid_t pid : options.pids) cpuEnd.push_back(CpuSeconds(pid));
  std::vector<long> rssLoaded;
  for (pid_t pid : options.pids) rssLoaded.push_back(RssKiB(pid));
  // Set before the seats are closed, so saturating seats stop answering and the timers are not
  // armed again.
  shared.stopping = true;

  // Collect the samples on each seat's own thread, then close everything.
  std::atomic<size_t> flushed{0};
  for (size_t i = 0; i < seats.size(); ++i) {
    // Seat i is room * 2 + seat, so this picks the context the seat was built on. Main waits for
    // the count because a stopped context would leave posted work undone.
    auto& context = *contexts[i % contexts.size()];
    net::post(context, [seat = seats[i], &flushed] {
      seat->FlushSamples();
      seat->Stop();
      ++flushed;
    });
  }
  while (flushed.load() < seats.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto& guard : guards) guard.reset();
  for (auto& context : contexts) context->stop();
  for (auto& thread : threads) thread.join();
  seats.clear();

  // Summed over the nodes, so two servers at 80% of a core each show as 160%.
  double cpuPercent = 0;
  for (size_t i = 0; i < cpuStart.size(); ++i)
    cpuPercent += (cpuEnd[i] - cpuStart[i]) / elapsed * 100;
  double idleKiBPerRoom = 0, loadedKiBPerRoom = 0;
  for (size_t i = 0; i < rssBefore.size(); ++i) {
    idleKiBPerRoom += static_cast<double>(rssIdle[i] - rssBefore[i]);
    loadedKiBPerRoom += static_cast<double>(rssLoaded[i] - rssBefore[i]);
  }
  int ready = shared.readyRooms.load();
  // Divides by the rooms that became ready, not those requested, and skips the division when there
  // are none.
  if (ready > 0) {
    idleKiBPerRoom /= ready;
    loadedKiBPerRoom /= ready;
  }
  // The client threads have been joined, so the vectors can be taken without the mutex.
  auto latencies = std::move(shared.latencyMs);
  auto joins = std::move(shared.joinMs);

  std::printf("truco-rooms-bench: mode %s, %zu node(s), %d rooms, %s, %d-byte frames, %.0f s\n",
              options.mode.c_str(), options.ports.size(), options.rooms,
              options.rate <= 0 ? ("saturated, window " + std::to_string(options.window)).c_str()
                                : (std::to_string(options.rate) + " frames/s per client").c_str(),
              options.frameBytes, options.seconds);
  std::printf("rooms %d  frames/s %.0f  p50 %.3f ms  p99 %.3f ms", ready,
              static_cast<double>(shared.frames.load()) / elapsed, Percentile(latencies, 0.50),
              Percentile(latencies, 0.99));
  if (!options.pids.empty()) {
    std::printf("  server CPU %.1f%%  server memory/room %.2f KiB idle, %.2f KiB loaded",
                cpuPercent, idleKiBPerRoom, loadedKiBPerRoom);
  }
  if (!joins.empty()) {
    std::printf("  join p50 %.3f ms  p99 %.3f ms", Percentile(joins, 0.50),
                Percentile(joins, 0.99));
  }
  // The client's own CPU shows whether it, not the server, limits a saturated run.
  std::printf("  client CPU %.0f%% of %d threads", clientCpu / elapsed * 100, options.threads);
  std::printf("  (setup %.1f s, %d failures)\n", setupSeconds, shared.failures.load());

  for (auto& child : children) {
    ::kill(child.pid, SIGTERM);
    // Waiting reaps the child and keeps the benchmark from returning before its server has ended.
    int status = 0;
    ::waitpid(child.pid, &status, 0);
  }
  // Scripts can rely on the exit status: 0 when every requested room became ready, 1 otherwise,
  // and 2 for bad options.
  return ready == options.rooms ? 0 : 1;
}
