// Sends commands to the backend: one HTTP request per Execute, and one callback on the main
// thread with the Result of the command's payload type, whatever happened.
//
// Requests run as routines of the scheduler (EngineThreading): every executor's requests are
// sent and completed one after another in the order of Execute, and a callback runs when the
// routine runner comes back to its request. The frame loop must call EngineThreading::Update.
//
// Outcomes: a transport failure (no connection, name lookup, time-out) or an HTTP error status
// gives Status.Value -1 with the transport's error text in Name and Description and no payload;
// a successful answer whose body cannot be read (not JSON, not an object, a member of the wrong
// type) gives -1 with "Respuesta no válida"; otherwise the body's Status and Payload as sent.
//
// Cancel() drops, without a callback, every request of this executor that completes while the
// flag is set; the next Execute clears it. An executor that goes away cancels its requests for
// good, so no callback reaches an object that no longer exists.
//
// The log gets one line per failed request (verb, route, status); never a body.
//
//   RestCommandExecutor executor(Services::ServicesConstants::SERVICES_BASE_URI());
//   executor.Execute(Services::Commands::LoginCommand(email, password),
//                    [this](Result<UserPayload> result) { OnLoginResponse(result); });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "tools/rest/HttpClient.h"
#include "tools/rest/JsonCodec.h"
#include "tools/rest/Record.h"
#include "tools/rest/RestUriBinder.h"
#include "tools/rest/Result.h"
#include "tools/rest/SessionStore.h"

namespace Tools::REST::Commands {

class RestCommandExecutor {
 public:
  explicit RestCommandExecutor(std::string_view baseUri,
                               std::shared_ptr<HttpClient> client = HttpClient::Shared());
  ~RestCommandExecutor();
  RestCommandExecutor(const RestCommandExecutor&) = delete;
  RestCommandExecutor& operator=(const RestCommandExecutor&) = delete;

  template <Command C>
  using ResultOf = Result<typename C::PayloadType>;

  // Returns at once; `callback` runs later on the main thread, exactly once, unless this
  // executor is cancelled when the request completes. An empty callback sends nothing.
  template <Command C>
  void Execute(const C& command, std::function<void(ResultOf<C>)> callback) {
    state_->isCancelled = false;
    if (!callback) return;
    using D = typename C::PayloadType;
    PreparedRequest prepared;
    prepared.verb = std::string(RestUriBinder::VerbForCommand<C>());
    prepared.url = UriBinder.UriForCommand(command);
    if (!RestUriBinder::IsGet(prepared.verb)) prepared.body = WriteJson(command);
    Start(std::move(prepared), [callback = std::move(callback)](const Outcome& outcome) {
      Result<D> result;
      if (outcome.failed) {
        result.Status = ResultStatus(kTransportFailure, outcome.name, outcome.description);
      } else {
        std::string error;
        if (!ReadJson(outcome.body, result, error)) {
          result = Result<D>();
          result.Status = ResultStatus(kTransportFailure, kUnreadableAnswer, error);
        }
      }
      callback(std::move(result));
    });
  }

  void Cancel() { state_->isCancelled = true; }
  bool IsCancelled() const { return state_->isCancelled; }

  // An overall time-out for this executor's next requests (0: the transport's limits only).
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  RestUriBinder UriBinder;

  static constexpr const char* kUnreadableAnswer = "Respuesta no válida";

  // What a completed request leaves for the payload reader (failed: -1 with name/description).
  struct Outcome {
    bool failed = false;
    std::string name;
    std::string description;
    std::string body;
  };

 private:
  struct PreparedRequest {
    std::string verb;
    std::string url;
    std::string body;
  };
  struct SharedState {
    bool isCancelled = false;
    bool gone = false;
  };

  void Start(PreparedRequest request, std::function<void(const Outcome&)> deliver);

  std::shared_ptr<SharedState> state_;
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<SessionStore> sessions_;  // the store current when the executor was made
  std::chrono::milliseconds timeout_{0};
};

}  // namespace Tools::REST::Commands
