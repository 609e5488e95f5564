// One PostgreSQL server for the whole test process, from Debian's package: initdb into a
// temporary folder, a free loopback port, trust authentication on loopback only. As root, the
// server runs as the package's unprivileged "postgres" user. Stopped when the process ends.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace truco::backend::testing {

// Starts a throwaway PostgreSQL server on the first call to Shared() and hands out connection
// strings to newly created databases on it. The constructor finds the programs, prepares a folder,
// picks a port, then runs initdb and pg_ctl; each step needs the one before, and a failure throws.
// FreshDatabase then only has to run createdb against that port. The destructor stops the server
// before deleting the folder it works in.
class TestPostgres {
 public:
  static TestPostgres& Shared() {
    // Built on the first call and destroyed at process exit. If the constructor throws, the next
    // call tries again.
    static TestPostgres server;
    return server;
  }

  // Where the server's programs are, or empty when PostgreSQL is not installed.
  static std::string BinDir() {
    namespace fs = std::filesystem;
    // With an error_code, a missing directory gives an empty loop instead of an exception, so the
    // result is the empty string.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
      if (fs::exists(entry.path() / "bin" / "pg_ctl")) return (entry.path() / "bin").string();
    }
    return {};
  }

  static bool Available() { return !BinDir().empty(); }

  // A new, empty database on the shared server: its connection string.
  std::string FreshDatabase() {
    const std::string name = "truco_test_" + std::to_string(++databases_);
    Run(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U truco " + name);
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=truco dbname=" + name;
  }

  ~TestPostgres() {
    if (started_) {
      // Immediate mode skips the clean shutdown work, which is pointless for data deleted right
      // after.
      std::system((AsOwner() + bin_ + "/pg_ctl -D " + folder_ +
                   "/data -m immediate -s stop >/dev/null 2>&1")
                      .c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  TestPostgres() {
    bin_ = BinDir();
    if (bin_.empty()) throw std::runtime_error("PostgreSQL no está instalado");
    folder_ = (std::filesystem::temp_directory_path() / ("truco-pg-" + std::to_string(::getpid())))
                  .string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // PostgreSQL refuses to run as root, so the folder is handed to the account that will run
    // initdb and the server.
    if (::geteuid() == 0) {
      const passwd* owner = ::getpwnam("postgres");
      if (!owner) throw std::runtime_error("falta el usuario postgres");
      if (::chown(folder_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
        throw std::runtime_error("no se pudo preparar " + folder_);
      }
      asOwner_ = true;
    }
    port_ = FreePort();
    Run(AsOwner() + bin_ + "/initdb -D " + folder_ + "/data -A trust -U truco --no-sync -E UTF8 >" +
        folder_ + "/initdb.log 2>&1");
    // The -w flag waits until the server is ready, so createdb can follow at once. The Unix socket
    // goes into the test's own folder, and durability is switched off for speed.
    Run(AsOwner() + bin_ + "/pg_ctl -D " + folder_ + "/data -l " + folder_ +
        "/server.log -w -s -o \"-k " + folder_ + " -p " + std::to_string(port_) +
        " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c "
        "full_page_writes=off\" start");
    started_ = true;
  }

  std::string AsOwner() const { return asOwner_ ? "runuser -u postgres -- " : ""; }

  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("falló: " + command);
  }

  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero makes the kernel choose a free port, which getsockname then reads back.
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
  }

  std::string bin_;
  std::string folder_;
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
  bool asOwner_ = false;
};

}  // namespace truco::backend::testing
