/*
 * Keeps caller-owned nodes in a binary search tree ordered by a comparator callback, with
 * red-black recolouring and rotations after an insert. Changes go through the address of the link
 * that points at a node, so the root field and a child field are handled alike. The comparators
 * read key words that lie right behind a node's header, so those words must be in place before a
 * later call compares against the node. ArenaTree pairs such a tree with an arena that supplies
 * its nodes.
 */
#include "engine/runtime/sorted_tree.h"

namespace lumora {

namespace {

constexpr uintptr_t kRed = 0;
constexpr uintptr_t kBlack = 1;

inline bool isRed(const TreeNode* n) { return n != nullptr && n->colour == kRed; }

}  // namespace

TreeNode* SortedTree::find(const void* key) const {
  TreeNode* n = root;
  while (n != nullptr) {
    int c = compare(key, n, context);
    if (c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

TreeNode** SortedTree::linkTo(TreeNode* node) {
  TreeNode* p = node->parent;
  if (p == nullptr) return &root;
  return p->left == node ? &p->left : &p->right;
}

// x must have a right child, which moves up into x's place. The link to x is fetched before
// x->parent changes, because linkTo finds it through that parent.
void SortedTree::rotateLeft(TreeNode* x) {
  TreeNode* y = x->right;
  TreeNode** link = linkTo(x);
  x->right = y->left;
  if (y->left != nullptr) y->left->parent = x;
  y->parent = x->parent;
  *link = y;
  y->left = x;
  x->parent = y;
}

void SortedTree::rotateRight(TreeNode* x) {
  TreeNode* y = x->left;
  TreeNode** link = linkTo(x);
  x->left = y->right;
  if (y->right != nullptr) y->right->parent = x;
  y->parent = x->parent;
  *link = y;
  y->right = x;
  x->parent = y;
}

// Restores the rule that a red node has no red child after z was linked in red. A red uncle moves
// the conflict two levels up; otherwise one or two rotations end it. Inserting 10, 20, 30 ends
// with 20 as the black root over red 10 and 30.
void SortedTree::fixAfterInsert(TreeNode* z) {
  while (isRed(z->parent)) {
    TreeNode* p = z->parent;
    TreeNode* g = p->parent;
    if (g == nullptr) break;
    bool leftSide = g->left == p;
    TreeNode* uncle = leftSide ? g->right : g->left;
    if (isRed(uncle)) {
      // Split a 4-node: recolour and continue above.
      p->colour = kBlack;
      uncle->colour = kBlack;
      g->colour = kRed;
      z = g;
      continue;
    }
    if (leftSide) {
      if (z == p->right) {
        rotateLeft(p);
        z = p;
        p = z->parent;
      }
      p->colour = kBlack;
      g->colour = kRed;
      rotateRight(g);
    } else {
      // An inner grandchild is first turned outward so that one rotation at g is enough. With 10,
      // 30, 20 inserted in that order, 30 rotates right to sit under 20, then 10 rotates left to
      // sit under 20 as well.
      if (z == p->left) {
        rotateRight(p);
        z = p;
        p = z->parent;
      }
      p->colour = kBlack;
      g->colour = kRed;
      rotateLeft(g);
    }
    break;
  }
  // Covers both a first node, linked in red, and a recolouring that climbed to the root and turned
  // it red.
  root->colour = kBlack;
}

TreeNode* SortedTree::insert(TreeNode* node, const void* key) {
  TreeNode* parent = nullptr;
  TreeNode** link = &root;
  while (*link != nullptr) {
    TreeNode* n = *link;
    int c = compare(key, n, context);
    if (c == 0) {
      // Replace in place: the new node takes over links and colour.
      node->left = n->left;
      node->right = n->right;
      node->parent = n->parent;
      node->colour = n->colour;
      if (node->left != nullptr) node->left->parent = node;
      if (node->right != nullptr) node->right->parent = node;
      *link = node;
      n->left = n->right = n->parent = nullptr;
      if (destroy != nullptr) destroy(context, n);
      // n has already gone through destroy. If that callback frees nodes, the result only tells
      // that a replacement took place and must not be dereferenced.
      return n;
    }
    parent = n;
    link = c < 0 ? &n->left : &n->right;
  }
  node->left = node->right = nullptr;
  node->parent = parent;
  node->colour = kRed;
  *link = node;
  fixAfterInsert(node);
  return nullptr;
}

// Keeps the search order: a node with two children is replaced by its in-order successor m. The
// removed node is not handed to destroy, so disposing of it is left to the caller.
void SortedTree::unlink(TreeNode** link) {
  TreeNode* node = *link;
  if (node == nullptr) return;
  TreeNode* replacement;
  if (node->left == nullptr) {
    replacement = node->right;
  } else if (node->right == nullptr) {
    replacement = node->left;
  } else {
    TreeNode* m = node->right;
    while (m->left != nullptr) m = m->left;
    // m has no left child, so the recursion goes just one level deep. If m is node's own right
    // child, this call puts m's right child into node->right, and m then picks it up below.
    unlink(linkTo(m));
    // node's children may have changed through the recursive unlink.
    m->left = node->left;
    m->right = node->right;
    if (m->left != nullptr) m->left->parent = m;
    if (m->right != nullptr) m->right->parent = m;
    replacement = m;
  }
  if (replacement != nullptr) {
    replacement->parent = node->parent;
    replacement->colour = node->colour;
  }
  *link = replacement;
  node->left = node->right = node->parent = nullptr;
}

void SortedTree::destroyAll() {
  TreeNode* n = root;
  // Cleared first, so a destroy callback that looks at the tree finds it empty.
  root = nullptr;
  // Iterative post-order: descend, dispose of leaves, climb.
  while (n != nullptr) {
    if (n->left != nullptr) {
      n = n->left;
    } else if (n->right != nullptr) {
      n = n->right;
    } else {
      // p is read, and its link to n cut, before destroy gets n and may free it. Once both its
      // children are gone, p is itself a leaf, so the walk needs neither recursion nor a stack.
      TreeNode* p = n->parent;
      if (p != nullptr) {
        if (p->left == n)
          p->left = nullptr;
        else
          p->right = nullptr;
      }
      n->parent = nullptr;
      if (destroy != nullptr) destroy(context, n);
      n = p;
    }
  }
}

TreeNode* SortedTree::first() const {
  TreeNode* n = root;
  if (n == nullptr) return nullptr;
  while (n->left != nullptr) n = n->left;
  return n;
}

TreeNode* SortedTree::next(TreeNode* n) {
  if (n->right != nullptr) {
    n = n->right;
    while (n->left != nullptr) n = n->left;
    return n;
  }
  // Without a right subtree, the successor is the first ancestor reached from its left side. From
  // the largest node the climb passes the root and gives null.
  TreeNode* p = n->parent;
  while (p != nullptr && p->right == n) {
    n = p;
    p = p->parent;
  }
  return p;
}

uint32_t SortedTree::count() const {
  uint32_t c = 0;
  for (TreeNode* n = first(); n != nullptr; n = next(n)) ++c;
  return c;
}

int compareSignedKey(const void* key, const TreeNode* node, void*) {
  int32_t k = *static_cast<const int32_t*>(key);
  int32_t v = *reinterpret_cast<const int32_t*>(node + 1);
  // Compared rather than subtracted, since a difference such as -2147483648 - 1 would overflow.
  return k < v ? -1 : k > v ? 1 : 0;
}

int compareUnsignedKey(const void* key, const TreeNode* node, void*) {
  uint32_t k = *static_cast<const uint32_t*>(key);
  uint32_t v = *reinterpret_cast<const uint32_t*>(node + 1);
  return k < v ? -1 : k > v ? 1 : 0;
}

namespace {

inline const int32_t* keyWords(const TreeNode* node) {
  return reinterpret_cast<const int32_t*>(node + 1);
}

int compareWords(const int32_t* k, const int32_t* v, const int* order, int n) {
  for (int i = 0; i < n; ++i) {
    int32_t a = k[order[i]], b = v[order[i]];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// Subtracts modulo 2^32 and reads the result as signed: 2 against 0xFFFFFFFF gives 3, so 2 sorts
// after it. The order is consistent only while the values span less than 2^31.
inline int32_t wrappedDifference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace

int compareTwoSignedKeys(const void* key, const TreeNode* node, void*) {
  static const int order[] = {0, 1};
  return compareWords(static_cast<const int32_t*>(key), keyWords(node), order, 2);
}

int compareFourSignedKeys(const void* key, const TreeNode* node, void*) {
  static const int order[] = {0, 1, 2, 3};
  return compareWords(static_cast<const int32_t*>(key), keyWords(node), order, 4);
}

int compareMatrixKey(const void* key, const TreeNode* node, void*) {
  static const int order[] = {0, 1, 4, 5, 2, 3};  // a, b, e, f, c, d
  return compareWords(static_cast<const int32_t*>(key), keyWords(node), order, 6);
}

int compareRangeKey(const void* key, const TreeNode* node, void*) {
  const KeyRange* k = static_cast<const KeyRange*>(key);
  const KeyRange* v = reinterpret_cast<const KeyRange*>(node + 1);
  // Ends are exclusive and computed in 64 bits, so a start near the int32_t maximum plus its
  // length can't overflow.
  int64_t kEnd = static_cast<int64_t>(k->start) + k->length;
  int64_t vEnd = static_cast<int64_t>(v->start) + v->length;
  // Key {5, 3} ends at 8: it lies before node {8, 2} and gives -1, but overlaps {7, 1} and gives
  // 0. The point key {8, 0} falls inside {8, 2} and also gives 0.
  if (k->length == 0 ? k->start < v->start : kEnd <= v->start) return -1;
  if (v->length == 0 ? k->start > v->start : k->start >= vEnd) return 1;
  return 0;
}

int sortBySignedThirdWord(const void* l, const void* r, void*) {
  int32_t a = static_cast<const int32_t*>(l)[2], b = static_cast<const int32_t*>(r)[2];
  return a < b ? -1 : a > b ? 1 : 0;
}

int sortByPointedInt(const void* l, const void* r, void*) {
  int32_t a = **static_cast<const int32_t* const*>(l);
  int32_t b = **static_cast<const int32_t* const*>(r);
  return a < b ? -1 : a > b ? 1 : 0;
}

int sortByFirstWordDifference(const void* l, const void* r, void*) {
  return wrappedDifference(static_cast<const uint32_t*>(l)[0], static_cast<const uint32_t*>(r)[0]);
}

int sortBySecondWordDifference(const void* l, const void* r, void*) {
  return wrappedDifference(static_cast<const uint32_t*>(l)[1], static_cast<const uint32_t*>(r)[1]);
}

ArenaTree::ArenaTree(AppContext* ctx)
    : context(ctx), arena(ctx, 1024, 256), tree(compareSignedKey, nullptr, ctx) {}

// The walk still touches the nodes, so it has to run while the arena is alive. With no destroy
// callback it only takes them apart; their memory belongs to the arena.
ArenaTree::~ArenaTree() { tree.destroyAll(); }

ArenaTree::Node* ArenaTree::insert(int32_t key, uintptr_t payload) {
  Node* n = static_cast<Node*>(arena.allocate(sizeof(Node)));
  n->key = key;
  n->payload = payload;
  // The header's links and colour are filled in here. A node replaced under the same key is
  // dropped from the tree without being given back to the arena one by one.
  tree.insert(&n->header, &key);
  return n;
}

void ArenaTree::initWithNode(uintptr_t payload) { insert(0, payload); }

ArenaTree::Node* ArenaTree::find(int32_t key) const {
  // The cast relies on header being the first member of Node; a null result stays null.
  return reinterpret_cast<Node*>(tree.find(&key));
}

}  // namespace lumora
