// truco-api: one backend command from a terminal, over the same executor, scheduler and
// records the game uses.
//
//   truco-api [--base URL] [--timeout SECONDS] [--data-dir FOLDER] COMMAND [--json '{...}']
//             [FIELD=VALUE ...]
//   truco-api --list
//
// The backend session that a LoginCommand receives is kept in the credential store of the data
// folder (the game's by default), so the commands sent after it act for that player. The token
// is never printed.
//
// Prints the Result as one JSON line, {"Status": {...}, "Payload": ...}, the payload as read
// into its record (absent members show their defaults; null when there is no payload).
// Password members are printed masked. Exit code: 0 when Status.Value is 200, 1 for any other
// status, 2 for a usage error (unknown command or field, a value of the wrong type).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace truco::api {

int RunApiTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace truco::api
