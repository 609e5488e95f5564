// The tournament save file's content: one `Save` object in the binary object-graph format of
// the .NET remoting serializer ([MS-NRBF]), so a file written by the original runtime's
// serializer reads back and ours reads there too.
//
// The writer emits the layout that serializer produces for the class: the stream header, the
// library, the `Save` class with its six members typed as system classes, each
// System.Collections.Generic.List`1 as a class with _items/_size/_version (the second and later
// List`1[Int32] through ClassWithId), the item arrays (ArraySinglePrimitive for Int32 and
// DateTime, ArraySingleString with one BinaryObjectString per name) and MessageEnd.
//
// The reader follows the published grammar for exactly the records such a file may hold
// (header, BinaryLibrary, ClassWithId, SystemClassWithMembersAndTypes, ClassWithMembersAndTypes,
// BinaryObjectString, BinaryArray of one dimension, ArraySinglePrimitive, ArraySingleString,
// MemberReference, ObjectNull, ObjectNullMultiple256, ObjectNullMultiple, MessageEnd) and
// refuses anything else: another record type, a length past the end of the data, more objects
// or array elements than a save can hold, a graph deeper than the class needs, a reference to
// a missing object or one of the wrong kind, a class of another layout, lists of unequal
// length, a date outside years 1 to 9999, or bytes after the end. It never reads past the data
// and allocates in proportion to the data, within fixed caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/DateTime.h"

namespace truco::tournaments {

struct Save {
  std::vector<int32_t> SavedMyTournamentsID;
  std::vector<std::string> SavedMyTournamentsName;
  std::vector<int32_t> SavedMyTournamentsRound;
  std::vector<int32_t> SavedMyTournamentsNewState;
  std::vector<int32_t> SavedMyTournamentsLastState;
  std::vector<Model::DateTime> SavedMyTournamentsLastDate;

  friend bool operator==(const Save&, const Save&) = default;
};

// Caps of the reader: a file larger than this is refused before it is read, and a graph with
// more objects or array elements than these is refused while it is read.
inline constexpr size_t kMaxSaveFileBytes = size_t{4} << 20;
inline constexpr size_t kMaxSaveObjects = 100'000;
inline constexpr size_t kMaxSaveArrayElements = 200'000;

// The serialized form of `save`. Its lists must be of equal length (SaveScript builds it so);
// dates are written as local times.
std::vector<uint8_t> WriteSave(const Save& save);

// The `Save` in `bytes`, or nothing with the reason in `error` (a Spanish diagnostic text).
// Dates of any kind are taken as the local time they spell.
std::optional<Save> ReadSave(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace truco::tournaments
