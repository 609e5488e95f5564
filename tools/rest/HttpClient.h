// HTTP for the REST commands: libcurl's multi interface, polled on the main thread.
//
// Send() starts a request and returns at once; the operation completes when Poll() (called by
// the operation's IsDone, so a routine waiting on it drives it once a frame) sees its transfer
// end. TLS peers and host names are verified. Nothing here writes a body to the log.
//
// The transport's own limits: 30 s to connect, and a transfer that receives nothing for 60 s
// fails. A request may ask for an overall time-out on top of that.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/concurrency/ResumableRoutine.h"

namespace Tools::REST::Commands {

struct HttpRequest {
  bool isGet = true;
  std::string url;
  std::vector<std::string> headers;      // "Name: value"
  std::string body;                      // sent with a POST only
  std::chrono::milliseconds timeout{0};  // 0: only the transport's own limits
};

struct HttpResponse {
  // True when no usable HTTP answer arrived: no connection, name lookup, time-out, or an HTTP
  // error status (400 and above). `errorText` then says what happened.
  bool failed = false;
  long statusCode = 0;
  std::string errorText;
  std::string body;
};

class HttpClient;

class HttpOperation : public Tools::Concurrency::AsyncOperation {
  struct Key {};  // only the client makes operations

 public:
  HttpOperation(Key, std::shared_ptr<HttpClient> client, HttpRequest request);
  ~HttpOperation() override;
  HttpOperation(const HttpOperation&) = delete;
  HttpOperation& operator=(const HttpOperation&) = delete;

  bool IsDone() override;
  // Valid once IsDone() is true.
  const HttpResponse& Response() const { return response_; }

 private:
  friend class HttpClient;
  struct Transfer;
  void Finish(int curlCode);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  std::shared_ptr<HttpClient> client_;
  HttpRequest request_;
  std::unique_ptr<Transfer> transfer_;
  std::string statusLine_;
  HttpResponse response_;
  bool done_ = false;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // The process's client (main thread only).
  static std::shared_ptr<HttpClient> Shared();

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::shared_ptr<HttpOperation> Send(HttpRequest request);
  // Moves every transfer on without blocking and completes the finished ones.
  void Poll();
  // Blocks until a transfer has something to do or `limit` passes; returns at once when no
  // transfer is running. For loops that have nothing else to do between frames.
  void WaitForActivity(std::chrono::milliseconds limit);
  size_t InFlight() const { return inFlight_; }

 private:
  friend class HttpOperation;
  void Remove(HttpOperation& operation);

  void* multi_ = nullptr;  // CURLM*
  size_t inFlight_ = 0;
};

}  // namespace Tools::REST::Commands
