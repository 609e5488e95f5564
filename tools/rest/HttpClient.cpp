/*
 * Runs HTTP requests on one curl multi handle. Send builds an operation with its own easy handle,
 * attaches it and polls once; later polls move the transfers on, while curl hands headers and body
 * to the operation's static callbacks. A finished transfer is matched to its operation through the
 * easy handle's private pointer, and Finish turns the curl result and HTTP status into the
 * response. Nothing here locks a client's state, so a client and its operations belong on one
 * thread.
 */
#include "tools/rest/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace Tools::REST::Commands {

namespace {

CURLM* Multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

void InitializeCurlOnce() {
  // Global setup has to come before other curl calls; the flag keeps it to one run even when
  // clients are made on several threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale: 'A' (65) becomes 'a'
    // (97).
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string SizeText(size_t bytes) {
  // Whole mebibytes are shortened: 4194304 gives "4 MiB", while 4194305 gives "4194305 bytes".
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}
}  // namespace

const std::string* HttpResponse::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (SameWithoutCase(headerName, name)) return &value;
  }
  return nullptr;
}

struct HttpOperation::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool attached = false;

  ~Transfer() {
    // The easy handle goes first because curl does not copy the header list it points to.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

std::shared_ptr<HttpClient> HttpClient::Shared() {
  static std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
  return client;
}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  InitializeCurlOnce();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  // Operations hold the client, so none is attached any more.
  if (multi_) curl_multi_cleanup(Multi(multi_));
}

std::shared_ptr<HttpOperation> HttpClient::Send(HttpRequest request) {
  // shared_from_this needs a client owned by a shared_ptr, as in Shared(); otherwise it throws.
  auto operation =
      std::make_shared<HttpOperation>(HttpOperation::Key{}, shared_from_this(), std::move(request));
  HttpOperation::Transfer& transfer = *operation->transfer_;
  if (!transfer.easy || !multi_) {
    // A failed setup still returns an operation, already done and marked failed, so the caller
    // handles it like any other failure.
    operation->Finish(CURLE_FAILED_INIT);
    return operation;
  }
  if (curl_multi_add_handle(Multi(multi_), transfer.easy) != CURLM_OK) {
    operation->Finish(CURLE_FAILED_INIT);
    return operation;
  }
  // Flag and count are set before Poll, which returns early at a count of zero and may already
  // finish this transfer, and Remove relies on both.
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
    // The result is read before Finish, which removes the easy handle from the multi handle and so
    // invalidates the message.
    const CURLcode code = message->data.result;
    if (operation) operation->Finish(code);
  }
}

void HttpClient::WaitForActivity(std::chrono::milliseconds limit) {
  if (!multi_ || inFlight_ == 0) return;
  curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(limit.count()), nullptr);
}

void HttpClient::Remove(HttpOperation& operation) {
  // Both Finish and the destructor come here; the flag makes the second call do nothing, so
  // inFlight_ drops once per transfer.
  if (!operation.transfer_ || !operation.transfer_->attached) return;
  curl_multi_remove_handle(Multi(multi_), operation.transfer_->easy);
  operation.transfer_->attached = false;
  --inFlight_;
}

HttpOperation::HttpOperation(Key, std::shared_ptr<HttpClient> client, HttpRequest request)
    : client_(std::move(client)),
      request_(std::move(request)),
      transfer_(std::make_unique<Transfer>()) {
  const HttpClient::Options& options = client_->options_;
  maxBodyBytes_ = options.maxBodyBytes;
  CURL* easy = curl_easy_init();
  transfer_->easy = easy;
  if (!easy) return;
  // curl holds this raw pointer, here and for the two callbacks, so the object must keep its
  // address while attached.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer_->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is answered as a failure (Finish), never followed: the body would go to a host,
  // or over a scheme, that the caller never chose.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.trustedCertificates.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options.trustedCertificates.c_str());
    // Clears the default certificate directory too, so that it does not add authorities to the
    // given file.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connectTimeout.count()));
  // Together with the next option: a transfer averaging under 1 byte per second for the whole
  // limit is aborted.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(options.noProgressLimit.count()));
  // A request time-out of 5000 ms replaces the default 120000 ms; when neither is above zero, no
  // overall limit is set.
  const std::chrono::milliseconds deadline =
      request_.timeout.count() > 0 ? request_.timeout : options.deadline;
  if (deadline.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  }
  // An announced length over the limit fails before the body is read; a body without one is
  // counted as it arrives (OnBody).
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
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
    // curl keeps a pointer to the body without copying it. request_ is declared before transfer_,
    // so it is destroyed after the easy handle.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer_->headers);
}

HttpOperation::~HttpOperation() {
  // Dropping an unfinished operation cancels its transfer. This must come before the members go,
  // while the easy handle still exists.
  client_->Remove(*this);
}

bool HttpOperation::IsDone() {
  // Polling moves all of the client's transfers on, so waiting on one operation can complete
  // others.
  if (!done_) client_->Poll();
  return done_;
}

void HttpOperation::Finish(int curlCode) {
  if (done_) return;
  done_ = true;
  // Only detaches the easy handle; it lives until the operation is destroyed, so the status can
  // still be read below.
  client_->Remove(*this);
  const auto code = static_cast<CURLcode>(curlCode);
  // Tested before the general error: a body refused by OnBody arrives as a write error, whose text
  // would hide the real reason.
  if (bodyTooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
    response_.failed = true;
    response_.errorText =
        "Respuesta no válida: el servidor envió más de " + SizeText(maxBodyBytes_);
    response_.body.clear();
    response_.body.shrink_to_fit();
    return;
  }
  if (code != CURLE_OK) {
    response_.failed = true;
    const std::string detail = transfer_ ? transfer_->errorBuffer : "";
    // The buffer stays empty when curl wrote no detail, as after a failed setup; the generic text
    // for the code then stands in.
    response_.errorText = detail.empty() ? curl_easy_strerror(code) : detail;
    response_.body.clear();
    return;
  }
  long status = 0;
  curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &status);
  response_.statusCode = status;
  if (status >= 300 && status < 400) {
    response_.failed = true;
    response_.errorText = "Respuesta no válida: el servidor pidió una redirección (HTTP " +
                          std::to_string(status) + "), que no se sigue";
    response_.body.clear();
    return;
  }
  if (status >= 400) {
    response_.failed = true;
    // The text is the server's own line, such as "HTTP/1.1 404 Not Found"; the status code and
    // headers stay available, the body does not.
    response_.errorText =
        statusLine_.empty() ? "HTTP error " + std::to_string(status) : statusLine_;
    response_.body.clear();
  }
}

size_t HttpOperation::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* operation = static_cast<HttpOperation*>(self);
  const size_t bytes = size * count;
  std::string& body = operation->response_.body;
  // Compares with the room left, so no sum can overflow and min keeps the subtraction from
  // wrapping. With a limit of 10 and 8 bytes held, 2 more fit and 3 are refused.
  if (bytes > operation->maxBodyBytes_ - std::min(body.size(), operation->maxBodyBytes_)) {
    operation->bodyTooLarge_ = true;
    return 0;  // stops the transfer
  }
  body.append(data, bytes);
  return bytes;
}

size_t HttpOperation::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* operation = static_cast<HttpOperation*>(self);
  // curl passes one whole header line a call, without a terminating zero, so the length must come
  // from the arguments.
  const std::string_view line = TrimLineEnd(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    // A new answer (after an interim one such as 100 Continue): only the last one is kept.
    operation->statusLine_ = std::string(line);
    operation->response_.headers.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    // Splits at the first colon, so a value that holds colons itself, such as a URL, stays whole.
    operation->response_.headers.emplace_back(std::string(line.substr(0, colon)),
                                              std::string(TrimBlanks(line.substr(colon + 1))));
  }
  // Any other count would make curl abort the transfer.
  return size * count;
}

}  // namespace Tools::REST::Commands
