// A playing card, the deck it belongs to, and the small fixed-capacity card list of a hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Constants.h"

// One card of the 40. Cards are shared: every list of cards holds pointers to the deck's own
// card objects, and no card is ever copied during play.
struct Card {
  Constants::Truco::Card::Number number = Constants::Truco::Card::Number::NADA;
  Constants::Truco::Card::Type type = Constants::Truco::Card::Type::NADA;
  std::string image;  // name of the face picture; equal to the card's name in the play deck
  Constants::Truco::Card::Rank rank = Constants::Truco::Card::Rank::NADA;
  std::string name = "New Card";  // the card's identity outside the rules: "1_espada", "7_oro"

  // Two cards are equal when they have the same number and suit; picture and rank do not count.
  bool Equals(const Card* other) const {
    return other != nullptr && other->number == number && other->type == type;
  }
  friend bool operator==(const Card& a, const Card& b) { return a.Equals(&b); }
};

// A deck asset: an ordered list of cards. The play deck "TrucoDeck" holds the 40 cards.
struct Deck {
  std::string name = "New Deck";
  std::vector<Card> deck;

  // The card with this asset name, or nullptr.
  const Card* Find(std::string_view cardName) const;

  // Reads a deck from its data file text (see assets/decks). Returns nullopt and fills `error`
  // (in Spanish) when the text is not a valid deck.
  static std::optional<Deck> FromJson(std::string_view text, std::string* error = nullptr);
};

// Sorting cards by rank orders by ascending rank value.
inline bool RankLess(const Card* a, const Card* b) {
  return a->rank < b->rank;
}

// A list of at most three cards (a hand, or the cards played in a hand, in round order).
// A slot may be empty (nullptr): such slots travel as "" in snapshots. It has value semantics:
// copying a list gives a new list holding the same card pointers.
class CardList {
 public:
  static constexpr size_t kCapacity = 3;

  CardList() = default;
  CardList(std::initializer_list<const Card*> cards) {
    for (const Card* card : cards) push_back(card);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kCapacity; }
  const Card* operator[](size_t index) const { return index < size_ ? slots_[index] : nullptr; }
  const Card* const* begin() const { return slots_.data(); }
  const Card* const* end() const { return slots_.data() + size_; }
  std::span<const Card* const> span() const { return {slots_.data(), size_}; }

  // Makes the list exactly these three slots. Written in place: a list built on the side and
  // copied in would be read back as wide loads across the narrow stores that just wrote it,
  // which the processor cannot forward (a stall on every deal).
  void assign(const Card* first, const Card* second, const Card* third) {
    slots_[0] = first;
    slots_[1] = second;
    slots_[2] = third;
    size_ = 3;
  }
  // Appends a card; refuses (returns false) when the list is full.
  bool push_back(const Card* card) {
    if (size_ == kCapacity) return false;
    slots_[size_++] = card;
    return true;
  }
  // Removes the slot at `index`, keeping the order of the others; false when out of range.
  bool erase_at(size_t index) {
    if (index >= size_) return false;
    for (size_t i = index + 1; i < size_; ++i) slots_[i - 1] = slots_[i];
    slots_[--size_] = nullptr;
    return true;
  }
  // Position of this very card object, or -1.
  int index_of(const Card* card) const {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == card) return static_cast<int>(i);
    }
    return -1;
  }
  void clear() {
    slots_ = {};
    size_ = 0;
  }
  // Exchanges the contents of two lists slot by slot. A swap through a temporary list would
  // read the temporary back right after writing it, with loads that straddle its stores (the
  // search's seat mirroring swaps four lists per move).
  void swap(CardList& other) {
    for (size_t i = 0; i < kCapacity; ++i) std::swap(slots_[i], other.slots_[i]);
    std::swap(size_, other.size_);
  }
  friend void swap(CardList& a, CardList& b) { a.swap(b); }
  // Swaps two slots (used by in-place sorts).
  void swap_slots(size_t a, size_t b) {
    if (a < size_ && b < size_) std::swap(slots_[a], slots_[b]);
  }

  friend bool operator==(const CardList& a, const CardList& b) {
    return a.size_ == b.size_ && a.slots_ == b.slots_;
  }

 private:
  std::array<const Card*, kCapacity> slots_{};
  uint8_t size_ = 0;
};
