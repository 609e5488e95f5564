// A backend in the test process: SQLite in a temporary folder (or the shared test PostgreSQL),
// a manual clock, and the game's own command records and JSON codec for every request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "servers/backend/Backend.h"
#include "services/CommandList.h"
#include "services/ServicesJson.h"
#include "tests/servers/backend/TestPostgres.h"

namespace truco::backend::testing {

using Tools::REST::Commands::Result;

inline constexpr int64_t kStart = 1'800'000'000;  // the manual clock's first second
inline const std::string kSecret(40, 's');

class BackendHarness {
 public:
  // `postgres`: the shared test PostgreSQL (a fresh database per harness); else SQLite.
  // `tune` may change the options before the backend starts.
  explicit BackendHarness(bool postgres = false,
                          const std::function<void(BackendOptions&)>& tune = {}) {
    static int counter = 0;
    folder_ =
        std::filesystem::temp_directory_path() /
        ("truco-backend-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::function<std::unique_ptr<Database>()> connect;
    if (postgres) {
      const std::string url = TestPostgres::Shared().FreshDatabase();
      connect = [url] { return OpenPostgres(url); };
    } else {
      connect = [path = (folder_ / "backend.sqlite3").string()] { return OpenSqlite(path); };
    }
    BackendOptions options;
    options.publicBaseUrl = "http://127.0.0.1:9";
    options.paymentSecret = kSecret;
    options.cheapPasswordHashing = true;
    options.clock = [this] { return now; };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      logLines.push_back(line);
    };
    if (tune) tune(options);
    backend = std::make_unique<Backend>(std::move(connect), std::move(options));
  }

  ~BackendHarness() {
    backend.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  struct Raw {
    HttpResponse response;
    std::string Header(const std::string& name) const {
      for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
      }
      return {};
    }
  };

  Raw Request(const std::string& method, const std::string& target, const std::string& body,
              const std::string& token = {}, const std::string& client = "127.0.0.1") {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.body = body;
    if (!token.empty()) request.authorization = "Bearer " + token;
    request.client = client;
    return Raw{backend->Handle(request)};
  }

  // Sends a command as the game's REST client does and reads the answer with its codec.
  template <class C>
  Result<typename C::PayloadType> Send(const C& command, const std::string& token = {},
                                       std::string* sessionHeader = nullptr,
                                       const std::string& client = "127.0.0.1") {
    std::string route(Tools::REST::Commands::RestAttribute(C::Rest).Path);
    const bool get = std::string(C::Rest.Verb) == "GET";
    std::string body;
    if (get) {
      // The GET commands here carry one e-mail field, placed into the route.
      C copy = command;
      C::VisitFields(copy, [&](const char* name, auto& field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>,
                                     std::optional<std::string>>) {
          route = std::regex_replace(route, std::regex("\\{" + std::string(name) + "\\}"),
                                     field.value_or(""));
        }
      });
    } else {
      body = Tools::REST::Commands::WriteJson(command);
    }
    Raw raw = Request(get ? "GET" : "POST", "/truco/api/Services/" + route, body, token, client);
    EXPECT_EQ(raw.response.status, 200) << route << ": " << raw.response.body;
    if (sessionHeader) *sessionHeader = raw.Header("X-Truco-Session");
    Result<typename C::PayloadType> result;
    std::string error;
    EXPECT_TRUE(Tools::REST::Commands::ReadJson(raw.response.body, result, error)) << error;
    return result;
  }

  // The code of the latest activation mail to `email`, read from the outbox.
  std::string MailedCode(const std::string& email) {
    std::string code;
    for (const std::string& mail : backend->Outbox(false)) {
      if (mail.find("para " + email + " ") == std::string::npos) continue;
      std::smatch match;
      if (std::regex_search(mail, match, std::regex("es: ([A-Za-z0-9]{6})"))) code = match[1];
    }
    return code;
  }

  // Registers and logs in a player; returns its session token.
  std::string Register(const std::string& email, const std::string& password = "clave-segura") {
    Send(Services::Commands::SendCodeCommand(email, "AAAAAA"));
    Model::DTOs::PlayerUserDTO user;
    user.Email = email;
    user.Password = password;
    user.Name = "Apellido, " + email.substr(0, email.find('@'));
    user.ActivationCode = MailedCode(email);
    EXPECT_EQ(Send(CreateUserCommand(user)).Status.Value, 200) << email;
    std::string token;
    EXPECT_EQ(Send(Services::Commands::LoginCommand(email, password), {}, &token).Status.Value,
              200);
    EXPECT_FALSE(token.empty());
    return token;
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return logLines;
  }

  int64_t now = kStart;
  std::unique_ptr<Backend> backend;
  std::vector<std::string> logLines;

 private:
  std::filesystem::path folder_;
  std::mutex logMutex_;
};

}  // namespace truco::backend::testing
