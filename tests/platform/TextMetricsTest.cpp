// The built-in text metrics: pixel figures of the faces at 96 pixels per
// inch, the name mapping, the layout of lines and words, and the table
// generated from the font files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/TextMetrics.h"

namespace tessel {
namespace {

int Width(std::u16string_view name, int size, bool bold, std::u16string_view text) {
  return GetBuiltinTextMetrics()->GetFont(name, size, bold)->GetTextExtent(text, false, 1).Width;
}

TEST(BuiltinTextMetrics, DefaultFontGivesTheFiguresFilesCarry) {
  const auto& m = *GetBuiltinTextMetrics();
  EXPECT_EQ(m.GetPixelsPerInch(), 96);
  EXPECT_EQ(m.GetDigitWidth(), 7);  // "0" is 1139/2048 of 13 pixels
  const TXLSFontMetrics f = m.GetFont(u"Arial", 10, false)->GetMetrics();
  EXPECT_EQ(f.Ascent, 12);
  EXPECT_EQ(f.Descent, 3);
  EXPECT_EQ(f.Height, 15);
  EXPECT_EQ(f.InternalLeading, 2);
}

TEST(BuiltinTextMetrics, NamesMapToTheirFaces) {
  struct Case {
    const char16_t* name;
    int size;
    bool bold;
    const char16_t* text;
    int width;
  };
  const Case cases[] = {
      {u"Arial", 10, false, u"0", 7},
      {u"ARIAL", 10, false, u"0", 7},
      {u"Helvetica", 10, false, u"0", 7},
      {u"No Such Font", 10, false, u"0", 7},
      {u"Arial", 10, false, u"1234.5", 39},  // advances rounded per glyph: 5 x 7 + 4
      {u"Arial", 10, false, u"iii", 9},      // 455/2048 x 13 = 2.9
      {u"Arial", 10, true, u"iii", 12},      // bold: 569/2048 x 13 = 3.6
      {u"Courier New", 10, false, u"iiii", 32},  // every glyph 1229/2048 x 13 = 7.8
      {u"Courier New", 10, false, u"WWWW", 32},
      {u"Times New Roman", 10, false, u"0", 7},  // 1024/2048 x 13 = 6.5, halves up
      {u"Times New Roman", 20, false, u"m", 21},
      {u"Calibri", 11, false, u"0", 8},  // 15 pixels per em: 1038/2048 x 15 = 7.6
      {u"Cambria", 11, false, u"0", 8},
      {u"Arial", 10, false, u"\u4E2D\u6587", 26},  // wide characters the face lacks: one em each
      {u"Arial", 10, false, u"a\u0301", 7},       // a combining mark the face has takes its own advance
      {u"Arial", 10, false, u"\U0001F600", 8},    // other missing characters: the average width (1187)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(Width(c.name, c.size, c.bold, c.text), c.width);
  }
}

TEST(BuiltinTextMetrics, LinesBreakAtLineFeedsAndWordsAtSpaces) {
  const auto font = GetBuiltinTextMetrics()->GetFont(u"Arial", 10, false);
  const int h = font->GetMetrics().Height;
  const int word = font->GetTextExtent(u"00000", false, 1).Width;  // 35
  const int space = font->GetTextExtent(u" ", false, 1).Width;
  struct Case {
    const char16_t* text;
    bool wordBreak;
    int width;
    int expectWidth;
    int expectLines;
  };
  const Case cases[] = {
      {u"00000 00000", false, 1, 2 * word + space, 1},
      {u"00000\n000", false, 1, word, 2},
      {u"00000\r\n000", false, 1, word, 2},
      {u"00000\r000\n", false, 1, word, 2},  // a closing break opens no line
      {u"00000 00000", true, 2 * word + space, 2 * word + space, 1},
      {u"00000 00000", true, 2 * word, word, 2},
      {u"00000   00000 00000", true, 2 * word + space, 2 * word + space, 2},
      {u"0000000000 0", true, word, 2 * word, 2},  // a long word widens the extent
      {u"00000 00000 00000", true, 0, word, 3},     // no width at all: a word a line
      {u"00000 00000 00000", true, -5, word, 3},
      {u"", false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const TXLSTextExtent e = font->GetTextExtent(c.text, c.wordBreak, c.width);
    EXPECT_EQ(e.Width, c.expectWidth);
    EXPECT_EQ(e.Height, c.expectLines * h);
  }
}

TEST(BuiltinTextMetrics, FontOfNoPixelsMeasuresNothing) {
  for (int size : {0, -3}) {
    const auto font = GetBuiltinTextMetrics()->GetFont(u"Arial", size, false);
    EXPECT_EQ(font->GetMetrics().Height, 0);
    EXPECT_EQ(font->GetTextExtent(u"Wg 00", true, 10).Width, 0);
  }
}

// A host's metrics: every glyph 10 pixels, lines 20 high; counts how often
// the digit width is measured.
class FixedMetrics final : public TXLSTextMetrics {
 public:
  class Font final : public TXLSTextFont {
   public:
    TXLSFontMetrics GetMetrics() const override { return {20, 16, 4, 0, 10}; }
    TXLSTextExtent GetTextExtent(std::u16string_view text, bool, int) const override {
      return {static_cast<int>(text.size()) * 10, 20};
    }
  };
  std::shared_ptr<const TXLSTextFont> GetFont(std::u16string_view, int, bool) const override {
    ++calls;
    return std::make_shared<Font>();
  }
  int PixelsPerInch() const override { return 120; }
  mutable std::atomic<int> calls{0};
};

TEST(TextMetrics, PixelsPerInchAndDigitWidthAreComputedOnceAcrossThreads) {
  FixedMetrics m;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (m.GetDigitWidth() != 10 || m.GetPixelsPerInch() != 120) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(m.calls.load(), 1);
}

// The checked-in table is what the generator makes of the installed fonts.
TEST(BuiltinTextMetrics, TableMatchesTheFontFiles) {
  const std::filesystem::path script =
      std::filesystem::path(TESSEL_TOOLS_DIR).parent_path().parent_path() / "tools" / "gen_text_metrics.py";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") ||
      !std::filesystem::exists("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf") ||
      test::Run(test::Python() + " -c 'import fontTools' 2>/dev/null") != 0)
    GTEST_SKIP() << "fonts-liberation2, fonts-crosextra-carlito/-caladea or fontTools missing";
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(script.string()) + " --check"), 0);
}

}  // namespace
}  // namespace tessel
