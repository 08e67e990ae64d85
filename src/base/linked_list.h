#pragma once

#include <cstdint>
#include <new>

namespace trevlo::base {

// A doubly linked list of item references between two sentinel nodes, with a signed 16-bit
// count. The list never owns its items: removing or clearing nodes leaves the items alone, and
// a user that owns them releases them itself.
//
// It holds T* rather than untyped references so that a list of table entries hands back
// table entries without casts; the nodes and their links are the same for every T.
//
// At and RemoveAt walk from the first element each time; elements pushed while a caller walks
// by index are reached when the caller reads Count() afresh each step.
template <typename T>
class LinkedList {
 public:
  static constexpr std::int16_t kMaxCount = 32767;

  LinkedList() { Relink(); }
  ~LinkedList() { Clear(); }
  // The sentinels live inside the list object, so a list is neither copied nor moved.
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;

  std::int16_t Count() const { return count; }

  // Links a new node holding item behind the last element. False, with the list unchanged,
  // when the node cannot be allocated or the list already holds kMaxCount elements.
  bool PushBack(T* item) { return InsertBetween(tail->prev, tail, item); }
  // As PushBack, in front of the first element.
  bool PushFront(T* item) { return InsertBetween(head, head->next, item); }

  // The item of element index (0-based); nullptr when index is negative or not below Count().
  T* At(std::int16_t index) const {
    const Node* node = NodeAt(index);
    return node ? node->value : nullptr;
  }

  // Unlinks element index and releases its node, not its item. False when index is negative
  // or not below Count().
  bool RemoveAt(std::int16_t index) {
    Node* node = NodeAt(index);
    if (!node) {
      return false;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
    --count;
    return true;
  }

  // Releases every node, first to last; the items stay valid.
  void Clear() {
    Node* node = head->next;
    while (node != tail) {
      Node* following = node->next;
      delete node;
      node = following;
    }
    Relink();
  }

 private:
  struct Node {
    Node* next = nullptr;
    Node* prev = nullptr;
    T* value = nullptr;
  };

  void Relink() {
    headNode.next = &tailNode;
    headNode.prev = &headNode;
    tailNode.next = &tailNode;
    tailNode.prev = &headNode;
    headNode.value = nullptr;
    tailNode.value = nullptr;
    count = 0;
  }

  bool InsertBetween(Node* before, Node* after, T* item) {
    if (count == kMaxCount) {
      return false;
    }
    Node* node = new (std::nothrow) Node;
    if (!node) {
      return false;
    }
    node->value = item;
    node->prev = before;
    node->next = after;
    before->next = node;
    after->prev = node;
    ++count;
    return true;
  }

  Node* NodeAt(std::int16_t index) const {
    if (index < 0 || index >= count) {
      return nullptr;
    }
    Node* node = head->next;
    for (std::int16_t i = 0; i < index; ++i) {
      node = node->next;
    }
    return node;
  }

  Node* head = &headNode;
  Node* tail = &tailNode;
  Node headNode;
  Node tailNode;
  std::int16_t count = 0;
};

}  // namespace trevlo::base
