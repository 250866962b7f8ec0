// Fixed-size blocks for the many small objects of formula trees (nodes, their
// references, child lists, the shared trees' counts, the compiled formulas). A formula of a few
// nodes would otherwise cost a general heap call and a heap header for each;
// here a block is taken from a free list or cut from a 64 KB chunk, and a
// freed block goes back on its size's list for the next tree. Chunks are kept
// for the life of the process.
//
// Built with AddressSanitizer the blocks come from the general heap, so that
// every use after free and overrun of a node is still caught.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tessel {

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_NODE_POOL 0
#endif
#endif
#ifndef TESSEL_NODE_POOL
#define TESSEL_NODE_POOL 1
#endif

namespace nodepool {

// Blocks up to this many bytes come from the pool; larger ones from the heap.
constexpr size_t kMaxBlock = 256;
constexpr size_t kGrain = 8;  // block sizes are multiples of this, and so aligned

// A block of at least Size bytes (1..kMaxBlock), aligned to kGrain.
void* Allocate(size_t Size);
// Gives back a block from Allocate with the same Size.
void Release(void* P, size_t Size) noexcept;

// Whether objects of a type can live in pool blocks.
template <class T>
constexpr bool Fits(size_t Count = 1) noexcept {
  return TESSEL_NODE_POOL && alignof(T) <= kGrain && Count <= kMaxBlock / sizeof(T);
}

}  // namespace nodepool

// Allocator for containers of tree parts: small arrays from the pool.
template <class T>
struct TXLSNodeAllocator {
  using value_type = T;
  TXLSNodeAllocator() noexcept = default;
  template <class U>
  TXLSNodeAllocator(const TXLSNodeAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > 0 && nodepool::Fits<T>(n)) return static_cast<T*>(nodepool::Allocate(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n > 0 && nodepool::Fits<T>(n)) nodepool::Release(p, n * sizeof(T));
    else std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TXLSNodeAllocator<U>&) const noexcept { return true; }
};

// Class-level new/delete for a tree part: `TESSEL_POOLED(TXLSRangeItem)` in
// the class body.
#define TESSEL_POOLED(Class)                                                                     \
  static void* operator new(std::size_t Size) {                                                  \
    return ::tessel::nodepool::Fits<Class>() && Size == sizeof(Class)                            \
               ? ::tessel::nodepool::Allocate(Size)                                              \
               : ::operator new(Size);                                                           \
  }                                                                                              \
  static void operator delete(void* P, std::size_t Size) noexcept {                              \
    if (::tessel::nodepool::Fits<Class>() && Size == sizeof(Class)) ::tessel::nodepool::Release(P, Size); \
    else ::operator delete(P);                                                                   \
  }

}  // namespace tessel
