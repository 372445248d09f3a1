#pragma once
// Room made ahead of a path that must not wait for memory.

#include <cstddef>

// Empties container and gives it room for size elements, written once: a
// page touched for the first time costs a fault, which the code that fills
// the room later (a move waiting for its relay) should not pay. Nothing is
// done when the room is there already.
template <class Container>
void MakeTouchedRoom(Container& container, std::size_t size) {
  container.clear();
  if (container.capacity() >= size) return;
  container.resize(size);
  container.clear();
}
