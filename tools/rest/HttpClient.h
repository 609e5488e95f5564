// HTTP for the REST commands: libcurl's multi interface, polled on the main thread.
//
// Send() starts a request and returns at once; the operation completes when Poll() (called by
// the operation's IsDone, so a routine waiting on it drives it once a frame) sees its transfer
// end. TLS peers and host names are verified. Nothing here writes a body to the log.
//
// The transport's own limits (HttpClient::Options): 30 s to connect, a transfer that receives
// nothing for 60 s fails, every request ends within 120 s whatever trickles in, and an answer
// body past 4 MiB fails the request (it is not read further). A request may ask for its own
// overall time-out in place of the 120 s. Redirects are never followed: a 3xx answer is a failed
// request, so a request body (a password) never goes to an address the caller did not give.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/concurrency/ResumableRoutine.h"

namespace Tools::REST::Commands {

struct HttpRequest {
  bool isGet = true;
  std::string url;
  std::vector<std::string> headers;      // "Name: value"
  std::string body;                      // sent with a POST only
  std::chrono::milliseconds timeout{0};  // overall; 0: the client's deadline
};

struct HttpResponse {
  // True when no usable HTTP answer arrived: no connection, name lookup, time-out, a redirect
  // (3xx), an HTTP error status (400 and above) or a body over the size limit. `errorText` then
  // says what happened.
  bool failed = false;
  long statusCode = 0;
  std::string errorText;
  std::string body;
  // The header lines of the final answer, in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named `name` (compared without case), or nothing.
  const std::string* Header(std::string_view name) const;
};

class HttpClient;

// The transport's limits and trust, fixed for a client's lifetime.
struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{30000};
  // A transfer that receives nothing for this long fails.
  std::chrono::seconds noProgressLimit{60};
  // The whole request, from sending to the last byte, unless the request sets its own.
  std::chrono::milliseconds deadline{120000};
  // An answer body larger than this fails the request.
  size_t maxBodyBytes = size_t{4} << 20;
  // A PEM file of the certificate authorities to trust in place of the system's (a private
  // backend's own authority); empty: the system's.
  std::string trustedCertificates;
};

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
  size_t maxBodyBytes_ = 0;
  bool bodyTooLarge_ = false;
  bool done_ = false;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Options = HttpClientOptions;

  // The process's client (main thread only), with the default options.
  static std::shared_ptr<HttpClient> Shared();

  explicit HttpClient(Options options = {});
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

  Options options_;
  void* multi_ = nullptr;  // CURLM*
  size_t inFlight_ = 0;
};

}  // namespace Tools::REST::Commands
