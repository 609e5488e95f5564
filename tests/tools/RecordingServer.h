// A backend stand-in for tests: an HTTP server on 127.0.0.1 (ephemeral port) that records every
// request it receives and answers with the bodies the test sets, per route. It starts in the
// constructor (ready when it returns) and stops in the destructor.
//
// Hold() makes every following answer wait until Release(), to stand for a slow backend. Given a
// certificate and its key, it speaks HTTPS. An answer may carry extra headers (a redirect's
// Location), or be a stream: a large, endless or slowly dripping body.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace truco::testing {

class RecordingServer {
 public:
  struct Received {
    std::string method;
    std::string target;  // as sent, not decoded
    std::string body;
    httplib::Headers headers;

    bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string Header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  struct Answer {
    int status = 200;
    std::string body;
    httplib::Headers headers;
  };
  // A body written piece by piece: `pieceBytes` bytes each `interval`, `totalBytes` in all with
  // a Content-Length, or chunked and without end (until the client goes away) when 0.
  struct Stream {
    size_t totalBytes = 0;
    size_t pieceBytes = 64 * 1024;
    std::chrono::milliseconds interval{0};
  };

  static constexpr const char* kServicesPath = "/truco/api/Services/";
  static constexpr const char* kOkBody =
      R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":true})";

  RecordingServer() : RecordingServer(nullptr, nullptr) {}
  RecordingServer(const char* certificateFile, const char* keyFile)
      : tls_(certificateFile != nullptr),
        server_(tls_ ? std::make_unique<httplib::SSLServer>(certificateFile, keyFile)
                     : std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      Serve(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    // One request per connection: a kept-alive connection would hold Stop() for seconds.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Ready once the listener runs; bounded so a broken server fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }

  ~RecordingServer() { Stop(); }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  void Stop() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    Release();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  bool running() const { return server_->is_running(); }
  int port() const { return port_; }
  std::string BaseUri() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           kServicesPath;
  }

  // The answer to requests whose target (after the services path) starts with `route`.
  void SetAnswer(const std::string& route, int status, std::string body) {
    std::lock_guard lock(lock_);
    answers_[route] = Answer{status, std::move(body), {}};
  }
  void SetAnswer(const std::string& route, Answer answer) {
    std::lock_guard lock(lock_);
    answers_[route] = std::move(answer);
  }
  void SetStreamAnswer(const std::string& route, Stream stream) {
    std::lock_guard lock(lock_);
    streams_[route] = stream;
  }
  // Bytes of stream bodies written so far.
  size_t StreamedBytes() const {
    std::lock_guard lock(lock_);
    return streamed_;
  }
  void SetDefaultAnswer(int status, std::string body) {
    std::lock_guard lock(lock_);
    defaultAnswer_ = Answer{status, std::move(body), {}};
  }

  void Hold() {
    std::lock_guard lock(lock_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(lock_);
      holding_ = false;
    }
    released_.notify_all();
  }

  // Runs on the server's thread as each request arrives, before it is answered.
  void OnRequest(std::function<void(const Received&)> hook) {
    std::lock_guard lock(lock_);
    onRequest_ = std::move(hook);
  }

  std::vector<Received> received() const {
    std::lock_guard lock(lock_);
    return received_;
  }
  size_t ReceivedCount() const {
    std::lock_guard lock(lock_);
    return received_.size();
  }
  size_t AnsweredCount() const {
    std::lock_guard lock(lock_);
    return answered_;
  }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    Received record{request.method, request.target, request.body, request.headers};
    std::function<void(const Received&)> hook;
    {
      std::lock_guard lock(lock_);
      received_.push_back(record);
      hook = onRequest_;
    }
    if (hook) hook(record);
    std::unique_lock lock(lock_);
    released_.wait(lock, [this] { return !holding_; });
    Answer answer = defaultAnswer_;
    std::string route = record.target;
    if (route.starts_with(kServicesPath)) route.erase(0, std::string(kServicesPath).size());
    for (const auto& [prefix, candidate] : answers_) {
      if (route.starts_with(prefix)) answer = candidate;
    }
    ++answered_;
    for (const auto& [prefix, stream] : streams_) {
      if (route.starts_with(prefix)) return ServeStream(stream, response);
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.body, "application/json");
  }

  // Runs with lock_ held; the provider runs later on the server's thread.
  void ServeStream(Stream stream, httplib::Response& response) {
    response.status = 200;
    auto provide = [this, stream](size_t offset, httplib::DataSink& sink) {
      {
        std::unique_lock lock(lock_);
        if (stream.interval.count() > 0 && offset > 0) {
          released_.wait_for(lock, stream.interval, [this] { return stopping_; });
        }
        if (stopping_) return false;
      }
      size_t piece = stream.pieceBytes;
      if (stream.totalBytes > 0) piece = std::min(piece, stream.totalBytes - offset);
      const std::string bytes(piece, ' ');
      if (!sink.write(bytes.data(), bytes.size())) return false;
      std::lock_guard lock(lock_);
      streamed_ += piece;
      return true;
    };
    if (stream.totalBytes > 0) {
      response.set_content_provider(stream.totalBytes, "application/json",
                                    [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                      return provide(offset, sink);
                                    });
    } else {
      response.set_chunked_content_provider("application/json", provide);
    }
  }

  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex lock_;
  std::condition_variable released_;
  bool holding_ = false;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::map<std::string, Stream> streams_;
  size_t streamed_ = 0;
  Answer defaultAnswer_{200, kOkBody, {}};
  std::function<void(const Received&)> onRequest_;
  std::vector<Received> received_;
  size_t answered_ = 0;
};

}  // namespace truco::testing
