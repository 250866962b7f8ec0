/*
 * Turns nested drawing records, arriving in pieces of any size, into start, data and end events.
 * Open items sit on a stack and a partly received header in a small buffer; both outlast a call,
 * so an item may span inputs. Parse fills or opens items, and Complete closes the full ones.
 */
#include "drawing/qxMsoParser.h"

#include <algorithm>
#include <cstring>

namespace tessel {

void TXLSDrawingParser::Parse(std::span<const std::span<const uint8_t>> inputs) {
  for (const auto& in : inputs) Parse(in);
}

void TXLSDrawingParser::Parse(std::span<const uint8_t> in) {
  size_t pos = 0;
  while (pos < in.size()) {
    if (!FStack.empty()) {
      Node& top = FStack.back();
      // A skipped container is consumed as plain bytes, so its children raise no events.
      if ((!top.FContainer || top.FSkip) && top.FCurLength < top.FHeader.Length()) {
        // Body bytes as far as this input holds them; the rest comes with the next one.
        const size_t n = std::min<size_t>(in.size() - pos, top.FHeader.Length() - top.FCurLength);
        if (!top.FSkip) top.FData.insert(top.FData.end(), in.begin() + std::ptrdiff_t(pos), in.begin() + std::ptrdiff_t(pos + n));
        top.FCurLength += uint32_t(n);
        pos += n;
        if (top.FCurLength < top.FHeader.Length()) return;
        Complete();
        continue;
      }
    }
    // A header; its bytes may be split between inputs.
    const size_t take = std::min<size_t>(8 - FPartialSize, in.size() - pos);
    std::memcpy(FPartial + FPartialSize, in.data() + pos, take);
    FPartialSize += take;
    pos += take;
    if (FPartialSize < 8) return;
    FPartialSize = 0;
    const TMSOHeader h = TMSOHeader::Read(FPartial);
    if (FStack.size() >= MaxDepth) throw TMsoError("drawing records nested too deep");
    if (!FStack.empty()) {
      Node& parent = FStack.back();
      // The child's whole size is charged to its parent up front. In 32 bits a length of
      // 0xFFFFFFFF plus 8 would wrap to 7 and pass the check.
      const uint64_t end = uint64_t(parent.FCurLength) + 8 + h.Length();
      if (end > parent.FHeader.Length()) throw TMsoError("length < Header.Length");
      parent.FCurLength = uint32_t(end);
    }
    Node node;
    node.FHeader = h;
    node.FContainer = h.GetIsFolder();
    FStack.push_back(std::move(node));
    const bool skip = FEvents.OnStartParseItem(h, h.GetIsFolder());
    FStack.back().FSkip = skip;
    // An item of length 0 has no body to wait for and closes here.
    Complete();
  }
}

void TXLSDrawingParser::Complete() {
  // Closing a last child uncovers a parent already charged in full, so the loop continues upwards.
  while (!FStack.empty()) {
    Node& top = FStack.back();
    if (top.FCurLength != top.FHeader.Length()) return;
    // An open atom waits for its body; an open container for its children.
    const TMSOHeader h = top.FHeader;
    const bool container = top.FContainer;
    const bool skip = top.FSkip;
    // Taken out first, because the pop destroys the node.
    TMsoBytes data = std::move(top.FData);
    FStack.pop_back();
    if (!skip) {
      if (!container) FEvents.OnParseItem(h, data);
      FEvents.OnEndParseItem(h, container);
    }
    if (FStack.empty()) {
      FEvents.OnEndParse();
      return;
    }
  }
}

}  // namespace tessel
