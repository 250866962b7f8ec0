/*
 * Finds the workbook bytes in a file or host stream and sets up the window (FData, FBase, FLen,
 * FPos) from which the inline readers of the class take headers and bodies. DoOpen fixes the
 * order: LoadSource gets a file handle or the host's bytes, OpenStorage tests for a compound
 * document, then OpenStream or OpenPlainStream installs the data through SetMemory or SetWindow.
 * Fill may move or reallocate FData, which ends the life of pointers into it. ParseFilePass
 * belongs right after the FILEPASS body has been read, since it lines the key stream up with
 * FStreamPos.
 */
#include "records/qxStream.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "records/qxRecordIds.h"

namespace tessel {

namespace {

// A bare BIFF5/BIFF8 stream starts with a BOF whose body is 4 to 30 bytes.
constexpr uint16_t kMinBOFSize = 4, kMaxBOFSize = 30;

}  // namespace

TXLSReadStream::TXLSReadStream(std::u16string password) : FPassword(std::move(password)) {}

TXLSReadStream::~TXLSReadStream() { WipePassword(); }

void TXLSReadStream::WipePassword() {
  if (!FPassword.empty()) SecureZero(FPassword.data(), FPassword.size() * sizeof(char16_t));
  FPassword.clear();
}

int TXLSReadStream::Open(std::u16string_view fileName) {
  return Open(platform::ToUtf8(fileName));
}

int TXLSReadStream::Open(const std::string& fileName) {
  FFilePath = fileName;
  FFileName = platform::FromUtf8(fileName);
  FSrcStream = nullptr;
  return DoOpen();
}

int TXLSReadStream::Open(TStream& stream) {
  FFileName.clear();
  FFilePath.clear();
  FSrcStream = &stream;
  return DoOpen();
}

int TXLSReadStream::DoOpen() {
  CloseStream();
  CloseStorage();
  FUsePlainStream = false;
  int res = -3;
  if (LoadSource()) {
    res = OpenStorage();
    // A compound document without a workbook stream ends with -3; the bare form is tried only when
    // OpenStorage did not return 1.
    res = res == 1 ? OpenStream() : OpenPlainStream();
  }
  FSource = {};
  FFile.reset();
  FStreamPos = 0;
  return res;
}

bool TXLSReadStream::LoadSource() {
  FSource.clear();
  FFile.reset();
  if (FSrcStream) {
    const int64_t pos = FSrcStream->GetPosition();
    const int64_t size = FSrcStream->GetSize();
    if (pos >= 0 && size > pos) {
      FSource.resize(static_cast<size_t>(size - pos));
      // Read may deliver less than asked, so the second resize cuts the buffer to the bytes that
      // came. An empty buffer still counts as loaded; Open then fails in OpenPlainStream.
      FSource.resize(FSrcStream->Read(FSource.data(), FSource.size()));
    }
    FSrcStream->SetPosition(0);
    return true;
  }
  if (FFilePath.empty()) return false;
  // Not a directory, which opens as a file too; the bytes stay on disk.
  FFile = platform::ReadOnlyFile::Open(FFilePath);
  return FFile != nullptr;
}

void TXLSReadStream::SetMemory(std::vector<uint8_t> bytes) {
  FView = {};
  FWindowed = false;
  FData = std::move(bytes);
  FBase = FPos = 0;
  FLen = FData.size();
  FSize = FLen;
  FKeep = 0;
}

void TXLSReadStream::SetWindow(platform::CompoundStreamView view) {
  FData = {};
  FBase = FPos = FLen = 0;
  FKeep = 0;
  FSize = view.Size();
  FView = std::move(view);
  FWindowed = true;
}

size_t TXLSReadStream::Fill(size_t n) {
  if (!FWindowed || FLen - FPos >= n) return FLen - FPos;
  // Bytes before the keep mark (and before the cursor) go; the rest moves to the front.
  const uint64_t cur = FBase + FPos;
  // With FBase 0, FLen 100, FPos 90 and FKeep 80, drop is 80: 20 bytes move to the front, FBase
  // becomes 80 and FPos 10, so FBase + FPos still names stream byte 90. A keep mark beyond the
  // cursor is cut to the cursor, so unread bytes survive.
  const size_t drop = FKeep > FBase ? static_cast<size_t>(std::min(FKeep, cur) - FBase) : 0;
  if (drop > 0) {
    std::memmove(FData.data(), FData.data() + drop, FLen - drop);
    FBase += drop;
    FLen -= drop;
    FPos -= drop;
  }
  const uint64_t left = FSize - (FBase + FLen);  // not yet in the window
  if (left == 0) return FLen - FPos;
  const uint64_t need = FPos + n - FLen;         // at least this many more
  const size_t more = static_cast<size_t>(std::min<uint64_t>(left, std::max<uint64_t>(need, FChunk)));
  if (FData.size() - FLen < more) FData.resize(FLen + more);
  const size_t room = static_cast<size_t>(std::min<uint64_t>(left, FData.size() - FLen));
  const size_t got = FView.Read(FBase + FLen, FData.data() + FLen, room);
  FLen += got;
  if (got < room) FSize = FBase + FLen;  // the file shrank: its end is the stream's
  return FLen - FPos;
}

int TXLSReadStream::OpenStorage() {
  FStorage.reset();
  auto storage = std::make_unique<platform::CompoundReader>();
  if (FFile) {
    uint8_t sig[8];
    if (FFile->ReadAt(0, sig, sizeof sig) != sizeof sig || !platform::CompoundReader::LooksLikeCompound(sig))
      return -2;
    if (storage->OpenFile(FFile) != 1) return -2;
  } else {
    if (!platform::CompoundReader::LooksLikeCompound(FSource)) return -2;
    // The bytes are handed over only after the signature matched, so a bare stream still finds
    // them in FSource for OpenPlainStream.
    if (storage->OpenMemory(std::move(FSource)) != 1) return -2;
    FSource = {};
  }
  FStorage = std::move(storage);
  return 1;
}

int TXLSReadStream::OpenStream() {
  FStreamPos = 0;
  SetMemory({});
  if (!FStorage) return -3;
  // Element names match without regard to case: the writer names them "Workbook" and "Book".
  for (std::u16string_view name : {u"workbook", u"book"}) {
    const int id = FStorage->Find(platform::CompoundReader::RootId, name);
    platform::CompoundStreamView view;
    if (id >= 0 && FStorage->OpenStreamView(id, view) == 1) {
      if (view.InMemory()) SetMemory(view.TakeBytes());
      else SetWindow(std::move(view));
      FUsePlainStream = false;
      return 1;
    }
  }
  SetMemory({});
  return -3;
}

int TXLSReadStream::OpenPlainStream() {
  FStreamPos = 0;
  if (FFile) SetWindow(platform::CompoundStreamView::WholeFile(FFile));
  else SetMemory(std::move(FSource));
  FSource = {};
  uint8_t head[4];
  if (Fill(4) >= 4) {
    // The BOF is only looked at: FPos stays at 0, so the first ReadHeader still delivers it. A
    // body size of 16 passes the range test below; with 2 or 40 the stream is emptied.
    std::memcpy(head, FData.data() + FPos, 4);
    const uint16_t id = static_cast<uint16_t>(head[0] | (head[1] << 8));
    const uint16_t size = static_cast<uint16_t>(head[2] | (head[3] << 8));
    if (id == kBOF && size >= kMinBOFSize && size <= kMaxBOFSize) {
      FUsePlainStream = true;
      return 1;
    }
  }
  SetMemory({});
  return -3;
}

bool TXLSReadStream::HoldsBOF(uint32_t offset, uint16_t type) const {
  if (offset > FSize) return false;
  // The bytes as the reader left them where the window still holds them
  // (bodies read are decrypted there), else as stored.
  uint8_t b[8];
  // Eight bytes cover the 4-byte header, the version and the type. If offset is 100 and the window
  // starts at 104, the first four come from the file and the last four from FData. A stream in
  // memory has FBase 0 and FLen equal to FSize, so the loop alone fills the array.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof b, FSize - offset));
  if (n < sizeof b) return false;
  if (FWindowed && FView.Read(offset, b, n) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = uint64_t{offset} + i;
    if (at >= FBase && at - FBase < FLen) b[i] = FData[static_cast<size_t>(at - FBase)];
  }
  TXLSCursor c(std::span<const uint8_t>(b, n));
  uint16_t id, size, version, kind;
  return c.Read(id, size, version, kind) && id == kBOF && size >= 4 && kind == type;
}

int TXLSReadStream::ReadBody(uint16_t recordSize, std::unique_ptr<TXLSBlob>& data) {
  data.reset();
  uint32_t got;
  const uint8_t* p = TakeBody(recordSize, got);
  // TakeBody has already consumed the bytes of a short body, so the call cannot be repeated for
  // them.
  if (got < recordSize) return -1;
  if (recordSize == 0) return 1;
  auto blob = std::make_unique<TXLSBlob>(recordSize);
  blob->AddBytes(p, recordSize);
  data = std::move(blob);
  return 1;
}

int TXLSReadStream::ReadBody(uint16_t recordSize, TXLSBlob& reuse) {
  reuse.Reset();
  uint32_t got;
  const uint8_t* p = TakeBody(recordSize, got);
  if (got < recordSize) return -1;
  reuse.AddBytes(p, recordSize);
  return 1;
}

int TXLSReadStream::ParseFilePass(const TXLSBlob* data) {
  return ParseFilePass(data ? data->Data() : std::span<const uint8_t>{});
}

int TXLSReadStream::ParseFilePass(std::span<const uint8_t> body) {
  // The old state goes first, so a failure below leaves decryption switched off.
  FDecrypter.reset();
  FIsEncrypted = FSkipEncryptNextRec = false;
  int res;
  TXLSCursor c(body);
  const uint16_t type = c.U16();
  if (!c.Ok()) {
    res = kFilePassBadRecord;
  } else {
    std::unique_ptr<TXLSDecrypter> dec;
    if (type == 0 || body.size() == 4)  // a 4-byte body is the BIFF5 XOR form, whatever it holds
      dec = std::make_unique<TXLSDecrypterXOR>();
    else if (type == 1)
      dec = std::make_unique<TXLSDecrypterRC4>();
    if (!dec) {
      res = kFilePassUnknownType;
    } else {
      res = dec->CheckPassword(body, FWriteProtectPassword);
      // Without a host password the result is kFilePassNoPassword, so a caller can tell a missing
      // password from one that CheckPassword turned down.
      if (res != 1)
        res = FPassword.empty() ? kFilePassNoPassword : dec->CheckPassword(body, FPassword);
      if (res == 1) {
        FIsEncrypted = FSkipEncryptNextRec = true;
        // After a 20-byte BOF record and a 58-byte FILEPASS record FStreamPos is 78; Skip(78) puts
        // the key stream at the next header, whose 4 bytes ReadHeader skips itself.
        dec->Skip(static_cast<int32_t>(FStreamPos));  // the key stream catches up with the reader
        FDecrypter = std::move(dec);
      }
    }
  }
  // Decryption needs only the derived key from here on.
  WipePassword();
  return res;
}

int TXLSReadStream::CloseStream() {
  SetMemory({});
  FStreamPos = 0;
  return 1;
}

int TXLSReadStream::CloseStorage() {
  FStorage.reset();
  return 1;
}

}  // namespace tessel
