// Intrusive red-black tree with callbacks: nodes live in the caller's memory
// (arena or heap) and start with a TreeNode header; the tree never allocates.
// Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/arena.h"

namespace lumora {

struct TreeNode {
  TreeNode* left;
  TreeNode* right;
  TreeNode* parent;
  uintptr_t colour;  // 0 red, 1 black
};

class SortedTree {
 public:
  // Negative, 0 or positive for key < node, key = node, key > node.
  typedef int (*Compare)(const void* key, const TreeNode* node, void* context);
  // Disposes of a node the tree lets go (replaced or destroyed).
  typedef void (*Destroy)(void* context, TreeNode* node);
  // Size of a node as charged by a cache (optional).
  typedef uint32_t (*Auxiliary)(const TreeNode* node);

  Compare compare = nullptr;
  Destroy destroy = nullptr;
  Auxiliary auxiliary = nullptr;
  TreeNode* root = nullptr;
  void* context = nullptr;

  SortedTree() = default;
  SortedTree(Compare c, Destroy d, void* ctx) : compare(c), destroy(d), context(ctx) {}

  // Node whose key compares equal, or null. Never modifies the tree.
  TreeNode* find(const void* key) const;
  // Inserts node under key. An equal key's node is replaced in place, handed
  // to the destroy callback (when set) and returned; otherwise null.
  TreeNode* insert(TreeNode* node, const void* key);
  // Removes the node that *link (root or a parent's child field) points at.
  void unlink(TreeNode** link);
  // The link that points at node: the root field or its parent's child field.
  TreeNode** linkTo(TreeNode* node);
  // Post-order walk handing every node to the destroy callback; root null.
  void destroyAll();
  // In-order walk.
  TreeNode* first() const;
  static TreeNode* next(TreeNode* node);
  uint32_t count() const;

 private:
  void rotateLeft(TreeNode* x);
  void rotateRight(TreeNode* x);
  void fixAfterInsert(TreeNode* z);
};

// Comparators of the engine's common key shapes; the node's key words follow
// its header, the key argument points at words of the same shape.
int compareSignedKey(const void* key, const TreeNode* node, void* context);
int compareUnsignedKey(const void* key, const TreeNode* node, void* context);
int compareTwoSignedKeys(const void* key, const TreeNode* node, void* context);
int compareFourSignedKeys(const void* key, const TreeNode* node, void* context);
// Six 16.16 words of a matrix, compared in the order a, b, e, f, c, d.
int compareMatrixKey(const void* key, const TreeNode* node, void* context);
// Ranges {start, length}: 0 when they overlap, otherwise the side of the key
// (a zero-length range is a point at its start).
struct KeyRange {
  int32_t start;
  int32_t length;
};
int compareRangeKey(const void* key, const TreeNode* node, void* context);

// Sort comparators for sortWithContext.
int sortBySignedThirdWord(const void* l, const void* r, void* context);   // 12-byte records
int sortByPointedInt(const void* l, const void* r, void* context);        // records led by int*
int sortByFirstWordDifference(const void* l, const void* r, void* context);   // 8-byte records
int sortBySecondWordDifference(const void* l, const void* r, void* context);  // 12-byte records

// A tree keyed by a signed word, with a private arena (1024 / 256) for its
// nodes. The tree is destroyed before the arena.
class ArenaTree {
 public:
  struct Node {
    TreeNode header;
    int32_t key;
    uintptr_t payload;
  };

  explicit ArenaTree(AppContext* context);
  ~ArenaTree();
  ArenaTree(const ArenaTree&) = delete;
  ArenaTree& operator=(const ArenaTree&) = delete;

  // Adds a first node {key 0, payload} from the arena.
  void initWithNode(uintptr_t payload);
  // Node for key (payload set) from the arena; an existing key is replaced.
  Node* insert(int32_t key, uintptr_t payload);
  Node* find(int32_t key) const;

  AppContext* context;
  MemoryContext arena;
  SortedTree tree;
  uintptr_t extra = 0;
};

}  // namespace lumora
