#include "tools/rest/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace Tools::REST::Commands {

namespace {
constexpr long kConnectTimeoutMs = 30000;
constexpr long kIdleSeconds = 60;
constexpr long kMaxRedirects = 10;

CURLM* Multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
}  // namespace

struct HttpOperation::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool attached = false;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

std::shared_ptr<HttpClient> HttpClient::Shared() {
  static std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
  return client;
}

HttpClient::HttpClient() {
  InitializeCurlOnce();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  // Operations hold the client, so none is attached any more.
  if (multi_) curl_multi_cleanup(Multi(multi_));
}

std::shared_ptr<HttpOperation> HttpClient::Send(HttpRequest request) {
  auto operation =
      std::make_shared<HttpOperation>(HttpOperation::Key{}, shared_from_this(), std::move(request));
  HttpOperation::Transfer& transfer = *operation->transfer_;
  if (!transfer.easy || !multi_) {
    operation->Finish(CURLE_FAILED_INIT);
    return operation;
  }
  if (curl_multi_add_handle(Multi(multi_), transfer.easy) != CURLM_OK) {
    operation->Finish(CURLE_FAILED_INIT);
    return operation;
  }
  transfer.attached = true;
  ++inFlight_;
  Poll();
  return operation;
}

void HttpClient::Poll() {
  if (!multi_ || inFlight_ == 0) return;
  int running = 0;
  curl_multi_perform(Multi(multi_), &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpOperation* operation = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &operation);
    const CURLcode code = message->data.result;
    if (operation) operation->Finish(code);
  }
}

void HttpClient::WaitForActivity(std::chrono::milliseconds limit) {
  if (!multi_ || inFlight_ == 0) return;
  curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(limit.count()), nullptr);
}

void HttpClient::Remove(HttpOperation& operation) {
  if (!operation.transfer_ || !operation.transfer_->attached) return;
  curl_multi_remove_handle(Multi(multi_), operation.transfer_->easy);
  operation.transfer_->attached = false;
  --inFlight_;
}

HttpOperation::HttpOperation(Key, std::shared_ptr<HttpClient> client, HttpRequest request)
    : client_(std::move(client)),
      request_(std::move(request)),
      transfer_(std::make_unique<Transfer>()) {
  CURL* easy = curl_easy_init();
  transfer_->easy = easy;
  if (!easy) return;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer_->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
  if (request_.timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpOperation::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpOperation::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

  for (const std::string& header : request_.headers) {
    transfer_->headers = curl_slist_append(transfer_->headers, header.c_str());
  }
  if (request_.isGet) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // No "Expect: 100-continue" round trip before large bodies.
    transfer_->headers = curl_slist_append(transfer_->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer_->headers);
}

HttpOperation::~HttpOperation() {
  client_->Remove(*this);
}

bool HttpOperation::IsDone() {
  if (!done_) client_->Poll();
  return done_;
}

void HttpOperation::Finish(int curlCode) {
  if (done_) return;
  done_ = true;
  client_->Remove(*this);
  const auto code = static_cast<CURLcode>(curlCode);
  if (code != CURLE_OK) {
    response_.failed = true;
    const std::string detail = transfer_ ? transfer_->errorBuffer : "";
    response_.errorText = detail.empty() ? curl_easy_strerror(code) : detail;
    response_.body.clear();
    return;
  }
  long status = 0;
  curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &status);
  response_.statusCode = status;
  if (status >= 400) {
    response_.failed = true;
    response_.errorText =
        statusLine_.empty() ? "HTTP error " + std::to_string(status) : statusLine_;
    response_.body.clear();
  }
}

size_t HttpOperation::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* operation = static_cast<HttpOperation*>(self);
  operation->response_.body.append(data, size * count);
  return size * count;
}

size_t HttpOperation::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* operation = static_cast<HttpOperation*>(self);
  std::string_view line(data, size * count);
  // The status line of the last answer (after redirects and interim answers) is kept.
  if (line.starts_with("HTTP/")) operation->statusLine_ = TrimLineEnd(std::string(line));
  return size * count;
}

}  // namespace Tools::REST::Commands
