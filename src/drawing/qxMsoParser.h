// The drawing-record tree walker: reads one tree of drawing records that may
// arrive in several inputs (an MSODRAWING record with its CONTINUE records,
// the drawing bytes behind an OBJ or TXO) and raises events for the records
// its client does not skip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing/qxMsoRecords.h"

namespace tessel {

class TMsoParserEvents {
 public:
  virtual ~TMsoParserEvents() = default;
  // A header was read; returning true passes over the record whole.
  virtual bool OnStartParseItem(const TMSOHeader& h, bool isContainer) = 0;
  // An atom's body is complete.
  virtual void OnParseItem(const TMSOHeader& h, std::span<const uint8_t> data) = 0;
  // A record, atom or container, is complete.
  virtual void OnEndParseItem(const TMSOHeader& h, bool isContainer) = 0;
  // A top-level record is complete.
  virtual void OnEndParse() = 0;
};

class TXLSDrawingParser {
 public:
  static constexpr size_t MaxDepth = 64;

  explicit TXLSDrawingParser(TMsoParserEvents& events) : FEvents(events) {}

  // Feeds the bytes of `inputs` in order. A tree (and an atom) left open
  // goes on with the next call. Lengths that overrun their container, a
  // header cut short and nesting past MaxDepth fail with TMsoError.
  void Parse(std::span<const std::span<const uint8_t>> inputs);
  void Parse(std::span<const uint8_t> input);
  // No record is open.
  bool Idle() const { return FStack.empty(); }
  size_t Depth() const { return FStack.size(); }

 private:
  struct Node {
    TMSOHeader FHeader;
    uint32_t FCurLength = 0;  // body bytes (or children's sizes) met so far
    bool FSkip = false;
    bool FContainer = false;
    TMsoBytes FData;
  };
  void Complete();

  TMsoParserEvents& FEvents;
  std::vector<Node> FStack;
  // A header split between two inputs waits here for its other bytes.
  uint8_t FPartial[8] = {};
  size_t FPartialSize = 0;
};

}  // namespace tessel
