// Replaces the global operator new and delete of every program that links this unit, so that
// the program can see what it still holds.
#include "testkit/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> live_bytes{0};   // bytes of the blocks held now
std::atomic<long long> live_blocks{0};  // blocks held now
constexpr std::size_t kHeader = 16;     // keeps the size in front of the block, aligned
}  // namespace

void* operator new(std::size_t size) {
  void* base = std::malloc(size + kHeader);
  if (base == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(base) = size;
  live_bytes += static_cast<long long>(size);
  ++live_blocks;
  return static_cast<char*>(base) + kHeader;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  char* base = static_cast<char*>(block) - kHeader;
  live_bytes -= static_cast<long long>(*reinterpret_cast<std::size_t*>(base));
  --live_blocks;
  std::free(base);
}
void operator delete[](void* block) noexcept {
  operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  operator delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}

namespace nailfall::testing {

long long live_heap_bytes() {
  return live_bytes;
}

long long live_heap_blocks() {
  return live_blocks;
}

}  // namespace nailfall::testing
