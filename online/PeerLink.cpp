/*
 * Resolves the current link from two unowned pointers, the calling thread's first; a scoped
 * nullptr falls back to the process's link.
 */
#include "online/PeerLink.h"

namespace truco::online {

namespace {
PeerLink* processLink = nullptr;
thread_local PeerLink* scopedLink = nullptr;
}  // namespace

PeerLink* CurrentPeerLink() {
  return scopedLink != nullptr ? scopedLink : processLink;
}

void SetProcessPeerLink(PeerLink* link) {
  processLink = link;
}

ScopedPeerLink::ScopedPeerLink(PeerLink* link) : previous_(scopedLink) {
  scopedLink = link;
}

ScopedPeerLink::~ScopedPeerLink() {
  // Scopes nest, so they must end in reverse order on the thread that opened them.
  scopedLink = previous_;
}

}  // namespace truco::online
