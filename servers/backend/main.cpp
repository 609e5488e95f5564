// truco-backend: the tournament backend (see --help).
#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servers/backend/Backend.h"
#include "servers/backend/HttpServer.h"
#include "servers/backend/Mailer.h"
#include "servers/backend/Security.h"

namespace {

using namespace truco::backend;
namespace fs = std::filesystem;

// The defaults in this text repeat those of Options and DefaultDataDir by hand; a change there
// needs the same change here.
const char* kHelp =
    "Uso: truco-backend [OPCIONES]\n"
    "     truco-backend admin VERBO [ARGUMENTOS] [OPCIONES]\n"
    "\n"
    "El backend de torneos: cuentas, torneos, partidas, pagos y estados de los jugadores.\n"
    "Sin opciones escucha en 127.0.0.1:8080 con un archivo SQLite en su carpeta de datos.\n"
    "\n"
    "Opciones:\n"
    "  --listen HOST:PUERTO        dónde escuchar (127.0.0.1:8080; puerto 0: uno libre)\n"
    "  --data-dir CARPETA          carpeta de datos (SQLite, clave de los enlaces de pago)\n"
    "                              (por omisión $XDG_DATA_HOME/truco-backend)\n"
    "  --postgres URL              usar PostgreSQL (cadena de conexión de libpq) en vez de SQLite\n"
    "  --tls-cert ARCHIVO          certificado PEM: sirve HTTPS (con --tls-key)\n"
    "  --tls-key ARCHIVO           clave privada PEM del certificado\n"
    "  --public-url URL            base de los enlaces que se entregan (página de pago)\n"
    "  --payment-secret-file ARCH  clave HMAC de los enlaces de pago (o TRUCO_PAYMENT_SECRET;\n"
    "                              si falta, se crea una al azar en la carpeta de datos)\n"
    "  --smtp URL                  servidor SMTP para el correo (smtp://host:25, smtps://...)\n"
    "  --smtp-from DIRECCION       remitente de los correos\n"
    "  --smtp-user USUARIO         usuario SMTP\n"
    "  --smtp-password-file ARCH   contraseña SMTP (o TRUCO_SMTP_PASSWORD)\n"
    "  --trusted-proxy DIRECCION   el proxy inverso delante: para sus pedidos el cliente es el\n"
    "                              último de X-Forwarded-For (límites de intentos por cliente)\n"
    "  --threads N                 hilos que atienden pedidos (4)\n"
    "  --max-body BYTES            tamaño máximo de un pedido (65536)\n"
    "  --max-header BYTES          tamaño máximo de los encabezados (8192)\n"
    "  --max-connections N         conexiones simultáneas (256)\n"
    "  --request-timeout SEGUNDOS  tiempo para recibir un pedido entero (10)\n"
    "  --tick SEGUNDOS             cada cuánto mira el reloj de rondas y el correo (30)\n"
    "  --trivia-minutes N          tiempo para la trivia de quien se quedó sin rival porque\n"
    "                              este no se presentó, al cerrar su ronda (60)\n"
    "  --port-file ARCHIVO         escribe ahí el puerto en que escucha\n"
    "  --fast-password-hashing     hash de contraseñas barato: SOLO para pruebas\n"
    "  --help                      esta ayuda\n"
    "\n"
    "Verbos de admin (sobre la misma carpeta de datos o la misma base PostgreSQL):\n"
    "  tournament create --name NOMBRE [--description T] [--prize T] [--max-players N]\n"
    "                    [--fee PESOS] [--points N] [--flor] [--registration-start CUANDO]\n"
    "                    [--registration-end CUANDO] [--start CUANDO] [--round-minutes N]\n"
    "                    CUANDO: segundos desde 1970, \"now\" o relativo: +30m, +2h, +1d\n"
    "  tournament list\n"
    "  users\n"
    "  advance TORNEO\n"
    "  outbox [--pending]\n"
    "  make-admin EMAIL\n";

// What the command line can set, with the values that hold when an option is absent. Parse fills
// it, then main completes the data folder and the SMTP password. Server and admin runs share it,
// so Parse also accepts options that the chosen run does not read.
struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 8080;
  std::string dataDir;
  // When set, the SQLite file in dataDir is not opened.
  std::string postgres;
  std::string tlsCert, tlsKey;
  // When empty, a server run uses the address it listens on.
  std::string publicUrl;
  std::string paymentSecretFile;
  std::string trustedProxy;
  SmtpOptions smtp;
  std::string smtpPasswordFile;
  int threads = 4;
  size_t maxBody = 64 * 1024;
  size_t maxHeader = 8 * 1024;
  size_t maxConnections = 256;
  // In seconds, fractions allowed: 2.5 becomes 2500 ms in main.
  double requestTimeout = 10;
  double tick = 30;
  int64_t triviaMinutes = 60;
  std::string portFile;
  bool fastHashing = false;
  // Words that are not options, in order: "admin advance 7" gives admin, advance and 7.
  std::vector<std::string> positional;
  // Flag and raw text. Admin converts them, since relative times need the backend's clock; a
  // repeated flag is kept twice and the last one wins.
  std::vector<std::pair<std::string, std::string>> adminFlags;
  bool flor = false;
  bool pendingOnly = false;
};

// Exits with status 2, which tells a bad command line from a failure while running, status 1 in
// main. std::exit does not unwind the stack, so destructors of local objects do not run.
[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "truco-backend: " << message << "\n(ver truco-backend --help)\n";
  std::exit(2);
}

template <class T>
T Number(const std::string& flag, const std::string& text) {
  T value{};
  // from_chars accepts no leading space or plus sign and reports a value that T cannot hold: 65536
  // as a uint16_t port is refused instead of wrapping to 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached too, or "80x" would pass as 80.
  if (error != std::errc() || end != text.data() + text.size()) {
    UsageError(flag + " espera un número, llegó \"" + text + "\"");
  }
  return value;
}

double Seconds(const std::string& flag, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Written as !(value > 0) so that NaN, for which comparisons are false, is refused. The limit of
  // one day stops infinity and keeps the later conversion to milliseconds at 86400000 or less.
  // Empty text needs its own test: strtod then stops at the start, which is also the end.
  if (text.empty() || end != text.c_str() + text.size() || !(value > 0) || value > 86400) {
    UsageError(flag + " espera segundos mayores que 0");
  }
  return value;
}

// A fee in pesos: 0 (free) or more.
double Amount(const std::string& flag, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The same form as in Seconds to refuse NaN, but 0 passes.
  if (text.empty() || end != text.c_str() + text.size() || !(value >= 0) || value > 1e9) {
    UsageError(flag + " espera un importe en pesos, 0 o más");
  }
  return value;
}

std::string ReadSecretFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) UsageError("no se pudo leer " + path);
  // Text files usually end in a newline, which would otherwise become part of the secret. Only
  // line ends at the very end go; spaces stay.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reads the arguments from index `first`, with options and positional words in any order. It
// returns only if nothing was wrong: a mistake ends in UsageError, and --help prints and exits on
// the spot. When an option with one value is repeated, the last one holds.
Options Parse(int argc, char** argv, size_t first) {
  Options options;
  for (size_t i = first; i < static_cast<size_t>(argc); ++i) {
    const std::string argument = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. The
    // text is taken as it stands: "--name --flor" gives the name "--flor".
    auto value = [&]() -> std::string {
      if (i + 1 >= static_cast<size_t>(argc)) UsageError(argument + " espera un valor");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      std::cout << kHelp;
      std::exit(0);
    } else if (argument == "--listen") {
      const std::string text = value();
      // The last colon separates the port, since an IPv6 address has colons of its own:
      // "[::1]:8080" splits into "[::1]" and 8080, and the brackets are then removed to leave
      // "::1".
      const size_t colon = text.rfind(':');
      if (colon == std::string::npos || colon == 0) UsageError("--listen espera HOST:PUERTO");
      options.host = text.substr(0, colon);
      if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
        options.host = options.host.substr(1, options.host.size() - 2);
      }
      options.port = Number<uint16_t>("--listen", text.substr(colon + 1));
    } else if (argument == "--data-dir") {
      options.dataDir = value();
    } else if (argument == "--postgres") {
      options.postgres = value();
    } else if (argument == "--tls-cert") {
      options.tlsCert = value();
    } else if (argument == "--tls-key") {
      options.tlsKey = value();
    } else if (argument == "--public-url") {
      options.publicUrl = value();
    } else if (argument == "--payment-secret-file") {
      options.paymentSecretFile = value();
    } else if (argument == "--trusted-proxy") {
      options.trustedProxy = value();
    } else if (argument == "--smtp") {
      options.smtp.url = value();
    } else if (argument == "--smtp-from") {
      options.smtp.from = value();
    } else if (argument == "--smtp-user") {
      options.smtp.user = value();
    } else if (argument == "--smtp-password-file") {
      options.smtpPasswordFile = value();
    } else if (argument == "--threads") {
      options.threads = Number<int>(argument, value());
      if (options.threads < 1 || options.threads > 64) UsageError("--threads va de 1 a 64");
    } else if (argument == "--max-body") {
      options.maxBody = Number<size_t>(argument, value());
    } else if (argument == "--max-header") {
      options.maxHeader = Number<size_t>(argument, value());
    } else if (argument == "--max-connections") {
      options.maxConnections = Number<size_t>(argument, value());
    } else if (argument == "--request-timeout") {
      options.requestTimeout = Seconds(argument, value());
    } else if (argument == "--tick") {
      options.tick = Seconds(argument, value());
    } else if (argument == "--trivia-minutes") {
      options.triviaMinutes = Number<int64_t>(argument, value());
      // The limit of seven days also keeps the product with 60 in OpenBackend far from overflow.
      if (options.triviaMinutes < 1 || options.triviaMinutes > 7 * 24 * 60) {
        UsageError("--trivia-minutes va de 1 a 10080");
      }
    } else if (argument == "--port-file") {
      options.portFile = value();
    } else if (argument == "--fast-password-hashing") {
      options.fastHashing = true;
    } else if (argument == "--flor") {
      options.flor = true;
    } else if (argument == "--pending") {
      options.pendingOnly = true;
    } else if (argument == "--name" || argument == "--description" || argument == "--prize" ||
               argument == "--max-players" || argument == "--fee" || argument == "--points" ||
               argument == "--registration-start" || argument == "--registration-end" ||
               argument == "--start" || argument == "--round-minutes") {
      options.adminFlags.emplace_back(argument, value());
    } else if (argument.rfind("--", 0) == 0) {
      // Must come after the known options. Only a double dash is caught here; "-x" becomes a
      // positional word, left for main or Admin to judge.
      UsageError("opción desconocida " + argument);
    } else {
      options.positional.push_back(argument);
    }
  }
  return options;
}

std::string DefaultDataDir() {
  // A variable set to nothing counts as unset. With neither variable the folder is relative, so
  // the data then depends on the directory the process starts in.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/truco-backend";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/share/truco-backend";
  }
  return "truco-backend-data";
}

// The payment links' key: a file, the environment, or one made once in the data folder.
std::string PaymentSecret(const Options& options) {
  // The named file wins over the environment, and both win over the stored key. A link signed with
  // one key does not verify with another, so changing the source invalidates links already given
  // out.
  if (!options.paymentSecretFile.empty()) return ReadSecretFile(options.paymentSecretFile);
  if (const char* secret = std::getenv("TRUCO_PAYMENT_SECRET"); secret && *secret) return secret;
  const fs::path path = fs::path(options.dataDir) / "payment-secret";
  if (fs::exists(path)) return ReadSecretFile(path.string());
  // Two tokens of 43 characters make a key of 86; Sign takes any length.
  const std::string secret = security::SessionToken() + security::SessionToken();
  // With this mask the file is created readable and writable by its owner alone. The mask belongs
  // to the whole process, so the old one is put back straight after.
  const mode_t previous = umask(077);
  {
    std::ofstream out(path, std::ios::binary);
    // ReadSecretFile strips this newline, so later starts get the same key that is returned now.
    out << secret << "\n";
  }
  umask(previous);
  return secret;
}

// Server and admin runs both come through here, so the same options lead them to the same database
// and key. The public address is a parameter because a server may learn its own only from the
// listener.
std::unique_ptr<Backend> OpenBackend(const Options& options, const std::string& publicUrl) {
  BackendOptions backendOptions;
  backendOptions.publicBaseUrl = publicUrl;
  backendOptions.paymentSecret = PaymentSecret(options);
  backendOptions.cheapPasswordHashing = options.fastHashing;
  backendOptions.trustedProxy = options.trustedProxy;
  backendOptions.noShowTriviaSeconds = options.triviaMinutes * 60;
  // A factory, not a connection: each call opens a new one. The lambdas hold copies of the URL or
  // path, so they do not need options to stay alive.
  std::function<std::unique_ptr<Database>()> connect;
  if (!options.postgres.empty()) {
    connect = [url = options.postgres] { return OpenPostgres(url); };
  } else {
    connect = [path = (fs::path(options.dataDir) / "backend.sqlite3").string()] {
      return OpenSqlite(path);
    };
  }
  return std::make_unique<Backend>(std::move(connect), std::move(backendOptions));
}

// Gives seconds since 1970. The caller passes now, so that several flags can count from the same
// moment.
int64_t When(const std::string& flag, const std::string& text, int64_t now) {
  if (text == "now") return now;
  if (!text.empty() && text.front() == '+') {
    // The last character is the unit and what lies between is the count: "+30m" gives 30 * 60, so
    // now + 1800. A lone "+" is its own unit and is refused before size() - 2 could wrap around.
    const char unit = text.back();
    const int64_t scale = unit == 's'   ? 1
                          : unit == 'm' ? 60
                          : unit == 'h' ? 3600
                          : unit == 'd' ? 86400
                                        : 0;
    if (!scale) UsageError(flag + ": unidad desconocida (s, m, h o d)");
    // For "+m" the count is empty, which Number refuses.
    return now + Number<int64_t>(flag, text.substr(1, text.size() - 2)) * scale;
  }
  return Number<int64_t>(flag, text);
}

// Runs one verb and returns the exit status. args[0] is "admin" itself, so a verb without
// arguments means size 2. The exact size tests send a surplus word to the usage error at the end
// instead of ignoring it.
int Admin(Backend& backend, const Options& options) {
  const auto& args = options.positional;
  auto print = [](const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::cout << line << "\n";
    return 0;
  };
  if (args.size() < 2) UsageError("falta el verbo de admin");
  const std::string& verb = args[1];
  if (verb == "tournament" && args.size() == 3 && args[2] == "create") {
    // Read once, so that "--registration-end +1d --start +1d" name the same second.
    const int64_t now = backend.Now();
    TournamentSettings settings;
    // Without flags, registration opens now and closes a day later, at the moment the tournament
    // starts.
    settings.registrationStart = now;
    settings.registrationEnd = now + 86400;
    settings.startDate = now + 86400;
    settings.flor = options.flor;
    // Parse lets only the names tested here into adminFlags, so there is no branch for others; a
    // flag added there has no effect until it is handled here.
    for (const auto& [flag, value] : options.adminFlags) {
      if (flag == "--name") settings.name = value;
      if (flag == "--description") settings.description = value;
      if (flag == "--prize") settings.prize = value;
      if (flag == "--max-players") settings.maxPlayers = Number<int32_t>(flag, value);
      if (flag == "--fee") settings.registrationCost = Amount(flag, value);
      if (flag == "--points") settings.pointsPerGame = Number<int32_t>(flag, value);
      if (flag == "--registration-start") settings.registrationStart = When(flag, value, now);
      if (flag == "--registration-end") settings.registrationEnd = When(flag, value, now);
      if (flag == "--start") settings.startDate = When(flag, value, now);
      if (flag == "--round-minutes") settings.roundSeconds = Number<int64_t>(flag, value) * 60;
    }
    std::cout << backend.CreateTournament(settings) << "\n";
    return 0;
  }
  if (verb == "tournament" && args.size() == 3 && args[2] == "list")
    return print(backend.ListTournaments());
  if (verb == "users" && args.size() == 2) return print(backend.ListUsers());
  if (verb == "advance" && args.size() == 3)
    return print(backend.Advance(Number<int32_t>("advance", args[2])));
  if (verb == "outbox" && args.size() == 2) return print(backend.Outbox(options.pendingOnly));
  if (verb == "make-admin" && args.size() == 3) {
    backend.MakeAdmin(args[2]);
    std::cout << "Ahora " << args[2] << " es administrador\n";
    return 0;
  }
  UsageError("verbo de admin desconocido o con argumentos de más");
}

// Looks at the text alone and resolves no names. An IPv6 host must come without brackets, as Parse
// leaves it.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

// Checks the options, prepares the data folder and the SMTP password, then runs one admin verb or
// serves until Run returns. The option checks come first, so those mistakes are reported before
// anything is created on disk.
int main(int argc, char** argv) {
  Options options = Parse(argc, argv, 1);
  // Only the first positional word decides, so options may stand before "admin".
  const bool admin = !options.positional.empty() && options.positional.front() == "admin";
  if (!admin && !options.positional.empty())
    UsageError("argumento inesperado " + options.positional.front());
  // True when exactly one of the two is given.
  if (options.tlsCert.empty() != options.tlsKey.empty())
    UsageError("--tls-cert y --tls-key van juntos");
  // Without TLS the traffic must not leave the machine. Admin runs pass this test through the
  // default host.
  if (!IsLoopback(options.host) && options.tlsCert.empty()) {
    UsageError("sin certificado TLS sólo se escucha en loopback (127.0.0.1 o ::1)");
  }
  if (options.dataDir.empty()) options.dataDir = DefaultDataDir();
  std::error_code error;
  // A folder that already exists is no error, and chmod closes it to other users as well.
  // PostgreSQL runs need it too, because a generated payment key is stored there.
  fs::create_directories(options.dataDir, error);
  if (error) UsageError("no se pudo crear la carpeta de datos " + options.dataDir);
  ::chmod(options.dataDir.c_str(), 0700);
  // The file wins over the environment when both are present.
  if (!options.smtpPasswordFile.empty()) {
    options.smtp.password = ReadSecretFile(options.smtpPasswordFile);
  } else if (const char* password = std::getenv("TRUCO_SMTP_PASSWORD")) {
    options.smtp.password = password;
  }

  try {
    if (admin) {
      // There is no listener to take an address from, so the public URL may be empty here.
      auto backend = OpenBackend(options, options.publicUrl);
      return Admin(*backend, options);
    }
    ServerOptions serverOptions;
    serverOptions.host = options.host;
    serverOptions.port = options.port;
    serverOptions.tlsCertificate = options.tlsCert;
    serverOptions.tlsKey = options.tlsKey;
    serverOptions.maxBodyBytes = options.maxBody;
    serverOptions.maxHeaderBytes = options.maxHeader;
    serverOptions.maxConnections = options.maxConnections;
    serverOptions.requestTimeout =
        std::chrono::milliseconds(static_cast<int64_t>(options.requestTimeout * 1000));
    serverOptions.threads = options.threads;
    // Declared before server, so it is destroyed after it: the handler keeps a reference to this
    // pointer. It is still null at this point and must be set before a request is handled, so
    // OpenBackend comes before Run.
    std::unique_ptr<Backend> backend;
    // Created before the backend because, with port 0, the real port is known only from the
    // server, and the default public URL contains it.
    HttpServer server(serverOptions,
                      [&backend](const HttpRequest& request) { return backend->Handle(request); });
    const std::string scheme = options.tlsCert.empty() ? "http" : "https";
    const std::string hostPart =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    const std::string origin = scheme + "://" + hostPart + ":" + std::to_string(server.Port());
    backend = OpenBackend(options, options.publicUrl.empty() ? origin : options.publicUrl);
    if (!options.portFile.empty()) {
      // Written under another name and then renamed, so a process waiting for the file never reads
      // it half written. By then the backend is open too.
      std::ofstream out(options.portFile + ".tmp");
      out << server.Port() << "\n";
      out.close();
      fs::rename(options.portFile + ".tmp", options.portFile);
    }
    std::cout << "truco-backend: escuchando en " << origin << "/truco/api/Services/ ("
              << (options.postgres.empty() ? "SQLite en " + options.dataDir
                                           : std::string("PostgreSQL"))
              << ")" << std::endl;

    // The round clock and the mail, beside the listener.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // The first round runs at once, later ones after each pause of options.tick seconds.
    std::thread clock([&] {
      std::unique_lock lock(mutex);
      while (!stopping) {
        // The work is done without the lock, so shutdown can set stopping while a round is still
        // running.
        lock.unlock();
        try {
          backend->Tick();
          SendPendingMail(*backend, options.smtp);
        } catch (const std::exception& failure) {
          // An exception that left the thread would end the process. After a failure in Tick the
          // mail waits for the next round.
          std::cerr << "truco-backend: reloj: " << failure.what() << "\n";
        }
        lock.lock();
        // The condition is tested before sleeping, so a stop set during the work is seen at once,
        // and a spurious wake-up does not cut the pause short.
        wake.wait_for(lock, std::chrono::milliseconds(static_cast<int64_t>(options.tick * 1000)),
                      [&] { return stopping; });
      }
    });
    server.Run();
    {
      // Without the mutex the change could fall between the clock's test and its sleep; the
      // notification would be lost and the stop delayed by a whole pause.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    // Waits for a round in progress. The thread uses backend and the locals above by reference, so
    // it has to end before they are destroyed.
    clock.join();
    std::cout << "truco-backend: detenido" << std::endl;
    return 0;
  } catch (const std::exception& failure) {
    // Failures to open the database land here as well, for server and admin runs alike.
    std::cerr << "truco-backend: " << failure.what() << "\n";
    return 1;
  }
}
