/*
 * Turns a command line into one backend command, runs it to completion and prints its result as a
 * JSON line. A static table holds, for each command, its field descriptions and a function that
 * hides the command's C++ type, so the rest of the code works with names and JSON alone.
 * RunApiTool reads the options, merges --json and FIELD=VALUE into one JSON object and passes it
 * to the chosen entry, which checks it, builds the typed command and sends it. The answer comes
 * back through a callback while RunApiTool pumps the scheduler. Passwords in a payload are masked
 * before it is turned into text.
 */
#include "cli/truco_api/ApiTool.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "runtime/CredentialStore.h"
#include "runtime/Platform.h"
#include "services/CommandList.h"
#include "services/ServicesConstants.h"
#include "services/ServicesJson.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/CredentialSessionStore.h"
#include "tools/rest/RestCommandExecutor.h"

namespace truco::api {

namespace {

using Tools::REST::Commands::Command;
using Tools::REST::Commands::HttpClient;
using Tools::REST::Commands::kIsList;
using Tools::REST::Commands::kIsOptional;
using Tools::REST::Commands::Record;
using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::RestUriBinder;
using Tools::REST::Commands::Result;
namespace json = Tools::REST::Commands::json;

// Compared exactly, case included, both when masking results and when deciding whether an error
// message may quote the value.
constexpr std::string_view kPasswordField = "Password";
// A fixed text, so its length says nothing about the password it replaces.
constexpr const char* kMasked = "********";

// Section: field kinds, as --list shows them and FIELD=VALUE reads them.
enum class Kind { Text, Integer, Integer64, Float, Bool, Object, List };

// The order of the tests matters: bool and int32_t are integral too, so they must be caught before
// the general integral test makes them Integer64. Enums count as Integer, and an optional string
// as Text. Whatever no test catches is an Object and is entered as JSON text.
template <class F>
Kind KindOf() {
  if constexpr (std::is_same_v<F, bool>) {
    return Kind::Bool;
  } else if constexpr (std::is_enum_v<F> || std::is_same_v<F, int32_t>) {
    return Kind::Integer;
  } else if constexpr (std::is_integral_v<F>) {
    return Kind::Integer64;
  } else if constexpr (std::is_floating_point_v<F>) {
    return Kind::Float;
  } else if constexpr (std::is_same_v<F, std::string> ||
                       std::is_same_v<F, std::optional<std::string>>) {
    return Kind::Text;
  } else if constexpr (kIsList<F>) {
    return Kind::List;
  } else {
    return Kind::Object;
  }
}

// The two player records are told apart by name here because KindOf would call both plain objects.
// The text is for people only, in --list and in error messages; parsing goes by Kind.
template <class F>
std::string TypeNameOf() {
  if constexpr (std::is_same_v<F, Model::DTOs::PlayerUserDTO>) {
    return "PlayerUserDTO";
  } else if constexpr (std::is_same_v<F, Model::PlayerUser>) {
    return "PlayerUser";
  } else {
    switch (KindOf<F>()) {
      case Kind::Text:
        return "string";
      case Kind::Integer:
        return "int32";
      case Kind::Integer64:
        return "int64";
      case Kind::Float:
        return "float";
      case Kind::Bool:
        return "bool";
      case Kind::List:
        return "list";
      case Kind::Object:
        return "object";
    }
    return "object";
  }
}

// One command field as the command line sees it: name is matched against the part before '=', kind
// picks the parser in ParseValue, and type is only shown.
struct FieldInfo {
  std::string name;
  std::string type;
  Kind kind;
};

// Every member of `in` must be a field of T, at every depth of nested records.
template <class T>
bool CheckKnownFields(const json::OrderedJson& in, const std::string& path, std::string& error) {
  if constexpr (kIsOptional<T>) {
    // An optional is checked as the type it holds; a null then passes, since it is neither an
    // array nor an object.
    return CheckKnownFields<typename T::value_type>(in, path, error);
  } else if constexpr (kIsList<T>) {
    if (!in.is_array()) return true;  // the reader reports the type
    for (const auto& element : in) {
      // The brackets mark a list level in the reported path: an unknown Foo inside an element of a
      // list field Items is reported as Items[].Foo.
      if (!CheckKnownFields<typename T::value_type>(element, path + "[]", error)) return false;
    }
    return true;
  } else if constexpr (Record<T>) {
    if (!in.is_object()) return true;
    for (const auto& [member, value] : in.items()) {
      bool known = false;
      bool ok = true;
      // Only walked for its field names and types; no value is read into it.
      T probe{};
      T::VisitFields(probe, [&](const char* name, auto& field) {
        // VisitFields calls this for each field and is not stopped early, so once a match is found
        // the remaining calls return at once and leave ok as it was.
        if (known || member != name) return;
        known = true;
        ok = CheckKnownFields<std::remove_cvref_t<decltype(field)>>(
            value, path.empty() ? member : path + "." + member, error);
      });
      if (!known) {
        error = "campo desconocido: " + (path.empty() ? member : path + "." + member);
        return false;
      }
      // The nested call has already put the full path in error, so it is passed up unchanged.
      if (!ok) return false;
    }
    return true;
  } else {
    return true;
  }
}

// Replaces every non-empty "Password" member with a mask.
void MaskPasswords(json::OrderedJson& value) {
  if (value.is_object()) {
    for (auto& [member, inner] : value.items()) {
      // An empty password stays visible as an empty string. Anything else goes through the
      // recursion, so an object or list stored under this name is still searched.
      if (member == kPasswordField && inner.is_string() && !inner.get<std::string>().empty()) {
        inner = kMasked;
      } else {
        MaskPasswords(inner);
      }
    }
  } else if (value.is_array()) {
    for (auto& inner : value) MaskPasswords(inner);
  }
}

// Section: the command table.
struct Entry {
  // The exact text the user types to choose the command, and the first column of --list.
  std::string name;
  std::string route;
  std::string verb;
  std::vector<FieldInfo> fields;
  // Reads the command from `fields` (false with `error` for a usage error), then executes it;
  // `done` gets the printed result line and the status value.
  std::function<bool(const json::OrderedJson& fields, RestCommandExecutor& executor,
                     std::function<void(std::string line, int32_t status)> done,
                     std::string& error)>
      execute;
};

// Captures everything that depends on the command type C while it is still known: the route, verb
// and field list as plain data, and the reading and sending as a function with the same signature
// for every command.
template <Command C>
Entry MakeEntry(std::string name) {
  Entry entry;
  entry.name = std::move(name);
  entry.route = std::string(Tools::REST::Commands::RestAttribute(C::Rest).Path);
  entry.verb = std::string(RestUriBinder::VerbForCommand<C>());
  // A default command that exists only so its fields can be visited; execute builds its own.
  C probe{};
  C::VisitFields(probe, [&](const char* fieldName, auto& field) {
    using F = std::remove_cvref_t<decltype(field)>;
    entry.fields.push_back(FieldInfo{fieldName, TypeNameOf<F>(), KindOf<F>()});
  });
  entry.execute = [](const json::OrderedJson& fields, RestCommandExecutor& executor,
                     std::function<void(std::string, int32_t)> done, std::string& error) {
    // Runs before the conversion so that a misspelt field is refused with its path. When either
    // check returns false nothing has been sent and done is not called.
    if (!CheckKnownFields<C>(fields, "", error)) return false;
    C command{};
    if (!json::FromJsonValue(fields, command, error)) return false;
    executor.Execute(command, [done = std::move(done)](Result<typename C::PayloadType> result) {
      json::OrderedJson line = json::OrderedJson::object();
      line["Status"] = json::ToJsonValue(result.Status);
      line["Payload"] =
          result.Payload ? json::ToJsonValue(*result.Payload) : json::OrderedJson(nullptr);
      // Must come before Dump, since after it the password would already be part of the text. A
      // null payload passes through untouched.
      MaskPasswords(line["Payload"]);
      done(json::Dump(line), result.Status.Value);
    });
    return true;
  };
  return entry;
}

#define TRUCO_API_ENTRY(Type, Name) MakeEntry<Type>(Name)

// Built on the first call and kept until the program ends, so pointers to its entries stay valid.
// A new command needs one line here; the leading :: picks the commands declared in the global
// namespace instead of Services::Commands.
const std::vector<Entry>& Entries() {
  using namespace Services::Commands;
  static const std::vector<Entry> entries = {
      TRUCO_API_ENTRY(::CreateUserCommand, "CreateUserCommand"),
      TRUCO_API_ENTRY(::EditUserCommand, "EditUserCommand"),
      TRUCO_API_ENTRY(::GetAvailableTournamentsCommand, "GetAvailableTournamentsCommand"),
      TRUCO_API_ENTRY(::GetPlayerStatesCommand, "GetPlayerStatesCommand"),
      TRUCO_API_ENTRY(::GetUrlCommand, "GetUrlCommand"),
      TRUCO_API_ENTRY(::GetUserByEmailCommand, "GetUserByEmailCommand"),
      TRUCO_API_ENTRY(ActivateUserCommand, "ActivateUserCommand"),
      TRUCO_API_ENTRY(DisqualifyPlayerCommand, "DisqualifyPlayerCommand"),
      TRUCO_API_ENTRY(EndGameCommand, "EndGameCommand"),
      TRUCO_API_ENTRY(EnrollPlayerCommand, "EnrollPlayerCommand"),
      TRUCO_API_ENTRY(LoginCommand, "LoginCommand"),
      TRUCO_API_ENTRY(SearchOpponentCommand, "SearchOpponentCommand"),
      TRUCO_API_ENTRY(SendCodeCommand, "SendCodeCommand"),
      TRUCO_API_ENTRY(StartGameCommand, "StartGameCommand"),
      TRUCO_API_ENTRY(UpdatePlayerStateCommand, "UpdatePlayerStateCommand"),
  };
  return entries;
}

#undef TRUCO_API_ENTRY

// Section: arguments.
const char* kUsage =
    "Uso: truco-api [--base URL] [--timeout SEGUNDOS] [--data-dir CARPETA] COMANDO [--json "
    "'{...}']\n"
    "                [CAMPO=VALOR ...]\n"
    "     truco-api --list\n"
    "Envía un comando del backend y escribe su resultado como una línea JSON.\n"
    "La sesión que recibe LoginCommand queda en el almacén de credenciales de la carpeta de\n"
    "datos (la del juego si no se da --data-dir) y acompaña a los comandos siguientes.\n"
    "Código de salida: 0 si Status.Value es 200, 1 para otro estado, 2 si el uso es incorrecto.\n";

// The JSON value of FIELD=VALUE for the field's kind, or an error (never echoing a password).
std::optional<json::OrderedJson> ParseValue(const FieldInfo& field, const std::string& text,
                                            std::string& error) {
  const bool secret = field.name == kPasswordField;
  // Fills error and returns nullopt, so a case can finish with a single return.
  auto wrong = [&](const char* expected) {
    error = "valor no válido para " + field.name + " (" + field.type + "): se esperaba " +
            expected + (secret ? std::string() : ", llegó \"" + text + "\"");
    return std::nullopt;
  };
  switch (field.kind) {
    case Kind::Text:
      return json::OrderedJson(text);
    case Kind::Bool:
      if (text == "true") return json::OrderedJson(true);
      if (text == "false") return json::OrderedJson(false);
      return wrong("true o false");
    case Kind::Integer:
    case Kind::Integer64: {
      int64_t number = 0;
      const char* end = text.data() + text.size();
      auto [at, code] = std::from_chars(text.data(), end, number);
      // The whole text must be consumed: "12a" stops at the a, so at differs from end and it is
      // refused. Numbers beyond 64 bits are refused through code.
      if (text.empty() || code != std::errc() || at != end) return wrong("un número entero");
      // Parsing is done in 64 bits for both kinds, so 2147483648 parses without error and is
      // turned down only here, when the field is an int32.
      if (field.kind == Kind::Integer && (number < std::numeric_limits<int32_t>::min() ||
                                          number > std::numeric_limits<int32_t>::max())) {
        return wrong("un número entero de 32 bits");
      }
      return json::OrderedJson(number);
    }
    case Kind::Float: {
      char* end = nullptr;
      const double number = std::strtod(text.c_str(), &end);
      // strtod also accepts "inf" and "nan" and returns infinity for 1e999; isfinite refuses them
      // all, as JSON has no way to write them.
      if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number)) {
        return wrong("un número");
      }
      return json::OrderedJson(number);
    }
    case Kind::Object:
    case Kind::List: {
      // With exceptions switched off, bad text gives a discarded value instead of a throw. Whether
      // the JSON is a list or an object is not compared with the field's kind here.
      json::OrderedJson value = json::OrderedJson::parse(text, nullptr, false);
      if (value.is_discarded()) return wrong("un texto JSON");
      return value;
    }
  }
  return std::nullopt;
}

void PrintList(std::ostream& out) {
  for (const Entry& entry : Entries()) {
    out << entry.name << "  " << entry.verb << "  " << entry.route << " ";
    for (size_t i = 0; i < entry.fields.size(); ++i) {
      out << (i == 0 ? " " : ", ") << entry.fields[i].name << " (" << entry.fields[i].type << ")";
    }
    out << "\n";
  }
}

// Returns the exit code for wrong use, so callers can return its result directly. Writing to err
// keeps out free for the result line.
int Usage(std::ostream& err, const std::string& message) {
  err << "truco-api: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int RunApiTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string base = Services::ServicesConstants::SERVICES_BASE_URI();
  // Left empty unless --timeout is given, in which case the executor keeps its own setting.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> dataDir;
  const Entry* entry = nullptr;
  json::OrderedJson fields = json::OrderedJson::object();
  std::vector<std::string> assignments;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the following argument and moves i past it, so the loop does not read it again. It is
    // taken whatever it looks like, even when it starts with "--".
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--help" || argument == "-h") {
      out << kUsage;
      return 0;
    } else if (argument == "--list") {
      PrintList(out);
      return 0;
    } else if (argument == "--base") {
      auto value = next();
      if (!value) return Usage(err, "--base espera una dirección");
      base = *value;
    } else if (argument == "--timeout") {
      auto value = next();
      char* end = nullptr;
      const double seconds = value ? std::strtod(value->c_str(), &end) : 0;
      // Written as !(seconds > 0) so that NaN is refused as well; the upper bound of one day also
      // shuts out infinity and keeps the conversion to milliseconds in range.
      if (!value || value->empty() || end != value->c_str() + value->size() || !(seconds > 0) ||
          seconds > 86400) {
        return Usage(err, "--timeout espera una cantidad de segundos mayor que 0");
      }
      // Rounded up so that a tiny positive value never becomes zero: 0.0004 seconds gives 1 ms.
      timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
    } else if (argument == "--data-dir") {
      auto value = next();
      if (!value || value->empty()) return Usage(err, "--data-dir espera una carpeta");
      dataDir = *value;
    } else if (argument == "--json") {
      auto value = next();
      if (!value) return Usage(err, "--json espera un objeto JSON");
      json::OrderedJson parsed = json::OrderedJson::parse(*value, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) {
        return Usage(err, "--json espera un objeto JSON");
      }
      // Members are merged one by one, so with several --json options the later value of a
      // repeated member wins.
      for (auto& [name, member] : parsed.items()) fields[name] = member;
    } else if (argument.starts_with("--")) {
      return Usage(err, "opción desconocida " + argument);
    } else if (!entry) {
      for (const Entry& candidate : Entries()) {
        if (candidate.name == argument) entry = &candidate;
      }
      if (!entry) return Usage(err, "comando desconocido: " + argument + " (ver --list)");
    } else {
      // Kept until all options are read, so that FIELD=VALUE overrides --json wherever it stands:
      // A=1 followed by --json '{"A":2}' sends 1.
      assignments.push_back(argument);
    }
  }
  if (!entry) return Usage(err, "falta el comando (ver --list)");

  for (const std::string& assignment : assignments) {
    // Only the first '=' separates, so Name=a=b gives the value "a=b". Name= gives an empty text,
    // which a string field accepts and the other kinds refuse.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      return Usage(err, "se esperaba CAMPO=VALOR: " + assignment.substr(0, equals));
    }
    const std::string name = assignment.substr(0, equals);
    const FieldInfo* field = nullptr;
    for (const FieldInfo& candidate : entry->fields) {
      if (candidate.name == name) field = &candidate;
    }
    if (!field) return Usage(err, "campo desconocido para " + entry->name + ": " + name);
    std::string error;
    std::optional<json::OrderedJson> value =
        ParseValue(*field, assignment.substr(equals + 1), error);
    if (!value) return Usage(err, error);
    fields[name] = std::move(*value);
  }

  // The session lasts from one run to the next in the data folder's credential store.
  const std::filesystem::path folder =
      dataDir ? std::filesystem::path(*dataDir) : truco::runtime::DefaultDataFolder();
  if (!truco::runtime::CreatePrivateFolder(folder)) {
    return Usage(err, "no se pudo usar la carpeta de datos " + folder.string());
  }
  truco::runtime::CredentialStore credentials(folder);
  Tools::REST::Commands::SetSessionStore(
      std::make_shared<Tools::REST::Commands::CredentialSessionStore>(credentials));
  // Declared after credentials and therefore destroyed before it, on every return path, so the
  // global session store is cleared while the credential store still exists.
  struct Restore {
    ~Restore() { Tools::REST::Commands::SetSessionStore(nullptr); }
  } restore;
  RestCommandExecutor executor(base);
  if (timeout) executor.SetTimeout(*timeout);
  // Filled by the callback; having a value is also what ends the wait below, even if the callback
  // runs before execute returns.
  std::optional<std::pair<std::string, int32_t>> outcome;
  std::string error;
  if (!entry->execute(
          fields, executor,
          [&outcome](std::string line, int32_t status) {
            outcome.emplace(std::move(line), status);
          },
          error)) {
    return Usage(err, error);
  }
  // The frame loop of a terminal: the scheduler's frames, waiting on the sockets in between.
  const auto client = HttpClient::Shared();
  // The loop has no time limit of its own and ends only when the callback has delivered an
  // outcome. Each wait lasts 50 ms at most unless the client overruns it, and then Update runs the
  // scheduler's pending work.
  while (!outcome) {
    client->WaitForActivity(std::chrono::milliseconds(50));
    Tools::Concurrency::EngineThreading::Update(0.05);
  }
  out << outcome->first << "\n";
  return outcome->second == 200 ? 0 : 1;
}

}  // namespace truco::api
