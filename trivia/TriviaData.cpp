/*
 * Turns the parsed records into the question table and searches it by any column. Load checks each
 * record before storing it, so a stored row has a usable answer index. The lookups return pointers
 * into rowList, which become invalid when Load runs again or the list is changed.
 */
#include "trivia/TriviaData.h"

#include "engine/Log.h"
#include "trivia/CsvReader.h"

namespace truco::trivia {

void TriviaData::Load(std::string_view csv) {
  // Cleared before parsing, so a text that cannot be read leaves no rows of an earlier load
  // behind.
  rowList.clear();
  isLoaded = true;
  std::string error;
  const auto rows = ParseCsv(csv, &error);
  if (!rows) {
    log::Line("TriviaData: la tabla de preguntas no se puede leer: ", error);
    return;
  }
  // Starts at 1 to skip the header; an empty text has no records and the loop does not run.
  for (size_t line = 1; line < rows->size(); ++line) {
    const CsvRow& fields = (*rows)[line];
    // ParseCsv returns a blank line as a record with one empty field.
    if (fields.size() == 1 && fields[0].empty()) continue;
    // Extra fields are accepted and ignored. The number logged counts records from 1 with the
    // header included, so it differs from the text line once a quoted field spans lines.
    if (fields.size() < 5) {
      log::Line("TriviaData: la fila ", static_cast<int>(line + 1), " no tiene cinco campos");
      continue;
    }
    // Compared as text, so "01" or " 1" is rejected.
    if (fields[4] != "0" && fields[4] != "1" && fields[4] != "2") {
      log::Line("TriviaData: la fila ", static_cast<int>(line + 1),
                " no dice cuál respuesta es la correcta");
      continue;
    }
    rowList.push_back(Row{fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
}

const TriviaData::Row* TriviaData::GetAt(int i) const {
  if (i < 0 || i >= NumRows()) return nullptr;
  return &rowList[static_cast<size_t>(i)];
}

// The member pointer selects the column, so one scan serves each Find_ method.
const TriviaData::Row* TriviaData::FindFirst(std::string Row::*field,
                                             std::string_view value) const {
  for (const Row& row : rowList) {
    if (row.*field == value) return &row;
  }
  return nullptr;
}

// Keeps table order; no match gives an empty list.
std::vector<const TriviaData::Row*> TriviaData::FindEvery(std::string Row::*field,
                                                          std::string_view value) const {
  std::vector<const Row*> found;
  for (const Row& row : rowList) {
    if (row.*field == value) found.push_back(&row);
  }
  return found;
}

const TriviaData::Row* TriviaData::Find_trivia(std::string_view v) const {
  return FindFirst(&Row::trivia, v);
}
std::vector<const TriviaData::Row*> TriviaData::FindAll_trivia(std::string_view v) const {
  return FindEvery(&Row::trivia, v);
}
const TriviaData::Row* TriviaData::Find_a0(std::string_view v) const {
  return FindFirst(&Row::a0, v);
}
std::vector<const TriviaData::Row*> TriviaData::FindAll_a0(std::string_view v) const {
  return FindEvery(&Row::a0, v);
}
const TriviaData::Row* TriviaData::Find_a1(std::string_view v) const {
  return FindFirst(&Row::a1, v);
}
std::vector<const TriviaData::Row*> TriviaData::FindAll_a1(std::string_view v) const {
  return FindEvery(&Row::a1, v);
}
const TriviaData::Row* TriviaData::Find_a2(std::string_view v) const {
  return FindFirst(&Row::a2, v);
}
std::vector<const TriviaData::Row*> TriviaData::FindAll_a2(std::string_view v) const {
  return FindEvery(&Row::a2, v);
}
const TriviaData::Row* TriviaData::Find_correct(std::string_view v) const {
  return FindFirst(&Row::correct, v);
}
std::vector<const TriviaData::Row*> TriviaData::FindAll_correct(std::string_view v) const {
  return FindEvery(&Row::correct, v);
}

}  // namespace truco::trivia
