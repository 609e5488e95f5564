/*
 * Locates the user's data folder, keeps a random install identifier in it, and hands web addresses
 * to the desktop's opener. The functions share no state in memory; what lasts between runs is the
 * identifier file. DeviceIdentifier prepares the folder through CreatePrivateFolder before
 * writing, and OpenWebAddress starts a process only for what IsWebAddress accepts.
 */
#include "runtime/Platform.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "engine/Log.h"

extern char** environ;

namespace truco::runtime {

std::filesystem::path DefaultDataFolder() {
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. Without HOME the path falls back to
  // the current directory.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/') {
    return std::filesystem::path(dataHome) / "truco";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "truco";
}

bool CreatePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder.lexically_normal()) {
    made /= part;
    // A trailing slash yields an empty last part, which names no new folder.
    if (part.empty() || std::filesystem::is_directory(made, error)) continue;
    // The umask can take bits away from mkdir's mode, so chmod sets them exactly. EEXIST may mean
    // that another process was faster or that a plain file is in the way; the final check tells
    // these apart.
    if (::mkdir(made.c_str(), 0700) == 0) {
      ::chmod(made.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return std::filesystem::is_directory(folder, error);
}

std::string DeviceIdentifier(const std::filesystem::path& dataFolder) {
  const std::filesystem::path file = dataFolder / "device-id";
  {
    std::ifstream existing(file);
    std::string identifier;
    // Text of any other length counts as no identifier, and a new one replaces it.
    if (existing >> identifier && identifier.size() == 32) return identifier;
  }
  std::random_device entropy;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string identifier;
  for (int index = 0; index < 8; ++index) {
    unsigned int bits = entropy();
    // Each draw gives four digits, lowest first, so eight draws make the 32 characters expected
    // when reading back.
    for (int nibble = 0; nibble < 4; ++nibble, bits >>= 4) identifier.push_back(kHex[bits & 15]);
  }
  std::error_code error;
  CreatePrivateFolder(dataFolder);
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << identifier << '\n';
  }
  // The rename swaps the file in one step. If it fails, the caller still gets this identifier, but
  // the next call makes another.
  std::filesystem::rename(temporary, file, error);
  if (error) log::Line("Runtime: no se pudo guardar el identificador del dispositivo");
  return identifier;
}

int ProcessorCount() {
  const unsigned int count = std::thread::hardware_concurrency();
  // Zero means the count is unknown.
  return count == 0 ? 1 : static_cast<int>(count);
}

bool IsWebAddress(const std::string& url) {
  auto startsWith = [&](const char* prefix) {
    const std::string wanted(prefix);
    if (url.size() <= wanted.size()) return false;
    for (size_t index = 0; index < wanted.size(); ++index) {
      if (std::tolower(static_cast<unsigned char>(url[index])) != wanted[index]) return false;
    }
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  for (unsigned char character : url) {
    if (character <= 0x20 || character == 0x7f) return false;
  }
  return true;
}

bool OpenWebAddress(const std::string& url) {
  if (!IsWebAddress(url)) {
    log::Line("Runtime: dirección web rechazada: ", url);
    return false;
  }
  std::string program = "xdg-open";
  // The argument array needs writable char pointers, hence the local copies.
  std::string argument = url;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0) {
    log::Line("Runtime: no se pudo abrir el navegador");
    return false;
  }
  // Reaped on the side so that no zombie is left behind.
  std::thread([child] {
    // The thread outlives the call, so it holds `child` by value.
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return true;
}

}  // namespace truco::runtime
