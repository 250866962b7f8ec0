#include "records/qxCursor.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace tessel {

std::u16string TXLSCursor::Utf16(size_t count) {
  const size_t have = std::min(count, Left() / 2);
  std::u16string out;
  AppendUtf16(out, Here(), have);
  Skip(2 * have);
  if (have != count) Fail();
  return out;
}

std::u16string TXLSCursor::Latin1(size_t count) {
  const size_t have = std::min(count, Left());
  std::u16string out;
  AppendLatin1(out, Here(), have);
  Skip(have);
  if (have != count) Fail();
  return out;
}

std::u16string TXLSCursor::Chars8(size_t count, int codePage) {
  const size_t have = std::min(count, Left());
  std::u16string out = platform::DecodeCodePage(Here(), have, codePage);
  Skip(have);
  if (have != count) Fail();
  return out;
}

std::u16string TXLSCursor::Biff8Chars(size_t count) {
  const uint8_t option = U8();
  const uint16_t runs = (option & 0x08) ? U16() : 0;
  const uint32_t phonetic = (option & 0x04) ? U32() : 0;
  if (!Ok()) return {};
  std::u16string out = (option & 0x01) ? Utf16(count) : Latin1(count);
  if (Ok()) Skip(size_t(runs) * 4);
  if (Ok()) Skip(phonetic);
  return out;
}

std::u16string TXLSCursor::BiffString(size_t countSize, bool biff8, int codePage) {
  const size_t count = countSize == 1 ? U8() : U16();
  if (!Ok()) return {};
  if (!biff8) return Chars8(count, codePage);
  // BIFF8 writes the option byte even for an empty string; some writers leave
  // it out, so an empty string at the very end is accepted without it.
  if (count == 0 && AtEnd()) return {};
  return Biff8Chars(count);
}

std::u16string TXLSCursor::ShortString(bool biff8, int codePage) { return BiffString(1, biff8, codePage); }
std::u16string TXLSCursor::LongString(bool biff8, int codePage) { return BiffString(2, biff8, codePage); }

bool ReadGroupChars(TXLSGroupCursor& c, size_t count, bool wide, std::u16string& out) {
  while (count > 0) {
    const size_t left = c.LeftInBody();
    if (left == 0 || (wide && left < 2)) {
      // The characters go on in the next body, behind a new option byte (an
      // odd byte left over is not a character).
      uint8_t option;
      if (!c.NextBody() || !c.Byte(option)) return false;
      wide = (option & 0x01) != 0;
      continue;
    }
    const size_t take = std::min(count, wide ? left / 2 : left);
    if (wide)
      AppendUtf16(out, c.Here(), take);
    else
      AppendLatin1(out, c.Here(), take);
    c.Skip(wide ? 2 * take : take);
    count -= take;
  }
  return true;
}

}  // namespace tessel
