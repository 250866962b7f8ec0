#include "formula/qxNodePool.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace tessel::nodepool {

namespace {

constexpr size_t kClasses = kMaxBlock / kGrain;
constexpr size_t kChunkBytes = 64 * 1024;

struct TFree {
  TFree* FNext;
};

// A few instructions are held under the lock, so a spin serves better than a mutex.
class TSpinLock {
 public:
  void lock() noexcept {
    while (FHeld.exchange(true, std::memory_order_acquire))
      while (FHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { FHeld.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> FHeld{false};
};

struct TPool {
  TSpinLock FLock;
  TFree* FFree[kClasses] = {};
  char* FCut = nullptr;  // the current chunk's uncut bytes
  char* FEnd = nullptr;
  // Every chunk, linked through its first bytes, so none looks lost to a leak checker.
  void* FChunks = nullptr;
};

// Constant-initialised and never destroyed (its members are trivially
// destructible), so trees held by static objects may be freed at any time.
constinit TPool gPool;

TPool& Pool() { return gPool; }

size_t ClassOf(size_t Size) noexcept { return (Size + kGrain - 1) / kGrain - 1; }

}  // namespace

void* Allocate(size_t Size) {
  if (Size == 0 || Size > kMaxBlock) return ::operator new(Size == 0 ? 1 : Size);
  const size_t c = ClassOf(Size);
  const size_t bytes = (c + 1) * kGrain;
  TPool& p = Pool();
  std::lock_guard<TSpinLock> lock(p.FLock);
  if (TFree* f = p.FFree[c]) {
    p.FFree[c] = f->FNext;
    return f;
  }
  if (static_cast<size_t>(p.FEnd - p.FCut) < bytes) {
    // The rest of the old chunk (less than one block) is left unused.
    char* chunk = static_cast<char*>(::operator new(kChunkBytes));
    *reinterpret_cast<void**>(chunk) = p.FChunks;
    p.FChunks = chunk;
    p.FCut = chunk + kGrain;
    p.FEnd = chunk + kChunkBytes;
  }
  void* r = p.FCut;
  p.FCut += bytes;
  return r;
}

void Release(void* P, size_t Size) noexcept {
  if (!P) return;
  if (Size == 0 || Size > kMaxBlock) {
    ::operator delete(P);
    return;
  }
  const size_t c = ClassOf(Size);
  TPool& p = Pool();
  std::lock_guard<TSpinLock> lock(p.FLock);
  TFree* f = static_cast<TFree*>(P);
  f->FNext = p.FFree[c];
  p.FFree[c] = f;
}

}  // namespace tessel::nodepool
