#include "formula/qxNodePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "formula/qxFormula.h"

namespace tessel {
namespace {

// Blocks of every size are aligned, writable to their full size and do not
// overlap, also across the end of a chunk.
TEST(NodePoolTest, BlocksOfEverySizeAreAlignedAndDisjoint) {
  struct TBlock {
    unsigned char* P;
    size_t Size;
  };
  std::vector<TBlock> blocks;
  for (int round = 0; round < 700; ++round)  // more than one 64 KB chunk for the larger sizes
    for (size_t size = 1; size <= nodepool::kMaxBlock; size += 7) {
      auto* p = static_cast<unsigned char*>(nodepool::Allocate(size));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % nodepool::kGrain, 0u);
      std::memset(p, static_cast<int>(blocks.size() & 0xFF), size);
      blocks.push_back({p, size});
    }
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t k = 0; k < blocks[i].Size; ++k) ASSERT_EQ(blocks[i].P[k], static_cast<unsigned char>(i & 0xFF)) << i;
  std::vector<TBlock> sorted = blocks;
  std::sort(sorted.begin(), sorted.end(), [](const TBlock& a, const TBlock& b) { return a.P < b.P; });
  for (size_t i = 1; i < sorted.size(); ++i) ASSERT_LE(sorted[i - 1].P + sorted[i - 1].Size, sorted[i].P);
  for (const TBlock& b : blocks) nodepool::Release(b.P, b.Size);
}

TEST(NodePoolTest, FreedBlockServesTheSameSizeClass) {
  void* a = nodepool::Allocate(40);
  nodepool::Release(a, 40);
  void* b = nodepool::Allocate(33);  // 33..40 share a class
  EXPECT_EQ(a, b);
  nodepool::Release(b, 33);
  // Sizes beyond the pool's come from the heap and go back to it.
  void* big = nodepool::Allocate(nodepool::kMaxBlock + 1);
  std::memset(big, 1, nodepool::kMaxBlock + 1);
  nodepool::Release(big, nodepool::kMaxBlock + 1);
}

// A child list grows from pool blocks into heap arrays and back: the
// allocator must hand each array back where it came from.
TEST(NodePoolTest, ChildListGrowsPastThePoolSizes) {
  auto root = std::make_unique<TXLSSyntaxItem>(xlsItemFunc);
  for (int i = 0; i < 100; ++i) {
    auto c = std::make_unique<TXLSSyntaxItem>(xlsItemNumber);
    c->FDecValue = i;
    root->AddChild(std::move(c));
  }
  for (int i = 0; i < 100; ++i) ASSERT_EQ(root->GetChild(i + 1)->FDecValue, i);
  root->FChild.resize(3);
  root->FChild.shrink_to_fit();
  ASSERT_EQ(root->GetChildCount(), 3);
  EXPECT_EQ(root->GetChild(3)->FDecValue, 2);
  auto copy = root->CopyObject(0, 0);
  EXPECT_EQ(copy->GetChild(2)->FDecValue, 1);
}

// Trees built and freed on several threads at once share the pool.
TEST(NodePoolTest, ThreadsShareThePool) {
  auto work = [](int seed, bool& ok) {
    ok = true;
    for (int round = 0; round < 2000; ++round) {
      auto root = std::make_unique<TXLSSyntaxItem>(xlsItemAdd);
      for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<TXLSSyntaxItem>(xlsItemRange);
        c->FRangeValue = std::make_unique<TXLSRangeItem>();
        c->FRangeValue->FFirstRow = seed * 100000 + round * 2 + i;
        root->AddChild(std::move(c));
      }
      std::shared_ptr<const TXLSSyntaxItem> shared =
          TXLSCompiledFormula(std::move(root), nullptr).GetShared()->FTree;
      for (int i = 0; i < 2; ++i)
        if (shared->GetChild(i + 1)->FRangeValue->FFirstRow != seed * 100000 + round * 2 + i) ok = false;
    }
  };
  constexpr int kThreads = 4;
  bool ok[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t, std::ref(ok[t]));
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
}  // namespace tessel
