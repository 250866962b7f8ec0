#include "workbook/qxCellHeap.h"

#include <algorithm>
#include <unordered_set>

#include "platform/CodePage.h"
#include "records/qxRecordIds.h"
#include "workbook/qxMemoryMeter.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxUnits.h"

namespace tessel {

// ---- cells ----

void TXLSCellRef::SetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, const Variant& Value) {
  if (IsCovered()) return;
  Ws.ReleaseValue(*this);
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      FValueType = xlEmpty;
      break;
    case VarType::Integer:
    case VarType::Double:
      FDoubleValue = Value.AsDouble();
      FValueType = xlDoubleNumber;
      break;
    case VarType::Date:
      FDoubleValue = DateTime2Excel(Value.AsDouble());
      FValueType = xlDateTime;
      break;
    case VarType::Boolean:
      FDoubleValue = Value.AsBoolean() ? 1.0 : 0.0;
      FValueType = xlBoolean;
      break;
    case VarType::String: {
      std::u16string_view text = Value.AsString();
      if (text.empty()) {
        FValueType = xlEmpty;
        break;
      }
      TXLSCellHost* host = Ws.GetHost();
      if (text.front() == u'=') {
        if (host) {
          if (auto f = host->CompileFormula(text.substr(1), Row, Col)) {
            Ws.SetCellFormula(*this, std::move(f));
            break;
          }
        }
        // Does not compile, or could not be saved: the whole text, "=" included, is the value.
      } else {
        if (text.front() == u'\'') text.remove_prefix(1);
        if (host && text.find(u'\n') != std::u16string_view::npos) host->SetCellWrapText(Row, Col);
      }
      TXLSStringTable* sst = Ws.GetStringTable();
      if (!sst) {
        FValueType = xlEmpty;
        break;
      }
      FStringIndex = sst->Add(CutCellText(text));
      FValueType = xlString;
      break;
    }
    case VarType::Error:
      if (IsCellErrorCode(Value.AsInteger())) {
        FErrorCode = Value.AsInteger();
        FValueType = xlError;
      }
      // Another code, as an array: a number, date, Boolean or error stays; a text or formula is gone.
      break;
    default:
      break;
  }
}

int TXLSCellRef::GetOtherCellValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, Variant& Value) const {
  if (IsCovered()) {
    Value = Variant::Null();
    return 1;
  }
  switch (FValueType) {
    case xlEmpty:
      Value = Variant::Null();
      return 1;
    case xlString: {
      const TXLSStringTable* sst = Ws.GetStringTable();
      Value = sst ? Variant(sst->GetValue(FStringIndex)) : Variant(std::u16string());
      return 1;
    }
    case xlDoubleNumber:
      Value.SetNumber(FDoubleValue);
      return 1;
    case xlDateTime:
      Value.SetNumber(FDoubleValue, true);
      return 1;
    case xlBoolean:
      Value = Variant(FDoubleValue > 0);
      return 1;
    case xlError:
      Value = Variant::Error(FErrorCode);
      return 1;
    case xlFormula:
      if (const TXLSCompiledFormula* f = Ws.GetCompiledFormula(*this); f && Ws.GetHost()) {
        const int res = Ws.GetHost()->GetFormulaValue(*f, Row, Col, Value);
        if (res == 1 || !IsCellErrorCode(res)) return res;
        Value = Variant::Error(res);
        return 1;
      }
      return -1;
  }
  return -1;
}

Variant TXLSCellRef::GetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const {
  Variant v;
  return GetCellValue(Ws, Row, Col, v) == 1 ? v : Variant::Null();
}

Variant TXLSCellRef::GetFormula(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const {
  if (IsCovered()) return Variant::Null();
  if (FValueType == xlFormula) {
    const TXLSCompiledFormula* f = Ws.GetCompiledFormula(*this);
    if (!Ws.GetHost() || !f) return Variant::Null();
    std::u16string text = Ws.GetHost()->GetUnCompiledFormula(*f, Row, Col);
    return text.empty() ? Variant::Null() : Variant(std::move(text));
  }
  if (FValueType == xlError) return Variant(CellErrorText(FErrorCode));
  return GetValue(Ws, Row, Col);
}

// ---- the cell store ----

TXLSCellHeap::TXLSCellHeap(TXLSRowInfoList& Rows, TXLSColumnInfoList& Cols, TXLSStringTable* SST,
                           TXLSCellHost* Host)
    : FRowInfo(Rows), FColumnInfo(Cols), FSST(SST), FHost(Host) {}

TXLSCellHeap::~TXLSCellHeap() {
  // The formula table frees the formulas.
  if (!FFreeSST || !FSST) return;
  for (auto& g : FGroups) {
    if (!g) continue;
    for (auto& t : g->FTiles) {
      if (!t) continue;
      for (uint32_t r = 0; r < kTileRows; ++r)
        t->ForEachInRow(r, 0, kTileCols - 1, [&](uint32_t, const TXLSCellRef& c) {
          if (c.FValueType == xlString) FSST->Remove(c.FStringIndex);
          return false;
        });
    }
  }
}

void TXLSCellHeap::AddMemory(uint64_t Bytes) noexcept {
  FMemoryUsed += Bytes;
  if (FMeter) FMeter->Add(Bytes);
}

TXLSCellHeap::TTile* TXLSCellHeap::GetOrCreateTile(uint32_t Row, uint32_t Col) {
  auto& g = FGroups[Row / kTileRows];
  TTile* t = g ? g->FTiles[Col / kTileCols].get() : nullptr;
  if (t) return t;
  if (FMeter && FMeter->Exceeded()) return nullptr;
  if (!g) {
    g = std::make_unique<TGroup>();
    AddMemory(sizeof(TGroup));
  }
  auto& slot = g->FTiles[Col / kTileCols];
  slot = std::make_unique<TTile>();
  AddMemory(sizeof(TTile));
  return slot.get();
}

TXLSCellRef* TXLSCellHeap::GetOrCreateValue(uint32_t Row, uint32_t Col) {
  if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return nullptr;
  const TGroup* g = FGroups[Row / kTileRows].get();
  TTile* t = g ? g->FTiles[Col / kTileCols].get() : nullptr;
  if (t && t->Has(Row % kTileRows, Col % kTileCols)) return &t->At(Row % kTileRows, Col % kTileCols);
  if (FMeter && FMeter->Exceeded()) return nullptr;
  if (!t && !(t = GetOrCreateTile(Row, Col))) return nullptr;
  return Create_Cell(*t, Row, Col);
}

TXLSCellRef* TXLSCellHeap::GetOrCreateRun(uint32_t Row, uint32_t Col, uint32_t& Count) {
  if (Count == 0 || Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) {
    Count = 0;
    return nullptr;
  }
  const uint32_t tr = Row % kTileRows, tc = Col % kTileCols;
  const uint32_t n = std::min(Count, kTileCols - tc);
  const uint32_t span = ((1u << n) - 1) << tc;
  const TGroup* g = FGroups[Row / kTileRows].get();
  TTile* t = g ? g->FTiles[Col / kTileCols].get() : nullptr;
  if (t && (t->FMask[tr] & span) == span) {
    Count = n;
    return &t->At(tr, tc);
  }
  if (FMeter) {
    // Counted allocations go cell by cell, so that the limit refuses the same cell.
    Count = 1;
    TXLSCellRef* c = GetOrCreateValue(Row, Col);
    if (!c) Count = 0;
    return c;
  }
  if (!t) t = GetOrCreateTile(Row, Col);
  TTile& tile = *t;
  const uint32_t have = tile.FMask[tr] & span, missing = span & ~have;
  // The masks are one byte wide: their bit counts without a population-count
  // instruction (a generic build calls a library routine for std::popcount).
  const uint32_t added = static_cast<uint32_t>(TTile::ByteCounts(missing));
  // Room for the new cells, grown in the steps one cell at a time would take.
  if (!tile.Full() && tile.FCount + added > tile.FCapacity) GrowTile(tile, tile.FCount + added);
  TXLSCellRef* first;
  if (tile.Full()) {
    first = tile.FCells + tr * kTileCols + tc;
  } else {
    // The span's cells go side by side from the first one's rank: the cells
    // after the span move up by the new ones, those inside spread out.
    const uint32_t lo = tile.Rank(tr, tc);
    const uint32_t hi = lo + static_cast<uint32_t>(TTile::ByteCounts(have));
    first = tile.FCells + lo;
    std::memmove(first + n, tile.FCells + hi, (tile.FCount - hi) * sizeof(TXLSCellRef));
    if (have != 0) {
      uint32_t from = hi;
      for (uint32_t k = n; k-- > 0;)
        if ((have >> (tc + k)) & 1) first[k] = tile.FCells[--from];
    }
  }
  tile.FMask[tr] |= static_cast<uint8_t>(span);
  tile.FCount = static_cast<uint16_t>(tile.FCount + added);
  tile.FEnd = static_cast<uint16_t>(std::max<uint32_t>(tile.FEnd, tr * kTileCols + tc + n));

  // The new cells as Create_Cell makes them: the row's format, else the column's.
  TXLSRowInfo* ri = RowEntry(static_cast<int32_t>(Row));
  const int32_t rowXF = ri->FXFIndex;
  const uint32_t base = Col - tc;
  for (uint32_t m = missing; m != 0; m &= m - 1) {
    const uint32_t b = static_cast<uint32_t>(std::countr_zero(m));
    TXLSCellRef& c = first[b - tc];
    c = TXLSCellRef{};
    c.FStringIndex = -1;
    c.FValueType = xlEmpty;
    int32_t xf = rowXF;
    if (xf == 0) xf = FColumnInfo.GetXF(static_cast<int32_t>(base + b));
    if (xf > 0) FRowInfo.GetXFList().ReplaceIndex(0, xf);
    c.FXFIndex = xf;
  }
  const int32_t r = static_cast<int32_t>(Row);
  const int32_t lo = static_cast<int32_t>(base + static_cast<uint32_t>(std::countr_zero(missing)));
  const int32_t hi = static_cast<int32_t>(base + 31 - static_cast<uint32_t>(std::countl_zero(missing)));
  ExtendBounds(r, lo, hi);
  FCellCount += added;
  if (ri->FMinCol < 0 || lo < ri->FMinCol) ri->FMinCol = lo;
  if (hi > ri->FMaxCol) ri->FMaxCol = hi;
  Count = n;
  return first;
}

TXLSCellRef* TXLSCellHeap::GetOrCreateWithXF(uint32_t Row, uint32_t Col, int32_t Xf) {
  if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return nullptr;
  const TGroup* g = FGroups[Row / kTileRows].get();
  TTile* t = g ? g->FTiles[Col / kTileCols].get() : nullptr;
  if (t && static_cast<int32_t>(Row) == FLastRow && !(FMeter && FMeter->Exceeded())) {
    // A new cell in the row of the last one created, in a tile that exists,
    // the usual case of a file's cell records: at the end of a sparse tile's
    // block or in its slot of a full one. The row is inside the bounding box
    // and its entry is at hand.
    const uint32_t tr = Row % kTileRows, tc = Col % kTileCols, pos = tr * kTileCols + tc;
    TXLSCellRef* slot = nullptr;
    if (t->Full()) {
      if (!t->Has(tr, tc)) slot = &t->FCells[pos];
    } else if (pos >= t->FEnd && t->FCount < t->FCapacity) {
      slot = &t->FCells[t->FCount];
      t->FEnd = static_cast<uint16_t>(pos + 1);
    }
    if (slot) {
      t->FMask[tr] |= static_cast<uint8_t>(1u << tc);
      ++t->FCount;
      if (Xf < 0) Xf = 0;
      TXLSCellRef& c = *slot;
      c = TXLSCellRef{};
      c.FStringIndex = -1;
      c.FValueType = xlEmpty;
      FRowInfo.GetXFList().ReplaceIndex(0, Xf);
      c.FXFIndex = Xf;
      const int32_t col = static_cast<int32_t>(Col);
      if (col < FMinCol) FMinCol = col;
      if (col > FMaxCol) FMaxCol = col;
      FColCount = FMaxCol - FMinCol + 1;
      ++FCellCount;
      TXLSRowInfo* ri = FLastRowInfo;
      if (ri->FMinCol < 0 || col < ri->FMinCol) ri->FMinCol = col;
      if (col > ri->FMaxCol) ri->FMaxCol = col;
      return &c;
    }
  }
  if (t && t->Has(Row % kTileRows, Col % kTileCols)) {
    TXLSCellRef& c = t->At(Row % kTileRows, Col % kTileCols);
    FRowInfo.GetXFList().ReplaceIndex(c.FXFIndex > 0 ? c.FXFIndex : 0, Xf);
    c.FXFIndex = Xf;
    return &c;
  }
  if (FMeter && FMeter->Exceeded()) return nullptr;
  if (!t && !(t = GetOrCreateTile(Row, Col))) return nullptr;
  return Create_Cell(*t, Row, Col, Xf < 0 ? 0 : Xf);
}

void TXLSCellHeap::SetNumberRun(uint32_t Row, uint32_t Col, uint32_t Count, const int32_t* Xf,
                                const double* Values) {
  if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return;
  // Cells past the sheet's last column would be refused one by one.
  Count = std::min<uint32_t>(Count, static_cast<uint32_t>(xlsMaxCol) - Col + 1);
  TXLSKeyList& xfs = FRowInfo.GetXFList();
  const uint32_t tr = Row % kTileRows;
  uint32_t i = 0;
  while (i < Count) {
    const uint32_t segEnd = std::min(Count, i + kTileCols - (Col + i) % kTileCols);
    const TGroup* g = FGroups[Row / kTileRows].get();
    TTile* t = g ? g->FTiles[(Col + i) / kTileCols].get() : nullptr;
    // New cells in a tile that exists, made as Create_Cell makes them.
    // Appending in place adds nothing to the meter, so its state holds for
    // the whole tile's part of the run.
    if (t && !(FMeter && FMeter->Exceeded())) {
      // The new cells of this tile's part of the run that go in place: up to
      // the first that exists in a full tile; in a sparse tile all of them
      // when the first comes after its last cell, as far as there is room.
      // Either way they lie side by side in the tile's block.
      const uint32_t tc0 = (Col + i) % kTileCols, pos0 = tr * kTileCols + tc0;
      uint32_t len = segEnd - i;
      // A sparse tile without room grows by the step the next new cell
      // would grow it by (to a full array past kSparseCells), the meter
      // having been asked just before as it is for that cell; a meter the
      // growth takes past its limit refuses the cells after that one.
      if (!t->Full() && pos0 >= t->FEnd && t->FCount == t->FCapacity) {
        GrowTile(*t, t->FCount + 1u);
        if (FMeter && FMeter->Exceeded()) len = 1;
      }
      uint32_t n;
      TXLSCellRef* cells;
      if (t->Full()) {
        const uint32_t taken = static_cast<uint32_t>(t->FMask[tr]) >> tc0;
        n = std::min<uint32_t>(len, static_cast<uint32_t>(std::countr_zero(taken | (1u << len))));
        cells = t->FCells + pos0;
      } else {
        n = pos0 >= t->FEnd ? std::min<uint32_t>(len, t->FCapacity - t->FCount) : 0;
        cells = t->FCells + t->FCount;
        if (n) t->FEnd = static_cast<uint16_t>(pos0 + n);
      }
      if (n) {
        t->FMask[tr] |= static_cast<uint8_t>(((1u << n) - 1) << tc0);
        t->FCount = static_cast<uint16_t>(t->FCount + n);
        const int32_t* xf = Xf + i;
        const double* value = Values + i;
        int32_t runXf = xf[0] < 0 ? 0 : xf[0];
        uint32_t runFrom = 0;
        for (uint32_t k = 0; k < n; ++k) {
          const int32_t x = xf[k] < 0 ? 0 : xf[k];
          if (x != runXf) {
            xfs.MoveReferences(0, runXf, k - runFrom);
            runXf = x;
            runFrom = k;
          }
          TXLSCellRef c;
          c.FDoubleValue = value[k];
          c.FXFIndex = x;
          c.FValueType = xlDoubleNumber;
          c.FMergeFlags = 0;
          c.FReserved = 0;
          std::memcpy(static_cast<void*>(cells + k), &c, sizeof c);
        }
        xfs.MoveReferences(0, runXf, n - runFrom);
        const int32_t r = static_cast<int32_t>(Row);
        const int32_t lo = static_cast<int32_t>(Col + i), hi = static_cast<int32_t>(Col + i + n - 1);
        TXLSRowInfo* ri = RowEntry(r);
        ExtendBounds(r, lo, hi);
        FCellCount += n;
        if (ri->FMinCol < 0 || lo < ri->FMinCol) ri->FMinCol = lo;
        if (hi > ri->FMaxCol) ri->FMaxCol = hi;
        i += n;
      }
      if (i == segEnd) continue;
    }
    // Anything else, one cell the general way: a new tile or row, a sparse
    // tile out of room, a cell that exists or goes before others.
    if (TXLSCellRef* c = GetOrCreateWithXF(Row, Col + i, Xf[i] < 0 ? 0 : Xf[i])) SetNumber(*c, Values[i]);
    ++i;
  }
}

void TXLSCellHeap::MakeFull(TTile& Tile) {
  // Only the slots with a cell are ever read: the rest stay as they come.
  auto* cells = static_cast<TXLSCellRef*>(std::malloc(kTileCells * sizeof(TXLSCellRef)));
  if (!cells) throw std::bad_alloc();
  const TXLSCellRef* from = Tile.FCells;
  for (uint32_t r = 0; r < kTileRows; ++r)
    for (uint32_t m = Tile.FMask[r]; m != 0; m &= m - 1)
      cells[r * kTileCols + static_cast<uint32_t>(std::countr_zero(m))] = *from++;
  std::free(Tile.FCells);
  AddMemory(uint64_t(kTileCells - Tile.FCapacity) * sizeof(TXLSCellRef));
  Tile.FCells = cells;
  Tile.FCapacity = kTileCells;
}

void TXLSCellHeap::GrowTile(TTile& Tile, uint32_t Need) {
  if (Need > kSparseCells) {
    MakeFull(Tile);
    return;
  }
  // 1, 4, 16, 64 cells: few moves for a tile that fills, little room left over in one that does not.
  uint32_t capacity = Tile.FCapacity == 0 ? 1 : Tile.FCapacity;
  while (capacity < Need) capacity *= 4;
  void* cells = std::realloc(Tile.FCells, capacity * sizeof(TXLSCellRef));
  if (!cells) throw std::bad_alloc();
  AddMemory(uint64_t(capacity - Tile.FCapacity) * sizeof(TXLSCellRef));
  Tile.FCells = static_cast<TXLSCellRef*>(cells);
  Tile.FCapacity = static_cast<uint16_t>(capacity);
}

TXLSCellRef& TXLSCellHeap::InsertIntoTile(TTile& Tile, uint32_t r, uint32_t c) {
  if (!Tile.Full() && Tile.FCount == Tile.FCapacity) GrowTile(Tile, Tile.FCount + 1u);
  TXLSCellRef* cell;
  if (Tile.Full()) {
    cell = &Tile.FCells[r * kTileCols + c];
  } else if (r * kTileCols + c >= Tile.FEnd) {
    cell = &Tile.FCells[Tile.FCount];
  } else {
    const uint32_t k = Tile.Rank(r, c);
    cell = &Tile.FCells[k];
    std::memmove(cell + 1, cell, (Tile.FCount - k) * sizeof(TXLSCellRef));
  }
  Tile.FEnd = static_cast<uint16_t>(std::max<uint32_t>(Tile.FEnd, r * kTileCols + c + 1));
  Tile.FMask[r] |= static_cast<uint8_t>(1u << c);
  ++Tile.FCount;
  return *cell;
}

TXLSCellRef* TXLSCellHeap::Create_Cell(TTile& Tile, uint32_t Row, uint32_t Col, int32_t Xf) {
  const uint32_t tr = Row % kTileRows, tc = Col % kTileCols;
  TXLSCellRef* slot;
  const uint32_t pos = tr * kTileCols + tc;
  if (Tile.Full()) {
    slot = &Tile.FCells[pos];
    Tile.FMask[tr] |= static_cast<uint8_t>(1u << tc);
    ++Tile.FCount;
  } else if (pos >= Tile.FEnd && Tile.FCount < Tile.FCapacity) {
    // After every cell of a sparse tile with room: the end of its block.
    slot = &Tile.FCells[Tile.FCount];
    Tile.FMask[tr] |= static_cast<uint8_t>(1u << tc);
    ++Tile.FCount;
    Tile.FEnd = static_cast<uint16_t>(pos + 1);
  } else {
    slot = &InsertIntoTile(Tile, tr, tc);
  }
  TXLSCellRef& c = *slot;
  c = TXLSCellRef{};
  c.FStringIndex = -1;
  c.FValueType = xlEmpty;

  const int32_t r = static_cast<int32_t>(Row), col = static_cast<int32_t>(Col);
  // The row's entry is made first: a new entry has the default XF, which is
  // what the table reports for a row without an entry, so its XF is the row's.
  TXLSRowInfo* ri = RowEntry(r);

  if (Xf >= 0) {
    // Given a format: taking the inherited one and moving to this one would
    // leave the inherited format's count as it was.
    FRowInfo.GetXFList().ReplaceIndex(0, Xf);
    c.FXFIndex = Xf;
  } else {
    // A new cell takes the row's format, else the column's, and holds a reference to it.
    int32_t xf = ri->FXFIndex;
    if (xf == 0) xf = FColumnInfo.GetXF(col);
    if (xf > 0) FRowInfo.GetXFList().ReplaceIndex(0, xf);
    c.FXFIndex = xf;
  }

  ExtendBounds(r, col, col);
  ++FCellCount;

  if (ri->FMinCol < 0 || col < ri->FMinCol) ri->FMinCol = col;
  if (col > ri->FMaxCol) ri->FMaxCol = col;
  return &c;
}

void TXLSCellHeap::ReleaseValue(TXLSCellRef& Cell) {
  if (Cell.FValueType == xlString) {
    if (FSST) FSST->Remove(Cell.FStringIndex);
    Cell.FStringIndex = -1;
    Cell.FValueType = xlEmpty;
  } else if (Cell.FValueType == xlFormula) {
    const TXLSCompiledFormula* f = GetCompiledFormula(Cell);
    if (f && f->FArrayFormula && f->FArrayFormula->FIsRootFormula) ReleaseArrayMembers(*f);
    FreeFormula(Cell);
  }
}

size_t TXLSCellHeap::GetFormulaTreeCount() const {
  std::unordered_set<const TXLSSyntaxItem*> trees;
  for (const auto& f : FFormulas)
    if (f && f->FTree) trees.insert(f->FTree.get());
  return trees.size();
}

void TXLSCellHeap::FreeFormula(TXLSCellRef& Cell) noexcept {
  const uint32_t slot = Cell.FFormulaSlot;
  if (slot < FFormulas.size() && FFormulas[slot]) {
    FFormulas[slot].reset();
    FResults[slot].FChangeID = 0;
    FMemoryUsed -= std::min<uint64_t>(FMemoryUsed, sizeof(TXLSCompiledFormula));
    if (FMeter) FMeter->Sub(sizeof(TXLSCompiledFormula));
    // The list has room for every slot of the table, so this never allocates.
    FFreeFormulaSlots.push_back(slot);
  }
  Cell.FStringIndex = -1;
  Cell.FValueType = xlEmpty;
}

void TXLSCellHeap::SetCellFormula(TXLSCellRef& Cell, std::unique_ptr<TXLSCompiledFormula> Formula) {
  if (!Formula) return;
  // A text the cell held gives back its string reference instead of leaking it.
  ReleaseValue(Cell);
  uint32_t slot;
  if (!FFreeFormulaSlots.empty()) {
    slot = FFreeFormulaSlots.back();
    FFreeFormulaSlots.pop_back();
    FFormulas[slot] = std::move(Formula);
    FResults[slot].FChangeID = 0;
  } else {
    slot = static_cast<uint32_t>(FFormulas.size());
    FFormulas.push_back(std::move(Formula));
    FResults.emplace_back();
    // the slot, its kept result and its place in the free list
    AddMemory(sizeof(FFormulas[0]) + sizeof(TKeptResult) + sizeof(uint32_t));
    if (FFreeFormulaSlots.capacity() < FFormulas.capacity()) FFreeFormulaSlots.reserve(FFormulas.capacity());
  }
  AddMemory(sizeof(TXLSCompiledFormula));
  Cell.FFormulaSlot = slot;
  Cell.FValueType = xlFormula;
}

void TXLSCellHeap::ReleaseArrayMembers(const TXLSCompiledFormula& Root) {
  // Members point at their root's formula: when the root goes, they keep the
  // result they last had as a plain value (or become empty), never the pointer.
  const TXLSArrayFormula& a = *Root.FArrayFormula;
  const int32_t r1 = std::max(a.FFirstRow, 0), r2 = std::min(a.FLastRow, xlsMaxRow);
  const int32_t c1 = std::max(a.FFirstCol, 0), c2 = std::min(a.FLastCol, xlsMaxCol);
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      TXLSCellRef* m = GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      const TXLSCompiledFormula* mf = m ? GetCompiledFormula(*m) : nullptr;
      const TXLSArrayFormula* ma = mf ? mf->FArrayFormula.get() : nullptr;
      if (!ma || ma->FIsRootFormula || ma->FRootFormula != &Root) continue;
      const Variant kept = mf->FReadValue;
      FreeFormula(*m);
      if (kept.IsNumeric() || kept.IsBoolean()) m->SetValue(*this, static_cast<uint16_t>(r), static_cast<uint8_t>(c), kept);
    }
  }
}

void TXLSCellHeap::DeleteValue(uint32_t Row, uint32_t Col) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c) return;
  ReleaseValue(*c);
  if (c->GetMerged()) FMerges.erase(Key(Row, Col));
  TTile& t = *FGroups[Row / kTileRows]->FTiles[Col / kTileCols];
  if (!t.Full()) {
    const TXLSCellRef* end = t.FCells + t.FCount;
    std::memmove(c, c + 1, static_cast<size_t>(end - (c + 1)) * sizeof(TXLSCellRef));
  }
  t.FMask[Row % kTileRows] &= static_cast<uint8_t>(~(1u << (Col % kTileCols)));
  --t.FCount;
  --FCellCount;
}

void TXLSCellHeap::SetCompiledFormula(uint32_t Row, uint32_t Col, std::unique_ptr<TXLSCompiledFormula> Formula) {
  if (!Formula) return;
  if (TXLSCellRef* c = GetOrCreateValue(Row, Col)) SetCellFormula(*c, std::move(Formula));
}

void TXLSCellHeap::SetMergeCell(uint32_t Row, uint32_t Col, uint16_t AnchorRow, uint8_t AnchorCol) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c) return;
  const bool anchor = Row == AnchorRow && Col == AnchorCol;
  c->FMergeFlags = static_cast<uint8_t>(TXLSCellRef::kMerged | (anchor ? TXLSCellRef::kMergeAnchor : 0));
  TXLSMergeData& d = FMerges[Key(Row, Col)];
  d.AnchorRow = AnchorRow;
  d.AnchorCol = AnchorCol;
  if (!anchor) {
    d.RowCount = 0;
    d.ColCount = 0;
  }
}

void TXLSCellHeap::SetMergeSize(uint32_t AnchorRow, uint32_t AnchorCol, uint32_t RowCount, uint16_t ColCount) {
  const TXLSCellRef* c = GetValue(AnchorRow, AnchorCol);
  if (!c || !c->IsMergeAnchor()) return;
  TXLSMergeData& d = FMerges[Key(AnchorRow, AnchorCol)];
  d.RowCount = RowCount;
  d.ColCount = ColCount;
}

bool TXLSCellHeap::GetMergeData(uint32_t Row, uint32_t Col, TXLSMergeData& Data) const {
  const TXLSCellRef* c = GetValue(Row, Col);
  if (!c || !c->GetMerged()) return false;
  const auto it = FMerges.find(Key(Row, Col));
  if (it == FMerges.end()) return false;
  Data = it->second;
  if (!c->IsMergeAnchor()) {
    const auto a = FMerges.find(Key(Data.AnchorRow, Data.AnchorCol));
    Data.RowCount = a != FMerges.end() ? a->second.RowCount : 0;
    Data.ColCount = a != FMerges.end() ? a->second.ColCount : 0;
  }
  return true;
}

void TXLSCellHeap::ClearMergeCell(uint32_t Row, uint32_t Col) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c || !c->GetMerged()) return;
  c->FMergeFlags = 0;
  FMerges.erase(Key(Row, Col));
}

void TXLSCellHeap::MergeArea(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, bool Across) {
  Row1 = std::min<uint32_t>(Row1, xlsMaxRow);
  Row2 = std::min<uint32_t>(Row2, xlsMaxRow);
  Col1 = std::min<uint32_t>(Col1, xlsMaxCol);
  Col2 = std::min<uint32_t>(Col2, xlsMaxCol);
  if (Row1 > Row2) std::swap(Row1, Row2);
  if (Col1 > Col2) std::swap(Col1, Col2);
  const uint16_t cols = static_cast<uint16_t>(Col2 - Col1 + 1);
  for (uint32_t r = Row1; r <= Row2; ++r) {
    const uint32_t ar = Across ? r : Row1;
    for (uint32_t c = Col1; c <= Col2; ++c) {
      TXLSCellRef* cell = GetOrCreateValue(r, c);
      if (!cell) continue;  // refused: past the memory meter's limit
      if (r != ar || c != Col1) cell->SetValue(*this, static_cast<uint16_t>(r), static_cast<uint8_t>(c), Variant::Null());
      SetMergeCell(r, c, static_cast<uint16_t>(ar), static_cast<uint8_t>(Col1));
    }
    if (Across) SetMergeSize(r, Col1, 1, cols);
  }
  if (!Across) SetMergeSize(Row1, Col1, Row2 - Row1 + 1, cols);
}

void TXLSCellHeap::UnMergeCell(uint32_t AnchorRow, uint32_t AnchorCol) {
  TXLSMergeData d;
  if (!GetMergeData(AnchorRow, AnchorCol, d) || d.AnchorRow != AnchorRow || d.AnchorCol != AnchorCol) return;
  const uint32_t lastRow = std::min<uint32_t>(AnchorRow + std::max<uint32_t>(d.RowCount, 1) - 1, xlsMaxRow);
  const uint32_t lastCol = std::min<uint32_t>(AnchorCol + std::max<uint32_t>(d.ColCount, 1) - 1, xlsMaxCol);
  for (uint32_t r = AnchorRow; r <= lastRow; ++r)
    for (uint32_t c = AnchorCol; c <= lastCol; ++c) ClearMergeCell(r, c);
}

}  // namespace tessel
