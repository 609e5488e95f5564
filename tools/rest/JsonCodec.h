// JSON of records: written with the fields in declaration order under their exact names, read
// back leniently as to what is there and strictly as to types.
//
// Writing: int, long and float as numbers, bool as true/false, an enum as its integer, a string
// as a JSON string (an absent one as ""), a nested record as an object (an absent one as an
// object of defaults), a list as an array. Text that is not valid UTF-8 is written with U+FFFD
// in place of the bad bytes.
//
// Reading: members the record lacks are ignored; fields absent from the JSON (or null) keep
// their defaults; a member of the wrong type, or a number out of its field's range, makes the
// whole read fail with a message naming the member.
//
// The definitions are in JsonCodecImpl.h; the records' library instantiates them for each of
// its types, so including this header costs no JSON library.
#pragma once

#include <string>
#include <string_view>

namespace Tools::REST::Commands {

// Compact UTF-8 JSON text of the record.
template <class T>
std::string WriteJson(const T& value);

// Fills `value` from the text; false with `error` set when the text is not JSON, is not an
// object, or holds a member of the wrong type (`value` is then partly filled).
template <class T>
bool ReadJson(std::string_view text, T& value, std::string& error);

}  // namespace Tools::REST::Commands
