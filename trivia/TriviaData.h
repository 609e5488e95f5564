// The trivia's question table: one row per question with its three answers and which of them is
// right ("0", "1" or "2"), read from the designer's comma-separated text. The first line is a
// header. A line that does not give five fields, or whose answer index is not one of the three,
// is left out with a diagnostic line; blank lines are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace truco::trivia {

class TriviaData {
 public:
  struct Row {
    std::string trivia;
    std::string a0;
    std::string a1;
    std::string a2;
    std::string correct;
  };

  std::vector<Row> rowList;
  bool isLoaded = false;

  // Replaces the rows by those of `csv`. A text that is not valid comma-separated text leaves
  // the table empty (with a diagnostic line); isLoaded is set either way.
  void Load(std::string_view csv);
  int NumRows() const { return static_cast<int>(rowList.size()); }
  // Row i; nothing when i is outside the table.
  const Row* GetAt(int i) const;

  // The first row, and every row, whose field equals `value` exactly.
  const Row* Find_trivia(std::string_view value) const;
  std::vector<const Row*> FindAll_trivia(std::string_view value) const;
  const Row* Find_a0(std::string_view value) const;
  std::vector<const Row*> FindAll_a0(std::string_view value) const;
  const Row* Find_a1(std::string_view value) const;
  std::vector<const Row*> FindAll_a1(std::string_view value) const;
  const Row* Find_a2(std::string_view value) const;
  std::vector<const Row*> FindAll_a2(std::string_view value) const;
  const Row* Find_correct(std::string_view value) const;
  std::vector<const Row*> FindAll_correct(std::string_view value) const;

 private:
  const Row* FindFirst(std::string Row::*field, std::string_view value) const;
  std::vector<const Row*> FindEvery(std::string Row::*field, std::string_view value) const;
};

}  // namespace truco::trivia
