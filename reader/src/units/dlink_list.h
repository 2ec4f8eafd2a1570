#pragma once
// An intrusive doubly linked list {head, tail}. A node type carries its own `next` and `prev`
// pointers (after a word of its own: a key or its virtual-table pointer); the road side and
// the unit cache share it.

template <class Node>
struct DLinkList {
  Node* head = nullptr;
  Node* tail = nullptr;

  bool empty() const { return head == nullptr; }

  Node* pushFront(Node* node) {
    if (head) head->prev = node;
    node->prev = nullptr;
    node->next = head;
    head = node;
    if (!tail) tail = node;
    return node;
  }

  // Only on a non-empty list.
  void pushBack(Node* node) {
    node->next = nullptr;
    node->prev = tail;
    tail->next = node;
    tail = node;
  }

  // The tail, or null on an empty list. The returned node keeps its own links.
  Node* popBack() {
    Node* old = tail;
    if (head == tail) {
      head = tail = nullptr;
      return old;
    }
    tail = old->prev;
    tail->next = nullptr;
    return old;
  }

  void unlink(Node* node) {
    if (node->prev)
      node->prev->next = node->next;
    else
      head = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else
      tail = node->prev;
    node->next = node->prev = nullptr;
  }
};
