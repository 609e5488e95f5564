/*
 * Turns a prepared request into an HTTP operation run as a scheduler routine, and its answer into
 * an Outcome for the deliver callback. Start builds the request and gives the routine its own
 * copies of what it needs, so the routine never touches the executor. The two share only the state
 * flags, which the routine reads once its wait is over. The session store is read before a send
 * and updated after an answer that did not fail.
 */
#include "tools/rest/RestCommandExecutor.h"

#include "engine/Log.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/SessionStore.h"

namespace Tools::REST::Commands {

namespace {

// The route as logged: the address after the base, so a line names the operation.
std::string RouteOf(const std::string& url, const std::string& baseUri) {
  return url.starts_with(baseUri) ? url.substr(baseUri.size()) : url;
}

// A session handed out with the answer replaces the one kept.
void KeepSession(const HttpResponse& response, SessionStore& store) {
  // An answer without the header, or with a malformed token, leaves the kept session as it was.
  const std::string* token = response.Header(std::string(kSessionHeader));
  if (token && IsWellFormedSessionToken(*token)) store.Store(*token);
}

// Parameters are taken by value because the coroutine outlives the call that makes it; a reference
// would dangle after the first suspension.
Tools::Concurrency::ResumableRoutine RequestRoutine(
    std::shared_ptr<HttpClient> client, HttpRequest request, std::string verb, std::string route,
    std::shared_ptr<SessionStore> sessions, std::function<bool()> dropped,
    std::function<void(const RestCommandExecutor::Outcome&)> deliver) {
  // Step 1: send, and wait for completion.
  std::shared_ptr<HttpOperation> operation = client->Send(std::move(request));
  co_yield operation;

  // Step 2: the answer.
  if (dropped()) co_return;
  // A dropped request ends before this point, so its session token is not kept either.
  const HttpResponse& response = operation->Response();
  RestCommandExecutor::Outcome outcome;
  if (response.failed) {
    outcome.failed = true;
    outcome.name = response.errorText;
    outcome.description = response.errorText;
    truco::log::Line("RestCommandExecutor: ", verb, " ", route, " Valor: -1 Nombre: ", outcome.name,
                     " Descripcion: ", outcome.description);
  } else {
    KeepSession(response, *sessions);
    outcome.body = response.body;
  }
  deliver(outcome);
}

}  // namespace

RestCommandExecutor::RestCommandExecutor(std::string_view baseUri,
                                         std::shared_ptr<HttpClient> client)
    : UriBinder(baseUri),
      state_(std::make_shared<SharedState>()),
      client_(std::move(client)),
      sessions_(CurrentSessionStore()) {}

RestCommandExecutor::~RestCommandExecutor() {
  // Running routines hold their own share of the state, so they still see this flag after the
  // executor is gone.
  state_->gone = true;
}

void RestCommandExecutor::Start(PreparedRequest prepared,
                                std::function<void(const Outcome&)> deliver) {
  HttpRequest request;
  request.isGet = RestUriBinder::IsGet(prepared.verb);
  request.url = prepared.url;
  request.headers.push_back("Accept: application/json");
  // The check is repeated on loading because a store may hold a token that did not come through
  // KeepSession.
  if (std::optional<std::string> token = sessions_->Load();
      token && IsWellFormedSessionToken(*token)) {
    request.headers.push_back("Authorization: Bearer " + *token);
  }
  if (!request.isGet) {
    request.headers.push_back("Content-Type: application/json");
    request.body = std::move(prepared.body);
  }
  request.timeout = timeout_;
  std::string verb = request.isGet ? "GET" : "POST";
  std::string route = RouteOf(prepared.url, UriBinder.baseUri());
  std::shared_ptr<SharedState> state = state_;
  // Captures the shared state and not `this`, which may be gone when the routine asks.
  auto dropped = [state] { return state->isCancelled || state->gone; };
  Tools::Concurrency::EngineThreading::Schedule(
      RequestRoutine(client_, std::move(request), std::move(verb), std::move(route), sessions_,
                     std::move(dropped), std::move(deliver)));
}

}  // namespace Tools::REST::Commands
