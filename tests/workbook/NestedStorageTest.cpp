// A kept VBA project whose storages nest deeply: the open runs on a 1 MB
// stack whatever the depth. Up to 64 levels (the project's own storage
// included) are kept and saved whole; a deeper project fails the open with
// xlsStorageTooDeep rather than be copied in part.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"

namespace tessel {
namespace {

// A workbook document whose _VBA_PROJECT_CUR holds a chain of `nested`
// storages, the deepest holding one stream.
std::vector<uint8_t> NestedVBADocument(int nested) {
  test::biff::Book b;
  b.NewSheet(u"Sheet1").S(test::biff::rec::NUMBER, test::biff::Number(0, 0, 5.0));
  platform::CompoundWriter doc;
  doc.Root().AddStream(u"Workbook", b.Build());
  platform::CompoundWriter::Storage* s = &doc.Root().AddStorage(u"_VBA_PROJECT_CUR");
  for (int i = 0; i < nested; ++i) s = &s->AddStorage(u"S" + std::u16string(1, char16_t(u'a' + i % 26)));
  s->AddStream(u"dir", {1, 2, 3});
  std::vector<uint8_t> bytes;
  EXPECT_EQ(doc.WriteTo(bytes), 1);
  return bytes;
}

// Runs `work` on a thread of its own with a stack of `stackBytes`.
void RunWithStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Storages below the document's VBA project storage, counted down the chain.
int NestedDepth(const std::vector<uint8_t>& bytes) {
  platform::CompoundReader reader;
  if (reader.OpenMemory(bytes) != 1) return -1;
  int id = reader.Find(platform::CompoundReader::RootId, u"_VBA_PROJECT_CUR");
  int depth = -1;
  while (id >= 0) {
    ++depth;
    int next = -1;
    for (const auto& e : reader.Children(id))
      if (e.isStorage) next = e.id;
    id = next;
  }
  return depth;
}

TEST(NestedStorage, DeepProjectOpensOnASmallStack) {
  struct Case {
    int nested;  // storages below _VBA_PROJECT_CUR
    int result;
  };
  const Case cases[] = {{2, 1}, {63, 1}, {64, xlsStorageTooDeep}, {5000, xlsStorageTooDeep}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = NestedVBADocument(c.nested);
    ASSERT_EQ(NestedDepth(bytes), c.nested);
    int result = 0;
    bool kept = false;
    std::vector<uint8_t> saved;
    RunWithStack(1 << 20, [&] {
      TXLSWorkbook book;
      TMemoryStream in(bytes);
      result = book.Open(in);
      kept = book.VBADefined();
      if (result == 1) {
        TMemoryStream out;
        if (book.SaveAs(out, xlExcel97) == 1) saved = out.Bytes();
      }
    });
    EXPECT_EQ(result, c.result) << c.nested;
    if (c.result == 1) {
      EXPECT_TRUE(kept) << c.nested;
      // The copy keeps every level.
      EXPECT_EQ(NestedDepth(saved), c.nested);
    } else {
      EXPECT_FALSE(kept) << c.nested;
    }
  }
}

}  // namespace
}  // namespace tessel
