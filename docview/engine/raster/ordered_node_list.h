// Singly linked nodes kept in ascending order of an int32 key (the edge
// lists of the scan converters). Nodes live in the caller's memory.
#pragma once

#include <cstdint>

namespace lumora {
namespace raster {

struct OrderedNode {
  OrderedNode* next;
  int32_t key;
};

struct OrderedNodeList {
  // Links node into the list after p: 0 (nothing linked) when node's key is
  // not greater than p's; otherwise walks on from p while the next node's
  // key is smaller than node's, links node after the last node passed (so
  // before any node of an equal key) and returns 1.
  static int insertAfter(OrderedNode* p, OrderedNode* node) {
    if (node->key <= p->key) return 0;
    while (p->next != nullptr && p->next->key < node->key) p = p->next;
    node->next = p->next;
    p->next = node;
    return 1;
  }
};

}  // namespace raster
}  // namespace lumora
