// Services of the device: the persistent data folder, a stable identifier of this install,
// the processor count, and opening a web address in the system browser.
#pragma once

#include <filesystem>
#include <string>

namespace truco::runtime {

// $XDG_DATA_HOME/truco, else ~/.local/share/truco (created when missing).
std::filesystem::path DefaultDataFolder();

// Creates `folder` and each missing parent private to the user (0700, whatever the umask);
// folders that already exist keep their permissions. True when `folder` is a folder afterwards.
bool CreatePrivateFolder(const std::filesystem::path& folder);

// A random identifier made on the first run and kept in "device-id" in the data folder.
std::string DeviceIdentifier(const std::filesystem::path& dataFolder);

int ProcessorCount();

// True when `url` is an http or https address without spaces or control characters.
bool IsWebAddress(const std::string& url);
// Opens the address with xdg-open, passed as one argument (no shell). False when the address
// is refused or the opener could not be started.
bool OpenWebAddress(const std::string& url);

}  // namespace truco::runtime
