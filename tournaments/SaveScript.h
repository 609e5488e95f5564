// Keeps TournamentLocalData (on the same object) in "tournamentdata.save" under the app's data
// folder. A save builds a Save from the six lists and replaces the file atomically (a temporary
// file beside it, flushed to disk, then renamed over it), so a kill never leaves half a file. A
// load of a missing, damaged or foreign file gives empty lists and a warning; the next save
// replaces the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "runtime/Object.h"
#include "tournaments/TournamentLocalData.h"

namespace truco::tournaments {

class SaveScript : public runtime::ComponentOf<SaveScript, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "SaveScript";
  static constexpr std::string_view kFileName = "tournamentdata.save";
  std::string_view TypeName() const override { return kTypeName; }

  TournamentLocalData* tournamentLocalData = nullptr;  // found on this object
  std::filesystem::path savePath;                      // data folder / kFileName

  // Finds the records and the file's place as the screen is created, before any Start asks
  // for a load.
  void Awake() override;

  // Writes the records; false (the lists unchanged, a diagnostic line) when the file cannot be
  // written.
  bool SaveData();
  // Reads the records; on a missing or unreadable file the lists are emptied and false returned.
  bool LoadData();
};

// Replaces `path` by `bytes` so that a reader sees either the old file or the whole new one:
// write a temporary file in the same folder, flush it, rename it over `path`, flush the folder.
// False (and `path` untouched) when any step fails.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace truco::tournaments
