// Ordered map (red-black tree) whose removed nodes are parked and reused.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace TlxTl {

// Key comparison used by OrderedMap; specialised for the library's texts.
template <typename K>
struct MapKeyTraits {
  static int compare(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};

// OrderedMap<K, V>: ordered map with node recycling. Not thread-safe: the
// owner guards it. Values of new entries are value-initialised; the map does
// not destroy owned resources that values point to.
template <typename K, typename V>
class OrderedMap {
 public:
  struct Node {
    uint8_t color = 1;  // 1 black, 0 red
    Node* parent = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
    K key{};
    V value{};
  };

  OrderedMap() {
    // One shared black sentinel stands for every missing child and for the root's parent, so the
    // fix-up code can read colours and links without null tests.
    nil_ = new Node();
    nil_->parent = nil_->left = nil_->right = nil_;
    root_ = nil_;
    parkedCap_ = 16;
    parked_ = new Node*[parkedCap_]();
  }
  ~OrderedMap() { destroyAll(); }
  OrderedMap(const OrderedMap&) = delete;
  OrderedMap& operator=(const OrderedMap&) = delete;

  // Number of entries.
  uint32_t size() const { return size_; }
  // Number of parked (recyclable) nodes.
  uint32_t parkedCount() const { return parkedCount_; }
  bool empty() const { return size_ == 0; }

  // The node holding key, or nullptr.
  Node* find(const K& key) const {
    Node* n = root_;
    while (n != nil_) {
      int c = MapKeyTraits<K>::compare(n->key, key);
      if (c == 0) return n;
      n = c < 0 ? n->right : n->left;
    }
    return nullptr;
  }

  // Value slot of key, creating the entry when absent.
  V& insertOrFind(const K& key) { return insertNode(key)->value; }

  // Node of key, creating the entry when absent.
  Node* insertNode(const K& key) {
    Node* z;
    if (root_ == nil_) {
      z = takeNode();
      root_ = z;
      z->parent = nil_;
    } else {
      Node* n = root_;
      Node* last = nil_;
      int c = 0;
      while (n != nil_) {
        c = MapKeyTraits<K>::compare(n->key, key);
        if (c == 0) return n;
        last = n;
        n = c < 0 ? n->right : n->left;
      }
      z = takeNode();
      z->parent = last;
      // c still holds the last comparison: positive means the parent's key is greater than the new
      // one.
      if (c > 0) last->left = z; else last->right = z;
    }
    // A reused node still carries its old key and value, so both are overwritten here.
    z->key = key;
    z->value = V{};
    ++size_;
    // A red node leaves the black count of its paths unchanged; the only rules it can break are
    // red under red and a red root.
    z->color = 0;
    insertFixup(z);
    return z;
  }

  // Removes one entry; the node object may be reused for the successor.
  void erase(Node* z) {
    // With two children, the node unlinked is the successor, whose entry then moves into z. In a
    // tree of 20 with children 10 and 30, erase(20) copies 30 into the root and parks the old node
    // of 30, so a saved pointer to that node goes stale.
    Node* y = (z->left == nil_ || z->right == nil_) ? z : leftmost(z->right);
    Node* x = y->left != nil_ ? y->left : y->right;
    // Done even when x is the sentinel, because eraseFixup() climbs from x->parent.
    x->parent = y->parent;
    if (y->parent == nil_) root_ = x;
    else if (y == y->parent->left) y->parent->left = x;
    else y->parent->right = x;
    // Removing a red node changes no black count.
    if (y->color == 1) eraseFixup(x);
    if (y != z) {
      z->key = y->key;
      z->value = y->value;
    }
    nil_->parent = nil_;
    park(y);
    --size_;
  }

  // Iteration: first() .. next(n) until nullptr; ascending key order.
  Node* first() const { return root_ == nil_ ? nullptr : leftmost(root_); }
  Node* next(Node* n) const {
    if (n->right != nil_) return leftmost(n->right);
    Node* p = n->parent;
    // Climb out of right subtrees; the first ancestor reached from its left side has the next
    // greater key, and none means n was the greatest.
    while (p != nil_ && n == p->right) { n = p; p = p->parent; }
    return p == nil_ ? nullptr : p;
  }

  // Removes every entry, parking the nodes for reuse.
  void clear() {
    // Goes down to a leaf, cuts it from its parent, parks it and resumes at the parent, which
    // needs neither recursion nor a stack. The walk ends at the sentinel above the root.
    Node* n = root_;
    while (n != nil_) {
      if (n->left != nil_) { n = n->left; continue; }
      if (n->right != nil_) { n = n->right; continue; }
      Node* p = n->parent;
      if (p != nil_) { if (p->left == n) p->left = nil_; else p->right = nil_; }
      park(n);
      n = p;
    }
    root_ = nil_;
    size_ = 0;
  }

 private:
  Node* leftmost(Node* n) const {
    while (n->left != nil_) n = n->left;
    return n;
  }
  Node* takeNode() {
    Node* n;
    if (parkedCount_ > 0) {
      n = parked_[--parkedCount_];
      parked_[parkedCount_] = nullptr;
    } else {
      n = new Node();
    }
    n->parent = n->left = n->right = nil_;
    return n;
  }
  void park(Node* n) {
    if (parkedCount_ == parkedCap_) {
      Node** bigger = new Node*[parkedCap_ * 2]();
      for (uint32_t i = 0; i < parkedCount_; ++i) bigger[i] = parked_[i];
      delete[] parked_;
      parked_ = bigger;
      parkedCap_ *= 2;
    }
    parked_[parkedCount_++] = n;
  }
  void rotateLeft(Node* x) {
    Node* y = x->right;
    x->right = y->left;
    // The sentinel's parent must not be changed here, since eraseFixup() may be standing on it.
    if (y->left != nil_) y->left->parent = x;
    y->parent = x->parent;
    if (x->parent == nil_) root_ = y;
    else if (x == x->parent->left) x->parent->left = y;
    else x->parent->right = y;
    y->left = x;
    x->parent = y;
  }
  void rotateRight(Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right != nil_) y->right->parent = x;
    y->parent = x->parent;
    if (x->parent == nil_) root_ = y;
    else if (x == x->parent->right) x->parent->right = y;
    else x->parent->left = y;
    y->right = x;
    x->parent = y;
  }
  // Inserting 1, 2, 3 puts red 3 under red 2: 2 turns black, 1 red, and a left rotation about 1
  // makes 2 the root. A red uncle instead moves the conflict two levels up by recolouring.
  void insertFixup(Node* z) {
    while (z != root_ && z->parent->color == 0) {
      Node* p = z->parent;
      Node* g = p->parent;
      if (p == g->left) {
        Node* u = g->right;
        if (u->color == 0) {
          p->color = 1; u->color = 1; g->color = 0; z = g;
        } else {
          // An inner child is first turned outward so that one rotation about g finishes.
          if (z == p->right) { z = p; rotateLeft(z); p = z->parent; }
          p->color = 1; g->color = 0; rotateRight(g);
        }
      } else {
        Node* u = g->left;
        if (u->color == 0) {
          p->color = 1; u->color = 1; g->color = 0; z = g;
        } else {
          if (z == p->left) { z = p; rotateRight(z); p = z->parent; }
          p->color = 1; g->color = 0; rotateLeft(g);
        }
      }
    }
    root_->color = 1;
  }
  // Paths through x are one black node short. A red sibling is rotated away first; a black one
  // with two black children turns red and passes the shortage to the parent; otherwise rotations
  // supply the missing black and the loop ends.
  void eraseFixup(Node* x) {
    while (x != root_ && x->color == 1) {
      Node* p = x->parent;
      if (x == p->left) {
        Node* w = p->right;
        if (w->color == 0) { w->color = 1; p->color = 0; rotateLeft(p); w = p->right; }
        if (w->left->color == 1 && w->right->color == 1) {
          w->color = 0; x = p;
        } else {
          if (w->right->color == 1) { w->left->color = 1; w->color = 0; rotateRight(w); w = p->right; }
          w->color = p->color; p->color = 1; w->right->color = 1; rotateLeft(p); x = root_;
        }
      } else {
        Node* w = p->left;
        if (w->color == 0) { w->color = 1; p->color = 0; rotateRight(p); w = p->left; }
        if (w->right->color == 1 && w->left->color == 1) {
          w->color = 0; x = p;
        } else {
          if (w->left->color == 1) { w->right->color = 1; w->color = 0; rotateLeft(w); w = p->left; }
          w->color = p->color; p->color = 1; w->left->color = 1; rotateRight(p); x = root_;
        }
      }
    }
    // A red x makes up for the missing black by turning black.
    x->color = 1;
  }
  void destroyAll() {
    // After clear() every node is parked, so one loop frees them; the sentinel must still exist
    // here because clear() compares against it.
    clear();
    for (uint32_t i = 0; i < parkedCount_; ++i) delete parked_[i];
    delete[] parked_;
    delete nil_;
    parked_ = nullptr;
    parkedCount_ = 0;
    size_ = 0;
  }

  Node* nil_;
  Node** parked_;
  uint32_t parkedCap_;
  uint32_t parkedCount_ = 0;
  Node* root_;
  uint32_t size_ = 0;
};

}  // namespace TlxTl
