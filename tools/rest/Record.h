// Plain records that travel as JSON, and the commands among them.
//
// A record lists its fields, once and in declaration order, in a static member template:
//
//   template <class Self, class Visit>
//   static void VisitFields(Self& self, Visit&& visit) {
//     visit("Id", self.Id);
//     visit("Name", self.Name);
//   }
//
// `Self` is the record or its const form; the names are the JSON names. Date-time fields and
// properties are left out of the list, so they are neither written nor read.
//
// A command is a record that names the payload type of its answer (ICommand<D>) and declares
// its route and verb once, as `static constexpr RestAttribute Rest`.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Tools::REST::Commands {

struct FieldProbe {
  template <class Field>
  void operator()(const char*, Field&) const {}
};

template <class T>
concept Record = requires(T& record) {
  T::VisitFields(record, FieldProbe{});
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// The route (relative to the service base address; "{Field}" placeholders) and the verb.
struct RestAttribute {
  std::string_view Path;
  std::string_view Verb;
  static constexpr std::string_view GET = "GET";
  static constexpr std::string_view POST = "POST";
};

// Marker of a command whose answer's payload is a D.
template <class D>
struct ICommand {
  using PayloadType = D;
};

template <class C>
concept Command = Record<C> && requires {
  typename C::PayloadType;
};

template <class C>
concept HasRestAttribute = requires {
  { C::Rest } -> std::convertible_to<RestAttribute>;
};

}  // namespace Tools::REST::Commands
