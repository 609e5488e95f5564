/*
 * Keeps a per-thread pointer to the injected random source, which nested scopes replace and
 * restore, with a lazily built fallback for each thread.
 */
#include "engine/Random.h"

namespace truco {

namespace detail {
constinit thread_local RandomSource* injectedRandom = nullptr;

RandomSource& FallbackRandom() {
  thread_local SeededRandom fallback;
  return fallback;
}
}  // namespace detail

SeededRandom::SeededRandom() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  engine_.seed(seed);
}

// The source is borrowed, so it must outlive this scope.
ScopedSharedRandom::ScopedSharedRandom(RandomSource& source) : previous_(detail::injectedRandom) {
  detail::injectedRandom = &source;
}
ScopedSharedRandom::~ScopedSharedRandom() {
  detail::injectedRandom = previous_;
}

}  // namespace truco
