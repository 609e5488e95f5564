/*
 * Moves the tournament lists between a TournamentLocalData component and a save file on disk.
 * Awake has to run first, because it finds the component and sets the path that SaveData and
 * LoadData share. Saving copies the lists into a Save, serializes it and replaces the file through
 * a temporary one. Loading reads a bounded number of bytes, parses them and moves the lists back,
 * or has the component create new data when no Save results.
 */
#include "tournaments/SaveScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/Log.h"
#include "runtime/Runtime.h"
#include "tournaments/SaveFormat.h"

namespace truco::tournaments {
namespace {

// One write may take fewer bytes than asked, so each pass resumes at the offset reached: of 10
// bytes, a step of 6 leaves 4 to send from offset 6. An empty span succeeds without a call.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (step <= 0) return false;
    written += static_cast<size_t>(step);
  }
  return true;
}

// At most `limit` bytes of the file; nothing when it cannot be read or is longer.
std::optional<std::vector<uint8_t>> ReadBounded(const std::filesystem::path& path, size_t limit,
                                                std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "no se puede abrir el archivo";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<size_t>(in.gcount());
    // Checked before appending, so the result never outgrows the limit. With 4 MiB, 64 full
    // buffers are accepted and one more byte is refused.
    if (bytes.size() + got > limit) {
      error = "archivo demasiado grande";
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // A normal end of file also sets failbit, so only badbit tells a real read error apart.
  if (in.bad()) {
    error = "error al leer el archivo";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is synced before the rename, so a crash cannot leave the final name on contents that
  // never reached the disk.
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

void SaveScript::Awake() {
  tournamentLocalData = gameObject().GetComponent<TournamentLocalData>();
  savePath = runtime().dataFolder() / kFileName;
}

bool SaveScript::SaveData() {
  if (tournamentLocalData == nullptr) {
    log::Line("SaveScript: no hay TournamentLocalData en el objeto");
    return false;
  }
  const TournamentLocalData& data = *tournamentLocalData;
  const auto count = static_cast<size_t>(data.GetMyLocalTournamentsCount());
  // Cuts each list to the same count, as WriteSave needs equal lengths; every list must hold at
  // least that many entries.
  auto first = [count](const auto& list) {
    return std::decay_t<decltype(list)>(list.begin(),
                                        list.begin() + static_cast<std::ptrdiff_t>(count));
  };
  Save save;
  save.SavedMyTournamentsID = first(data.MyTournamentsID);
  save.SavedMyTournamentsName = first(data.MyTournamentsName);
  save.SavedMyTournamentsRound = first(data.MyTournamentsRound);
  save.SavedMyTournamentsNewState = first(data.MyTournamentsNewState);
  save.SavedMyTournamentsLastState = first(data.MyTournamentsLastState);
  save.SavedMyTournamentsLastDate = first(data.MyTournamentsLastDate);
  const std::vector<uint8_t> bytes = WriteSave(save);
  if (!WriteFileAtomically(savePath, bytes)) {
    log::Line("SaveScript: no se pudo escribir ", savePath.string(), ": ", std::strerror(errno));
    return false;
  }
  log::Line("Tournament Data guardada!");
  return true;
}

bool SaveScript::LoadData() {
  if (tournamentLocalData == nullptr) {
    log::Line("SaveScript: no hay TournamentLocalData en el objeto");
    return false;
  }
  TournamentLocalData& data = *tournamentLocalData;
  std::error_code error;
  std::string reason;
  std::optional<Save> save;
  // A missing file leaves the reason empty, so only the general message is logged.
  if (std::filesystem::exists(savePath, error)) {
    if (auto bytes = ReadBounded(savePath, kMaxSaveFileBytes, reason))
      save = ReadSave(*bytes, &reason);
  }
  if (!save) {
    data.CreateNewTournamentLocalData();
    log::Line("Tournament Data no se puede cargar");
    if (!reason.empty()) log::Line("SaveScript: ", reason);
    return false;
  }
  // The component's lists are replaced only after the whole file has parsed.
  data.MyTournamentsID = std::move(save->SavedMyTournamentsID);
  data.MyTournamentsName = std::move(save->SavedMyTournamentsName);
  data.MyTournamentsRound = std::move(save->SavedMyTournamentsRound);
  data.MyTournamentsNewState = std::move(save->SavedMyTournamentsNewState);
  data.MyTournamentsLastState = std::move(save->SavedMyTournamentsLastState);
  data.MyTournamentsLastDate = std::move(save->SavedMyTournamentsLastDate);
  log::Line("Tournament Data cargada!");
  return true;
}

}  // namespace truco::tournaments
