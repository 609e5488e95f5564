// The save file's format: our files round trip, files laid out as the .NET runtime's serializer
// writes them read back, and damaged, hostile or foreign data is refused without reading past
// it or allocating for lengths it merely claims.
//
// The .NET-layout fixtures (fixtures/*.hex) are annotated byte listings built by hand from the
// record grammar of [MS-NRBF]: each record's fields are listed with their meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tournaments/SaveFormat.h"

namespace {

using truco::tournaments::kMaxSaveFileBytes;
using truco::tournaments::ReadSave;
using truco::tournaments::Save;
using truco::tournaments::WriteSave;
using Bytes = std::vector<uint8_t>;

// FromCivil's result is dereferenced unchecked, so pass only dates that exist in the calendar.
Model::DateTime Date(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
  return *Model::DateTime::FromCivil(year, month, day, hour, minute);
}

// Reads the bytes as hex words split by blanks. What follows a '#' is dropped; on a line without
// one, find gives npos and substr keeps the whole line. A file that can't be opened is reported
// but still yields an empty vector, so the caller's own check fails as well.
Bytes ReadHexFixture(const std::string& name) {
  std::ifstream in(std::string(TRUCO_TOURNAMENT_FIXTURES) + "/" + name);
  EXPECT_TRUE(in) << name;
  Bytes bytes;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    while (words >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// The six lists are parallel: index i in each describes the same tournament, so they must stay
// equally long. The values must also match dotnet_two_tournaments.hex, and the damage cases count
// on exactly two entries and on a first name short enough for a one-byte length prefix.
Save TwoTournaments() {
  Save save;
  save.SavedMyTournamentsID = {17, 42};
  save.SavedMyTournamentsName = {"Torneo de Otoño", "Copa Rioplatense"};
  save.SavedMyTournamentsRound = {3, 1};
  save.SavedMyTournamentsNewState = {205, 102};
  save.SavedMyTournamentsLastState = {203, -1};
  save.SavedMyTournamentsLastDate = {Date(2026, 12, 20, 21, 7), Date(2026, 12, 24, 9, 30)};
  return save;
}

std::optional<Save> Read(const Bytes& bytes, std::string* error = nullptr) {
  return ReadSave(std::span<const uint8_t>(bytes.data(), bytes.size()), error);
}

// Matches raw bytes, not records, so a pattern must be distinctive enough that its first hit is
// the intended one. A miss fails the test but returns 0, and the caller then goes on editing at
// the start of the file.
size_t Find(const Bytes& bytes, const Bytes& pattern, size_t from = 0) {
  for (size_t i = from; i + pattern.size() <= bytes.size(); ++i) {
    if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<ptrdiff_t>(i))) {
      return i;
    }
  }
  ADD_FAILURE() << "pattern not found";
  return 0;
}

// Overwrites four bytes in place, little-endian, without growing the vector: 300 becomes 2C 01 00
// 00. Going through uint32_t makes -1 come out as FF FF FF FF.
void PutI32(Bytes& bytes, size_t at, int32_t value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + static_cast<size_t>(k)] =
        static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

// Record starts in our writer's output: record type, then the object id.
Bytes RecordStart(uint8_t type, int32_t id) {
  // RecordStart(15, 9) gives 0F 09 00 00 00. The start is five bytes long, which is why the cases
  // below find a record's next field at +5.
  Bytes start = {type};
  for (int k = 0; k < 4; ++k)
    start.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * k)));
  return start;
}

TEST(SaveFormat, OurFilesRoundTrip) {
  Save empty;
  Save one;
  one.SavedMyTournamentsID = {INT32_MIN};
  one.SavedMyTournamentsName = {""};
  one.SavedMyTournamentsRound = {INT32_MAX};
  one.SavedMyTournamentsNewState = {0};
  one.SavedMyTournamentsLastState = {-1};
  one.SavedMyTournamentsLastDate = {Model::DateTime::FromTicks(Model::DateTime::kMaxTicks)};
  Save many;
  // The "ñ" takes two bytes in UTF-8, so a name is i + 2 bytes long: i = 125 gives 127, the last
  // one-group length, and i = 126 gives 128, the first with two. The last name has 20002 bytes.
  for (int i = 0; i < 300; ++i) {
    many.SavedMyTournamentsID.push_back(i);
    // Names past 127 bytes take a two-group length prefix; one past 16383 a three-group one.
    many.SavedMyTournamentsName.push_back(
        std::string(static_cast<size_t>(i == 299 ? 20000 : i), 'n') + "ñ");
    many.SavedMyTournamentsRound.push_back(i % 5);
    many.SavedMyTournamentsNewState.push_back(100 + i % 14);
    many.SavedMyTournamentsLastState.push_back(-1);
    many.SavedMyTournamentsLastDate.push_back(Model::DateTime::FromTicks(i * 7919LL));
  }
  for (const Save& save : {empty, one, TwoTournaments(), many}) {
    const Bytes bytes = WriteSave(save);
    std::string error;
    const auto back = Read(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, save);
    // Writing the reread save must repeat the file byte for byte, which would also show a
    // difference that the comparison of the two saves let through.
    EXPECT_EQ(WriteSave(*back), bytes);
  }
}

// The writer's bytes for one tournament, listed field by field from the record grammar.
TEST(SaveFormat, WriterEmitsTheSerializersLayout) {
  Save save;
  save.SavedMyTournamentsID = {7};
  save.SavedMyTournamentsName = {"Copa"};
  save.SavedMyTournamentsRound = {1};
  save.SavedMyTournamentsNewState = {101};
  save.SavedMyTournamentsLastState = {100};
  save.SavedMyTournamentsLastDate = {Date(2026, 12, 25, 3, 0)};
  // A round trip can't notice reader and writer drifting together; comparing with fixed bytes
  // does. It also pins the record order and object ids that the damage cases search for.
  EXPECT_EQ(WriteSave(save), ReadHexFixture("writer_one_tournament.hex"));
}

TEST(SaveFormat, FilesOfTheDotNetSerializerReadBack) {
  std::string error;
  const auto two = Read(ReadHexFixture("dotnet_two_tournaments.hex"), &error);
  ASSERT_TRUE(two) << error;
  EXPECT_EQ(*two, TwoTournaments()) << "capacity padding beyond _size is not part of the lists";

  const auto empty = Read(ReadHexFixture("dotnet_empty.hex"), &error);
  ASSERT_TRUE(empty) << error << " (four lists sharing one empty array)";
  EXPECT_EQ(*empty, Save{});
}

TEST(SaveFormat, EveryTruncationIsRefused) {
  for (const Bytes& whole :
       {WriteSave(TwoTournaments()), ReadHexFixture("dotnet_two_tournaments.hex")}) {
    for (size_t length = 0; length < whole.size(); ++length) {
      // A separate vector rather than a shorter view of the whole file, so a read past the cut
      // can't quietly find the missing bytes.
      const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
      std::string error;
      EXPECT_FALSE(Read(cut, &error)) << length;
      EXPECT_FALSE(error.empty()) << length;
    }
  }
}

// Each case damages a valid file in one place.
TEST(SaveFormat, DamagedAndHostileFilesAreRefused) {
  const Bytes good = WriteSave(TwoTournaments());
  // Unless the undamaged file reads, a refusal below would prove nothing about the damage.
  ASSERT_TRUE(Read(good));
  struct Case {
    const char* what;
    const char* reason;
    std::function<void(Bytes&)> damage;
  };
  // Offsets from a record's start: primitive arrays (15) have their length at +5, element type at
  // +9 and data at +10; string arrays (17) have their length at +5 and elements from +9; strings
  // (6) have their length prefix at +5 and text from +6.
  const std::vector<Case> cases = {
      {"huge primitive array", "arreglo más largo que el archivo",
       [](Bytes& b) { PutI32(b, Find(b, RecordStart(15, 9)) + 5, INT32_MAX); }},
      {"negative array length", "largo negativo de arreglo",
       [](Bytes& b) { PutI32(b, Find(b, RecordStart(15, 9)) + 5, -1); }},
      {"huge string array", "demasiados elementos",
       [](Bytes& b) {
         // A run of 2^31-1 nulls takes five bytes; the element cap stops it, not the memory.
         const size_t at = Find(b, RecordStart(17, 10));
         PutI32(b, at + 5, INT32_MAX);
         b[at + 9] = 14;
         // The run covers as many elements as the array claims, so the two counts agree and only
         // their size is left to object to.
         PutI32(b, at + 10, INT32_MAX);
       }},
      {"string length past the end", "el archivo termina antes de tiempo",
       [](Bytes& b) {
         const size_t at = Find(b, RecordStart(6, 15)) + 5;
         b[at] = 0xFF;
         // The five groups FF FF FF FF 07 decode to 2^31-1, a valid positive length, so it is the
         // missing text that gets refused.
         b.insert(b.begin() + static_cast<ptrdiff_t>(at) + 1, {0xFF, 0xFF, 0xFF, 0x07});
       }},
      {"length prefix of six groups", "largo de texto inválido",
       [](Bytes& b) {
         const size_t at = Find(b, RecordStart(6, 15)) + 5;
         // Five continuation bytes push the real prefix into sixth place, while a 32-bit length
         // needs at most five groups of seven bits.
         b.insert(b.begin() + static_cast<ptrdiff_t>(at), {0x80, 0x80, 0x80, 0x80, 0x80});
       }},
      {"invalid UTF-8 name", "texto que no es UTF-8",
       [](Bytes& b) { b[Find(b, RecordStart(6, 15)) + 6] = 0xC0; }},
      {"unknown record type", "tipo de registro desconocido (22)",
       [](Bytes& b) { b[Find(b, RecordStart(17, 10))] = 22; }},
      {"record outside the file's vocabulary", "tipo de registro desconocido (8)",
       [](Bytes& b) { b[Find(b, RecordStart(17, 10))] = 8; }},
      {"bytes after the end", "hay datos después del final", [](Bytes& b) { b.push_back(0); }},
      {"no end", "el archivo termina antes de tiempo", [](Bytes& b) { b.pop_back(); }},
      {"another format version", "versión del formato desconocida",
       [](Bytes& b) { PutI32(b, 9, 2); }},
      {"list pointing at itself", "el arreglo de una lista no es un arreglo",
       [](Bytes& b) {
         // Object 3 is the list holding this very reference to array 9.
         PutI32(b, Find(b, {9, 9, 0, 0, 0}) + 1, 3);
       }},
      {"member pointing at the Save", "lista de otro tipo: Save",
       [](Bytes& b) {
         PutI32(b, Find(b, {9, 3, 0, 0, 0}) + 1, 1);
       }},
      {"reference to a missing object", "referencia a un objeto que no está",
       [](Bytes& b) {
         PutI32(b, Find(b, {9, 3, 0, 0, 0}) + 1, 99);
       }},
      {"list size past its array", "tamaño de lista inválido",
       [](Bytes& b) {
         // The list's size follows its five-byte array reference; 3 exceeds the two elements
         // stored.
         PutI32(b, Find(b, {9, 9, 0, 0, 0}) + 5, 3);
       }},
      {"lists of unequal length", "las listas no tienen el mismo largo",
       [](Bytes& b) {
         const size_t at = Find(b, {9, 9, 0, 0, 0}) + 5;
         // A size of 1 is valid for this list alone, as its array holds two; only the comparison
         // with the other lists can catch it.
         PutI32(b, at, 1);
       }},
      {"duplicate object id", "identificador repetido",
       [](Bytes& b) { PutI32(b, Find(b, RecordStart(6, 16)) + 1, 15); }},
      {"ClassWithId of an unknown class", "ClassWithId sin clase conocida",
       [](Bytes& b) { PutI32(b, Find(b, RecordStart(1, 5)) + 5, 77); }},
      {"date past year 9999", "fecha fuera de rango",
       [](Bytes& b) {
         const size_t at = Find(b, RecordStart(15, 14)) + 10;
         for (size_t k = 0; k < 7; ++k) b[at + k] = 0xFF;
         // The top two bits, 10, are the kind; the other 62 make 2^62-1 ticks, about 4.6e18, where
         // year 9999 ends near 3.2e18.
         b[at + 7] = 0xBF;  // local kind, ticks all ones
       }},
      {"another class", "el objeto raíz no es un Save",
       [](Bytes& b) {
         // The 4 is the name's length prefix. Swapping one letter keeps the length, so the records
         // still parse and only the name is wrong.
         b[Find(b, {4, 'S', 'a', 'v', 'e'}) + 1] = 'D';
       }},
      {"a member renamed", "miembro desconocido en Save",
       [](Bytes& b) {
         // Index 13 of the pattern is the 'I', so the member's name ends in "XD" at the same
         // length.
         b[Find(b, {'M', 'y', 'T', 'o', 'u', 'r', 'n', 'a', 'm', 'e', 'n', 't', 's', 'I', 'D'}) +
           13] = 'X';
       }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage never adds up.
    Bytes bytes = good;
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(Read(bytes, &error)) << c.what;
    // Comparing the exact reason exposes a case that is refused for some other cause than the one
    // it was built for.
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

TEST(SaveFormat, ForeignDataIsRefused) {
  const std::string json = R"({"SavedMyTournamentsID":[1]})";
  // A complete stream header followed directly by the end record (11): well formed, but with no
  // root object.
  Bytes header = {0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 11};
  Bytes oversized(kMaxSaveFileBytes + 1, 0);
  for (const Bytes& bytes : {Bytes{}, Bytes(json.begin(), json.end()), header, oversized}) {
    EXPECT_FALSE(Read(bytes));
  }
}

// A chain of classes written inline, one inside the other's member, deeper than a Save needs.
TEST(SaveFormat, DeepGraphIsRefused) {
  Bytes bytes = {0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int depth = 0; depth < 10000; ++depth) {
    // SystemClassWithMembersAndTypes, id depth+1, name "N", one member "m" of type Object.
    const Bytes record = {4, 0, 0, 0, 0, 1, 'N', 1, 0, 0, 0, 1, 'm', 2};
    bytes.insert(bytes.end(), record.begin(), record.end());
    // The id sits one byte into the record just appended; distinct ids keep the duplicate check
    // from refusing the file first.
    PutI32(bytes, bytes.size() - record.size() + 1, depth + 1);
  }
  // A null for the innermost member, then the end record, complete the stream, so depth is the
  // only thing wrong with it.
  bytes.push_back(10);
  bytes.push_back(11);
  std::string error;
  EXPECT_FALSE(Read(bytes, &error));
  EXPECT_EQ(error, "grafo demasiado profundo");
}

}  // namespace
