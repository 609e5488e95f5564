// A strict reader of comma-separated text: fields separated by commas, records by a line break
// (LF or CRLF); a field in double quotes may hold commas, line breaks and doubled quotes ("").
// A quote inside an unquoted field, text after a closing quote, or a quoted field left open is
// an error. A byte-order mark at the start is skipped; a line break at the very end does not
// open a record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace truco::trivia {

using CsvRow = std::vector<std::string>;

// The records of `text`, or nothing with the reason (and the line where it was found) in
// `error`.
std::optional<std::vector<CsvRow>> ParseCsv(std::string_view text, std::string* error = nullptr);

}  // namespace truco::trivia
