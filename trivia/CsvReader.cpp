/*
 * Splits text into records in a single pass, one field per turn of the outer loop. Each turn
 * collects a quoted or unquoted field, then looks at the character that ended it to decide whether
 * the record goes on. The first error abandons all records read so far.
 */
#include "trivia/CsvReader.h"

namespace truco::trivia {

std::optional<std::vector<CsvRow>> ParseCsv(std::string_view text, std::string* error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  int line = 1;
  auto fail = [&](const std::string& reason) -> std::optional<std::vector<CsvRow>> {
    if (error != nullptr) *error = reason + " (línea " + std::to_string(line) + ")";
    return std::nullopt;
  };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // One field, starting at i.
    if (text[i] == '"') {
      // An unclosed quote swallows the rest of the text, so the error names the line where the
      // quote opened, not the last one.
      const int opened = line;
      ++i;
      while (true) {
        if (i >= n) {
          line = opened;
          return fail("comillas sin cerrar");
        }
        const char c = text[i++];
        if (c == '"') {
          if (i < n && text[i] == '"') {
            field.push_back('"');
            ++i;
            continue;
          }
          break;
        }
        if (c == '\n') ++line;
        field.push_back(c);
      }
      if (i < n && text[i] != ',' && text[i] != '\n' &&
          !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
        return fail("texto después de cerrar comillas");
      }
    } else {
      // A carriage return without a line feed after it is ordinary field content.
      while (i < n && text[i] != ',' && text[i] != '\n' &&
             !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
        if (text[i] == '"') return fail("comillas dentro de un campo sin comillas");
        field.push_back(text[i++]);
      }
    }
    row.push_back(std::move(field));
    // A moved-from string has unspecified content, so it must be cleared before reuse.
    field.clear();
    // What ends the field: a comma (another field follows), a line break, or the end.
    if (i >= n) break;
    if (text[i] == ',') {
      ++i;
      // "a," gives two fields, the second empty.
      if (i == n) row.emplace_back();  // a trailing comma ends with an empty field
      continue;
    }
    i += text[i] == '\r' ? 2 : 1;
    ++line;
    rows.push_back(std::move(row));
    row.clear();
  }
  // Keeps a last record that has no line break after it.
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace truco::trivia
