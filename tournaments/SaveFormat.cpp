// Sections: the format's constants; writing; reading (cursor, records, the graph); turning the
// graph into a Save.
#include "tournaments/SaveFormat.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

namespace truco::tournaments {
namespace {

// Step 1. The format's constants.

enum Record : uint8_t {
  // The byte that opens each record and decides how the bytes after it are read. GraphReader
  // handles only part of these: 2, 3, 8 and 16, for instance, end in its unknown-record case.
  kSerializedStreamHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
};

// How a class record declares a member, or a BinaryArray its elements. The reader refuses any
// member type above kPrimitiveArray, so that one must stay the largest value.
enum BinaryType : uint8_t {
  kPrimitive = 0,
  kString = 1,
  kObject = 2,
  kSystemClass = 3,
  kClass = 4,
  kObjectArray = 5,
  kStringArray = 6,
  kPrimitiveArray = 7,
};

// The reader decodes only Int32, Int64 and DateTime and refuses the rest; the writer emits only
// Int32 and DateTime.
enum PrimitiveType : uint8_t {
  kBoolean = 1,
  kByte = 2,
  kChar = 3,
  kDecimal = 5,
  kDouble = 6,
  kInt16 = 7,
  kInt32 = 8,
  kInt64 = 9,
  kSByte = 10,
  kSingle = 11,
  kTimeSpan = 12,
  kDateTime = 13,
  kUInt16 = 14,
  kUInt32 = 15,
  kUInt64 = 16,
  kNull = 17,
  kPrimitiveString = 18,
};

// A DateTime travels as its 64-bit internal value: ticks in the low 62 bits, the kind in the
// top two (0 unspecified, 1 UTC, 2 local, 3 local in the repeated hour of a DST change).
constexpr uint64_t kTicksMask = (uint64_t{1} << 62) - 1;
// The top bit alone, 0x8000000000000000, so OR-ing it onto the ticks leaves them intact.
constexpr uint64_t kKindLocal = uint64_t{2} << 62;

// Written as it stands, but not compared on reading: ReadLibrary keeps only the library's id.
constexpr std::string_view kLibraryName =
    "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr std::string_view kSaveClass = "Save";
constexpr std::string_view kListPrefix = "System.Collections.Generic.List`1[[";
constexpr std::string_view kCoreLibrary =
    ", mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
constexpr std::string_view kInt32Name = "System.Int32";
constexpr std::string_view kStringName = "System.String";
constexpr std::string_view kDateTimeName = "System.DateTime";

// The position here is the slot number used by the rest of the file. The element table below, the
// tables in WriteSave and the calls in SaveBuilder::Build follow the same order, and WriteSave
// picks out slots 1 (names) and 5 (dates) by number, so a reordering must touch them all.
constexpr std::array<std::string_view, 6> kSaveMembers = {
    "SavedMyTournamentsID",       "SavedMyTournamentsName",      "SavedMyTournamentsRound",
    "SavedMyTournamentsNewState", "SavedMyTournamentsLastState", "SavedMyTournamentsLastDate"};
// Element type of each member's list.
constexpr std::array<std::string_view, 6> kSaveMemberElements = {
    kInt32Name, kStringName, kInt32Name, kInt32Name, kInt32Name, kDateTimeName};

std::string ListClassName(std::string_view element) {
  // For System.Int32 the name begins "System.Collections.Generic.List`1[[System.Int32, mscorlib".
  // The reader compares only as far as the comma after the element, so lists from another library
  // version still match.
  return std::string(kListPrefix) + std::string(element) + std::string(kCoreLibrary);
}

// Step 2. Writing.

class Writer {
 public:
  std::vector<uint8_t> bytes;

  void U8(uint8_t value) { bytes.push_back(value); }
  void I32(int32_t value) {
    // Unsigned, so that the shifts work on the plain bit pattern: -1 goes out as FF FF FF FF.
    // Bytes go low first on any machine.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(bits >> shift));
  }
  void U64(uint64_t bits) {
    for (int shift = 0; shift < 64; shift += 8)
      bytes.push_back(static_cast<uint8_t>(bits >> shift));
  }
  // LengthPrefixedString: the UTF-8 length in 7-bit groups, low group first, then the bytes.
  void String(std::string_view text) {
    auto length = static_cast<uint32_t>(text.size());
    do {
      // The high bit says that another group follows. A length of 300 gives 300 & 0x7F = 0x2C and
      // leaves 2, so the bytes are AC 02. An empty text still writes one zero byte, because the
      // loop body runs before the test.
      uint8_t group = length & 0x7F;
      length >>= 7;
      if (length != 0) group |= 0x80;
      bytes.push_back(group);
    } while (length != 0);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
};

// One List`1 object: its record (the full layout the first time its element type appears, a
// ClassWithId after), pointing at its item array.
void WriteList(Writer& out, int32_t objectId, std::string_view element, int32_t itemsId,
               int32_t size, std::map<std::string_view, int32_t>& layoutIds) {
  // In a Save the first Int32 list is object 3, so lists 5, 6 and 7 are written as a ClassWithId
  // pointing at 3, while 4 (strings) and 8 (dates) carry layouts of their own.
  if (auto known = layoutIds.find(element); known != layoutIds.end()) {
    out.U8(kClassWithId);
    out.I32(objectId);
    out.I32(known->second);
  } else {
    // The map keys are views, so `element` must refer to text that outlives the map, as the
    // constants above do.
    layoutIds.emplace(element, objectId);
    out.U8(kSystemClassWithMembersAndTypes);
    out.I32(objectId);
    out.String(ListClassName(element));
    out.I32(3);
    out.String("_items");
    out.String("_size");
    out.String("_version");
    const bool strings = element == kStringName;
    // The three type bytes come first, then the extra type information in the same member order. A
    // string array has none, so that layout has one byte fewer.
    out.U8(strings ? kStringArray : kPrimitiveArray);
    out.U8(kPrimitive);
    out.U8(kPrimitive);
    if (!strings) out.U8(element == kDateTimeName ? kDateTime : kInt32);
    out.U8(kInt32);
    out.U8(kInt32);
  }
  // Values follow in the order of the declared members. The reference is a record with its own
  // type byte; the two numbers are bare, since the layout already gives their type.
  out.U8(kMemberReference);
  out.I32(itemsId);
  out.I32(size);  // _size
  out.I32(size);  // _version: one change per element added
}

}  // namespace

// Writes the Save with references to its lists, then the lists with references to their arrays,
// then the arrays. The references point forward, which the reader allows because it resolves them
// only after the last record. The six vectors must have the same length: nothing here compares
// them, and ReadSave refuses a file in which they differ.
std::vector<uint8_t> WriteSave(const Save& save) {
  Writer out;
  // Object ids as the serializer hands them out: the Save 1, its library 2, the six lists 3-8,
  // their item arrays 9-14, then the names in order.
  out.U8(kSerializedStreamHeader);
  out.I32(1);   // root object
  out.I32(-1);  // header id
  out.I32(1);   // major version
  out.I32(0);   // minor version

  // The library comes before the class that names it, because the reader refuses a class whose
  // library it has not met yet.
  out.U8(kBinaryLibrary);
  out.I32(2);
  out.String(kLibraryName);

  out.U8(kClassWithMembersAndTypes);
  out.I32(1);
  out.String(kSaveClass);
  out.I32(static_cast<int32_t>(kSaveMembers.size()));
  for (std::string_view name : kSaveMembers) out.String(name);
  // All the type bytes go before the first class name; the reader takes them in two separate
  // passes.
  for (size_t i = 0; i < kSaveMembers.size(); ++i) out.U8(kSystemClass);
  for (std::string_view element : kSaveMemberElements) out.String(ListClassName(element));
  out.I32(2);  // library
  for (int32_t list = 3; list <= 8; ++list) {
    out.U8(kMemberReference);
    out.I32(list);
  }

  // Slots 1 and 5 are null because their vectors hold other types. The array loop below handles
  // both before it would dereference an entry.
  const std::array<const std::vector<int32_t>*, 6> numbers = {
      &save.SavedMyTournamentsID,        nullptr,
      &save.SavedMyTournamentsRound,     &save.SavedMyTournamentsNewState,
      &save.SavedMyTournamentsLastState, nullptr};
  const std::array<size_t, 6> sizes = {
      save.SavedMyTournamentsID.size(),        save.SavedMyTournamentsName.size(),
      save.SavedMyTournamentsRound.size(),     save.SavedMyTournamentsNewState.size(),
      save.SavedMyTournamentsLastState.size(), save.SavedMyTournamentsLastDate.size()};
  std::map<std::string_view, int32_t> layoutIds;
  for (size_t member = 0; member < 6; ++member) {
    WriteList(out, static_cast<int32_t>(3 + member), kSaveMemberElements[member],
              static_cast<int32_t>(9 + member), static_cast<int32_t>(sizes[member]), layoutIds);
  }

  // Ids 1 to 14 are taken, so two names get 15 and 16. Each name becomes an object of its own,
  // even when a text repeats.
  int32_t nextId = 15;
  for (size_t member = 0; member < 6; ++member) {
    const auto arrayId = static_cast<int32_t>(9 + member);
    const auto length = static_cast<int32_t>(sizes[member]);
    if (member == 1) {
      out.U8(kArraySingleString);
      out.I32(arrayId);
      out.I32(length);
      for (const std::string& name : save.SavedMyTournamentsName) {
        out.U8(kBinaryObjectString);
        out.I32(nextId++);
        out.String(name);
      }
      continue;
    }
    out.U8(kArraySinglePrimitive);
    out.I32(arrayId);
    out.I32(length);
    if (member == 5) {
      out.U8(kDateTime);
      for (const Model::DateTime& date : save.SavedMyTournamentsLastDate) {
        // The ticks must be non-negative and below 2^62, or they would run into the kind bits. The
        // date is marked as local time.
        out.U64(static_cast<uint64_t>(date.TicksValue()) | kKindLocal);
      }
    } else {
      out.U8(kInt32);
      for (int32_t value : *numbers[member]) out.I32(value);
    }
  }
  out.U8(kMessageEnd);
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // buffer would be copied.
  return std::move(out.bytes);
}

namespace {

// Step 3. Reading: a bounded cursor, the records, and the object graph they describe.

// Thrown inside the reader only; ReadSave turns it into its error text.
struct Refused {
  std::string reason;
};

// Never returns, so the code after a failed check can rely on the condition, and a function may
// end in this call without returning a value.
[[noreturn]] void Refuse(std::string reason) {
  throw Refused{std::move(reason)};
}

// Takes one character per turn: the lead byte gives the number of continuation bytes, these add
// six bits each, and the resulting code point is checked for range. An empty text is valid.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      // Leads C0 and C1 are left out because they could only encode values that fit in one byte.
      // 80 to BF are continuation bytes and cannot start a character.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      point = lead & 0x07;
    } else {
      return false;
    }
    // size() - i counts the lead byte too, so `extra` must be smaller. A three-byte lead with one
    // byte after it gives 2 >= 2 and is refused before the loop reads past the end.
    if (extra >= text.size() - i) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // For C3 B1 the lead leaves 3, and (3 << 6) | 0x31 gives 0xF1, the letter ñ.
      point = (point << 6) | (next & 0x3F);
    }
    // Refuses longer forms than needed: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes
    // must reach. F4 90 80 80 decodes to 0x110000, past the last code point, and D800 to DFFF are
    // surrogates, which UTF-8 does not encode.
    const uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Reads forward through bytes it does not own, so they must outlive it. Each read checks what is
// left before it moves, so position_ never passes the end and remaining() cannot wrap. A shortfall
// is refused and never gives a partial value.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - position_; }
  bool AtEnd() const { return position_ == bytes_.size(); }

  // Leaves the position alone, so a caller can choose a branch by the record type and let that
  // branch consume the byte itself.
  uint8_t Peek() const {
    if (AtEnd()) Refuse("el archivo termina antes de tiempo");
    return bytes_[position_];
  }
  uint8_t U8() {
    const uint8_t value = Peek();
    ++position_;
    return value;
  }
  int32_t I32() {
    Need(4);
    // Built from the low byte up in an unsigned value, so neither the machine's byte order nor the
    // alignment of the data matters.
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k)
      bits |= uint32_t{bytes_[position_ + static_cast<size_t>(k)]} << (8 * k);
    position_ += 4;
    return static_cast<int32_t>(bits);
  }
  uint64_t U64() {
    Need(8);
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
      bits |= uint64_t{bytes_[position_ + static_cast<size_t>(k)]} << (8 * k);
    position_ += 8;
    return bits;
  }
  // A count that must be >= 0 and leave at least `bytesEach` bytes per element.
  size_t Count(size_t bytesEach, std::string_view what) {
    const int32_t count = I32();
    if (count < 0) Refuse("largo negativo en " + std::string(what));
    const auto length = static_cast<size_t>(count);
    // Division avoids the overflow a product could have. With 11 bytes left and 2 per element, 11
    // / 2 = 5, so a count of 5 passes and 6 is refused.
    if (bytesEach != 0 && length > remaining() / bytesEach) {
      Refuse("largo mayor que el archivo en " + std::string(what));
    }
    return length;
  }
  // LengthPrefixedString: at most five 7-bit groups, a length below 2^31, valid UTF-8.
  std::string String() {
    uint32_t length = 0;
    for (int group = 0;; ++group) {
      const uint8_t byte = U8();
      // Four groups give 28 bits, so the fifth may add only 3 more to stay below 2^31. Any larger
      // byte is refused, including one with the continuation bit, and so the loop ends at the
      // fifth group at the latest.
      if (group == 4 && byte > 0x07) Refuse("largo de texto inválido");
      length |= uint32_t{byte & 0x7Fu} << (7 * group);
      if ((byte & 0x80) == 0) break;
    }
    // Checked before the string is made, so a declared length cannot ask for more memory than the
    // file has bytes.
    Need(length);
    std::string text(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    position_ += length;
    if (!IsValidUtf8(text)) Refuse("texto que no es UTF-8");
    return text;
  }

 private:
  void Need(size_t count) const {
    // Compares with what is left instead of adding to position_, so a huge count cannot overflow.
    if (count > remaining()) Refuse("el archivo termina antes de tiempo");
  }
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

struct MemberType {
  uint8_t binaryType = 0;
  uint8_t primitive = 0;  // Primitive and PrimitiveArray
  std::string className;  // SystemClass and Class
};

// `members` and `types` run in parallel: entry i of both describes the same member, and entry i of
// ClassObject::values holds its value.
struct ClassLayout {
  std::string name;
  std::vector<std::string> members;
  std::vector<MemberType> types;
};

// A member or element value: nothing, a reference to an object by id, or a primitive's bits.
struct Value {
  // The kind tells which field counts: `id` for a Reference, `number` for a Number, neither for
  // Null.
  enum class Kind : uint8_t { Null, Reference, Number } kind = Kind::Null;
  int32_t id = 0;
  uint64_t number = 0;
};

struct ClassObject {
  // An object written with its own layout has its own id here; one written as ClassWithId has the
  // id of an earlier object.
  int32_t layoutId = 0;  // the object whose record defined the layout
  std::vector<Value> values;
};
struct PrimitiveArray {
  uint8_t primitive = 0;
  // One 64-bit slot per element, whatever its width in the file; `primitive` tells how to
  // interpret the bits.
  std::vector<uint64_t> values;
};
struct StringArray {
  // Each element is Null or a Reference to a string object; the texts themselves are not kept
  // here.
  std::vector<Value> elements;
};
struct StringObject {
  std::string text;
};
using Object = std::variant<ClassObject, PrimitiveArray, StringArray, StringObject>;

// A Save needs: the Save class, a list in it, its array, a name in the array. Inline records
// deeper than that are refused.
constexpr int kMaxDepth = 4;

// Reads all the records in one pass into maps keyed by the file's ids. References stay unresolved,
// since their target may come later, so the maps are complete only once ReadAll has returned. This
// class decides which records are acceptable; whether they add up to a Save is left to
// SaveBuilder.
class GraphReader {
 public:
  explicit GraphReader(std::span<const uint8_t> bytes) : in_(bytes) {}

  int32_t rootId = 0;
  std::map<int32_t, Object> objects;
  // Keyed by the id of the object whose record carried the layout, so the same id also appears in
  // `objects` once that object's values have been read.
  std::map<int32_t, ClassLayout> layouts;

  void ReadAll() {
    if (in_.U8() != kSerializedStreamHeader) Refuse("no empieza con la cabecera del formato");
    rootId = in_.I32();
    in_.I32();  // header id, not used by object graphs
    const int32_t major = in_.I32();
    const int32_t minor = in_.I32();
    if (major != 1 || minor != 0) Refuse("versión del formato desconocida");
    while (true) {
      // A file that stops without a MessageEnd is refused here, because Peek finds no byte.
      const uint8_t type = in_.Peek();
      if (type == kMessageEnd) {
        in_.U8();
        break;
      }
      if (type == kBinaryLibrary) {
        ReadLibrary();
        continue;
      }
      ReadObjectRecord(0);
    }
    if (!in_.AtEnd()) Refuse("hay datos después del final");
  }

 private:
  void ReadLibrary() {
    in_.U8();
    const int32_t id = in_.I32();
    in_.String();
    // Libraries and objects share one range of ids, so a new id is checked against both; Store
    // does the same from the other side.
    if (!libraries_.insert(id).second || objects.count(id)) Refuse("identificador repetido");
  }

  void Store(int32_t id, Object object) {
    if (objects.size() >= kMaxSaveObjects) Refuse("demasiados objetos");
    // emplace does not overwrite, so a repeated id is refused and the first object is never
    // replaced.
    if (libraries_.count(id) || !objects.emplace(id, std::move(object)).second) {
      Refuse("identificador repetido");
    }
  }

  void CountElements(size_t count) {
    // elements_ never exceeds the cap, so the subtraction cannot wrap. The cap covers the sum over
    // all arrays in the file, not each one alone.
    if (count > kMaxSaveArrayElements - elements_) Refuse("demasiados elementos");
    elements_ += count;
  }

  // A record that defines an object (a class, an array or a string); returns its id.
  int32_t ReadObjectRecord(int depth) {
    // Top-level records have depth 0 and each inline object adds one, so 4 is still accepted and 5
    // is refused. This bounds the recursion through ReadClassValues and ReadMemberRecord.
    if (depth > kMaxDepth) Refuse("grafo demasiado profundo");
    const uint8_t type = in_.U8();
    switch (type) {
      case kClassWithId: {
        const int32_t id = in_.I32();
        const int32_t layoutId = in_.I32();
        // Unlike an object reference, a layout must already be known, since without it the length
        // of the values that follow cannot be told.
        if (!layouts.count(layoutId)) Refuse("ClassWithId sin clase conocida");
        ReadClassValues(id, layoutId, depth);
        return id;
      }
      case kSystemClassWithMembersAndTypes:
      case kClassWithMembersAndTypes: {
        const int32_t id = in_.I32();
        ClassLayout layout;
        layout.name = in_.String();
        // A member takes at least two bytes, one for the length of its name and one for its type.
        const size_t count = in_.Count(2, "la lista de miembros");
        if (count > 64) Refuse("demasiados miembros");
        for (size_t i = 0; i < count; ++i) layout.members.push_back(in_.String());
        layout.types.resize(count);
        for (MemberType& member : layout.types) {
          member.binaryType = in_.U8();
          if (member.binaryType > kPrimitiveArray) Refuse("tipo de miembro desconocido");
        }
        // A second pass, because the extra information starts only after the type bytes of all the
        // members.
        for (MemberType& member : layout.types) {
          switch (member.binaryType) {
            case kPrimitive:
            case kPrimitiveArray:
              member.primitive = in_.U8();
              break;
            case kSystemClass:
              member.className = in_.String();
              break;
            case kClass:
              member.className = in_.String();
              in_.I32();  // the class's library
              break;
            default:
              break;
          }
        }
        // The library id is read inside the condition, and only for this record type: a system
        // class has no such field, and reading it there would eat into the values.
        if (type == kClassWithMembersAndTypes && !libraries_.count(in_.I32())) {
          Refuse("clase de una biblioteca no declarada");
        }
        if (layouts.count(id)) Refuse("identificador repetido");
        // Registered before the values are read, because ReadClassValues looks it up and an inline
        // member may already refer to it through a ClassWithId.
        layouts.emplace(id, std::move(layout));
        ReadClassValues(id, id, depth);
        return id;
      }
      case kBinaryObjectString: {
        const int32_t id = in_.I32();
        Store(id, StringObject{in_.String()});
        return id;
      }
      case kArraySinglePrimitive: {
        // Id and length are taken in statements of their own, since the order in which call
        // arguments are evaluated is not fixed and the fields must be read in file order.
        const int32_t id = in_.I32();
        const int32_t length = in_.I32();
        ReadPrimitiveArray(id, length, in_.U8());
        return id;
      }
      case kArraySingleString: {
        const int32_t id = in_.I32();
        const int32_t length = in_.I32();
        ReadStringArray(id, length, depth);
        return id;
      }
      case kBinaryArray: {
        // The general array record is accepted only in the form equal to the two single-array
        // records: one dimension, with primitive or string elements. It then goes through the same
        // readers.
        const int32_t id = in_.I32();
        if (in_.U8() != 0) Refuse("arreglo que no es de una dimensión");  // Single
        if (in_.I32() != 1) Refuse("arreglo de más de una dimensión");
        const int32_t length = in_.I32();
        const uint8_t elementType = in_.U8();
        if (elementType == kPrimitive) {
          ReadPrimitiveArray(id, length, in_.U8());
        } else if (elementType == kString) {
          ReadStringArray(id, length, depth);
        } else {
          Refuse("arreglo de un tipo no admitido");
        }
        return id;
      }
      default:
        Refuse("tipo de registro desconocido (" + std::to_string(type) + ")");
    }
  }

  void ReadClassValues(int32_t id, int32_t layoutId, int depth) {
    ClassObject object;
    object.layoutId = layoutId;
    // Nodes of a std::map stay put while reading the values adds more.
    const std::vector<MemberType>& types = layouts.at(layoutId).types;
    for (const MemberType& member : types) {
      Value value;
      // A primitive stands bare in the file, its type known only from the layout. Any other member
      // is a record with a type byte of its own.
      if (member.binaryType == kPrimitive) {
        value.kind = Value::Kind::Number;
        value.number = ReadPrimitive(member.primitive);
      } else {
        value = ReadMemberRecord(depth);
      }
      object.values.push_back(value);
    }
    // The object is stored after those inlined in its members, so if one of them took the same id,
    // the clash is found here.
    Store(id, std::move(object));
  }

  uint64_t ReadPrimitive(uint8_t primitive) {
    switch (primitive) {
      case kInt32:
        // Passing through uint32_t avoids sign extension: -1 is kept as 0x00000000FFFFFFFF, and
        // SaveBuilder::Numbers turns it back.
        return static_cast<uint32_t>(in_.I32());
      case kInt64:
      case kDateTime:
        return in_.U64();
      default:
        Refuse("tipo primitivo no admitido (" + std::to_string(primitive) + ")");
    }
  }

  // The value of a member that is not a primitive: null, a reference, or an object inline.
  Value ReadMemberRecord(int depth) {
    while (in_.Peek() == kBinaryLibrary) ReadLibrary();
    const uint8_t type = in_.Peek();
    Value value;
    if (type == kObjectNull) {
      in_.U8();
    } else if (type == kMemberReference) {
      in_.U8();
      value.kind = Value::Kind::Reference;
      value.id = in_.I32();
    } else {
      value.kind = Value::Kind::Reference;
      // The inline object goes into the map like any other and the member becomes a reference to
      // its id, so SaveBuilder meets one form only.
      value.id = ReadObjectRecord(depth + 1);
    }
    return value;
  }

  void ReadPrimitiveArray(int32_t id, int32_t length, uint8_t primitive) {
    if (length < 0) Refuse("largo negativo de arreglo");
    // The 8 is right for Int64 and DateTime; any other type is refused by the next check, before
    // the size is used.
    const size_t size = primitive == kInt32 ? 4 : 8;
    if (primitive != kInt32 && primitive != kInt64 && primitive != kDateTime) {
      Refuse("arreglo de un tipo primitivo no admitido");
    }
    const auto count = static_cast<size_t>(length);
    // Done before the reserve below, so memory is asked for only when the file has the bytes to
    // fill it.
    if (count > in_.remaining() / size) Refuse("arreglo más largo que el archivo");
    CountElements(count);
    PrimitiveArray array;
    array.primitive = primitive;
    array.values.reserve(count);
    for (size_t i = 0; i < count; ++i) array.values.push_back(ReadPrimitive(primitive));
    Store(id, std::move(array));
  }

  void ReadStringArray(int32_t id, int32_t length, int depth) {
    if (length < 0) Refuse("largo negativo de arreglo");
    const auto count = static_cast<size_t>(length);
    CountElements(count);  // runs of nulls take few bytes, so the cap bounds what follows
    StringArray array;
    // Only a first guess: the count may be larger than the bytes left when runs of nulls follow,
    // and the vector then grows as needed.
    array.elements.reserve(std::min(count, in_.remaining()));
    while (array.elements.size() < count) {
      const uint8_t type = in_.Peek();
      size_t nulls = 0;
      if (type == kObjectNullMultiple256) {
        in_.U8();
        nulls = in_.U8();
      } else if (type == kObjectNullMultiple) {
        in_.U8();
        const int32_t run = in_.I32();
        if (run < 0) Refuse("serie de nulos negativa");
        nulls = static_cast<size_t>(run);
      } else if (type == kObjectNull || type == kMemberReference || type == kBinaryObjectString) {
        // The type byte was only peeked at, so ReadMemberRecord still finds it.
        array.elements.push_back(ReadMemberRecord(depth));
        continue;
      } else {
        Refuse("elemento de arreglo de textos no admitido");
      }
      // With 5 elements declared and 1 read, a run of 4 completes the array and a run of 5 is
      // refused. A run of 0 is refused too, as it would add nothing.
      if (nulls == 0 || nulls > count - array.elements.size()) Refuse("serie de nulos inválida");
      // The added elements are default Values, whose kind is Null.
      array.elements.resize(array.elements.size() + nulls);
    }
    Store(id, std::move(array));
  }

  Cursor in_;
  std::set<int32_t> libraries_;
  size_t elements_ = 0;
};

// Step 4. The graph as a Save.

// A field's name as the serializer writes it: plain, or an automatic property's backing field.
bool SameMember(std::string_view written, std::string_view name) {
  if (written == name) return true;
  constexpr std::string_view kBackingSuffix = ">k__BackingField";
  // "<SavedMyTournamentsID>k__BackingField" has 1 + 20 + 16 = 37 characters and matches
  // SavedMyTournamentsID. The length is compared first, so front() and substr() work on text known
  // to be long enough.
  return written.size() == name.size() + 1 + kBackingSuffix.size() && written.front() == '<' &&
         written.substr(1, name.size()) == name && written.ends_with(kBackingSuffix);
}

// Follows the references from the root object to the lists, their arrays and the names, checking
// the kind of object at each step. The reader must outlive it and have finished ReadAll. What goes
// into the Save is copied, so the result does not depend on the graph.
class SaveBuilder {
 public:
  explicit SaveBuilder(const GraphReader& graph) : graph_(graph) {}

  Save Build() {
    const ClassObject& root = ClassAt(graph_.rootId, "el objeto raíz");
    // The lookup cannot fail: the reader stores a class object only under a layout that it has
    // registered.
    const ClassLayout& layout = graph_.layouts.at(root.layoutId);
    if (layout.name != kSaveClass && !layout.name.ends_with(".Save")) {
      Refuse("el objeto raíz no es un Save");
    }
    if (layout.members.size() != kSaveMembers.size()) Refuse("Save con otros miembros");
    std::array<const Value*, 6> members{};
    // Members may come in any order; each is put in the slot of its name. There are exactly six,
    // none unknown and none repeated, so no pointer in `members` is null after the loop.
    for (size_t i = 0; i < layout.members.size(); ++i) {
      auto found = std::find_if(kSaveMembers.begin(), kSaveMembers.end(), [&](std::string_view n) {
        return SameMember(layout.members[i], n);
      });
      if (found == kSaveMembers.end()) Refuse("miembro desconocido en Save");
      const auto slot = static_cast<size_t>(found - kSaveMembers.begin());
      if (members[slot] != nullptr) Refuse("miembro repetido en Save");
      const uint8_t binaryType = layout.types[i].binaryType;
      // A first check of the declared type only; List verifies the class of the object actually
      // referred to.
      if (binaryType != kSystemClass && binaryType != kClass && binaryType != kObject) {
        Refuse("miembro de Save de otro tipo");
      }
      members[slot] = &root.values[i];
    }

    Save save;
    save.SavedMyTournamentsID = Numbers(*members[0]);
    save.SavedMyTournamentsName = Names(*members[1]);
    save.SavedMyTournamentsRound = Numbers(*members[2]);
    save.SavedMyTournamentsNewState = Numbers(*members[3]);
    save.SavedMyTournamentsLastState = Numbers(*members[4]);
    save.SavedMyTournamentsLastDate = Dates(*members[5]);
    const size_t count = save.SavedMyTournamentsID.size();
    if (save.SavedMyTournamentsName.size() != count ||
        save.SavedMyTournamentsRound.size() != count ||
        save.SavedMyTournamentsNewState.size() != count ||
        save.SavedMyTournamentsLastState.size() != count ||
        save.SavedMyTournamentsLastDate.size() != count) {
      Refuse("las listas no tienen el mismo largo");
    }
    return save;
  }

 private:
  const Object& At(const Value& value, std::string_view what) const {
    // A null member ends here as missing. References are resolved at this point and not while
    // reading, so a dangling id is noticed only if the Save needs it.
    if (value.kind != Value::Kind::Reference) Refuse("falta " + std::string(what));
    auto found = graph_.objects.find(value.id);
    if (found == graph_.objects.end()) Refuse("referencia a un objeto que no está");
    return found->second;
  }
  const ClassObject& ClassAt(int32_t id, std::string_view what) const {
    Value value;
    value.kind = Value::Kind::Reference;
    value.id = id;
    const auto* object = std::get_if<ClassObject>(&At(value, what));
    if (object == nullptr) Refuse(std::string(what) + " no es una clase");
    return *object;
  }

  // The list's item array and its size, for a List`1 of `element`.
  struct ListItems {
    const Object* items;
    // The elements in use, which may be fewer than the array holds.
    size_t size;
  };
  ListItems List(const Value& value, std::string_view element) const {
    const auto* list = std::get_if<ClassObject>(&At(value, "una lista"));
    if (list == nullptr) Refuse("una lista no es una clase");
    const ClassLayout& layout = graph_.layouts.at(list->layoutId);
    // The comma closes the element's name; without it a longer name that begins with
    // "System.Int32" would pass as well.
    if (!layout.name.starts_with(std::string(kListPrefix) + std::string(element) + ",")) {
      Refuse("lista de otro tipo: " + layout.name);
    }
    if (layout.members.size() != 3) Refuse("lista con otros miembros");
    const Value* items = nullptr;
    const Value* size = nullptr;
    bool version = false;
    // Each name is accepted once, so three turns without a refusal mean that all three were found
    // and that `items` and `size` are set.
    for (size_t i = 0; i < 3; ++i) {
      const std::string& name = layout.members[i];
      const MemberType& type = layout.types[i];
      const bool int32 = type.binaryType == kPrimitive && type.primitive == kInt32;
      if (name == "_items" && items == nullptr) {
        items = &list->values[i];
      } else if (name == "_size" && size == nullptr && int32) {
        size = &list->values[i];
      } else if (name == "_version" && !version && int32) {
        version = true;
      } else {
        Refuse("lista con otros miembros");
      }
    }
    const Object& array = At(*items, "el arreglo de una lista");
    size_t length = 0;
    if (const auto* primitives = std::get_if<PrimitiveArray>(&array)) {
      length = primitives->values.size();
    } else if (const auto* strings = std::get_if<StringArray>(&array)) {
      length = strings->elements.size();
    } else {
      Refuse("el arreglo de una lista no es un arreglo");
    }
    // `size` was declared Int32, so its number holds 32 bits, and the cast brings back a negative
    // value for the check. An array of 8 with a size of 5 is valid, and only its first 5 elements
    // are used.
    const auto count = static_cast<int32_t>(size->number);
    if (count < 0 || static_cast<size_t>(count) > length) Refuse("tamaño de lista inválido");
    return {&array, static_cast<size_t>(count)};
  }

  const PrimitiveArray& Primitives(const ListItems& list, uint8_t primitive) const {
    const auto* array = std::get_if<PrimitiveArray>(list.items);
    // The element type is compared too, since an Int64 array would otherwise be cut to 32 bits in
    // Numbers.
    if (array == nullptr || array->primitive != primitive) Refuse("arreglo de otro tipo");
    return *array;
  }

  std::vector<int32_t> Numbers(const Value& value) const {
    const ListItems list = List(value, kInt32Name);
    const PrimitiveArray& array = Primitives(list, kInt32);
    std::vector<int32_t> numbers;
    numbers.reserve(list.size);
    for (size_t i = 0; i < list.size; ++i) {
      numbers.push_back(static_cast<int32_t>(static_cast<uint32_t>(array.values[i])));
    }
    return numbers;
  }

  std::vector<Model::DateTime> Dates(const Value& value) const {
    const ListItems list = List(value, kDateTimeName);
    const PrimitiveArray& array = Primitives(list, kDateTime);
    std::vector<Model::DateTime> dates;
    dates.reserve(list.size);
    for (size_t i = 0; i < list.size; ++i) {
      // The mask drops the kind, so UTC, local and unspecified dates are read alike by their
      // ticks. It also keeps the value from being negative, which leaves only the upper limit to
      // check.
      const auto ticks = static_cast<int64_t>(array.values[i] & kTicksMask);
      if (ticks > Model::DateTime::kMaxTicks) Refuse("fecha fuera de rango");
      dates.push_back(Model::DateTime::FromTicks(ticks));
    }
    return dates;
  }

  std::vector<std::string> Names(const Value& value) const {
    const ListItems list = List(value, kStringName);
    const auto* array = std::get_if<StringArray>(list.items);
    if (array == nullptr) Refuse("arreglo de otro tipo");
    std::vector<std::string> names;
    names.reserve(list.size);
    for (size_t i = 0; i < list.size; ++i) {
      const Value& element = array->elements[i];
      // A null name becomes an empty one and is not skipped, so that the later names keep their
      // positions and the list its length.
      if (element.kind == Value::Kind::Null) {
        names.emplace_back();
        continue;
      }
      // Several elements may refer to one string object; each gets its own copy of the text.
      const auto* text = std::get_if<StringObject>(&At(element, "un nombre"));
      if (text == nullptr) Refuse("un nombre no es un texto");
      names.push_back(text->text);
    }
    return names;
  }

  const GraphReader& graph_;
};

}  // namespace

// Runs the reader and then the builder, and turns any refusal, or a lack of memory in either, into
// nullopt with a reason. `error` may be null, and it is left untouched on success.
std::optional<Save> ReadSave(std::span<const uint8_t> bytes, std::string* error) {
  try {
    if (bytes.size() > kMaxSaveFileBytes) Refuse("archivo demasiado grande");
    GraphReader graph(bytes);
    graph.ReadAll();
    return SaveBuilder(graph).Build();
  } catch (const Refused& refused) {
    if (error != nullptr) *error = refused.reason;
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = "sin memoria";
    return std::nullopt;
  }
}

}  // namespace truco::tournaments
