#include "records/qxStream.h"

#include <filesystem>
#include <system_error>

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
    res = res == 1 ? OpenStream() : OpenPlainStream();
  }
  FSource = {};
  FStreamPos = 0;
  return res;
}

bool TXLSReadStream::LoadSource() {
  FSource.clear();
  if (FSrcStream) {
    const int64_t pos = FSrcStream->GetPosition();
    const int64_t size = FSrcStream->GetSize();
    if (pos >= 0 && size > pos) {
      FSource.resize(static_cast<size_t>(size - pos));
      FSource.resize(FSrcStream->Read(FSource.data(), FSource.size()));
    }
    FSrcStream->SetPosition(0);
    return true;
  }
  if (FFilePath.empty()) return false;
  const std::filesystem::path path(FFilePath);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;  // a directory opens as a FILE too
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  TFileStream file(path.string(), false);
  if (!file.IsOpen()) return false;
  if (size > 0) {
    FSource.resize(static_cast<size_t>(size));
    FSource.resize(file.Read(FSource.data(), FSource.size()));
  }
  return true;
}

int TXLSReadStream::OpenStorage() {
  FStorage.reset();
  if (!platform::CompoundReader::LooksLikeCompound(FSource)) return -2;
  auto storage = std::make_unique<platform::CompoundReader>();
  if (storage->OpenMemory(std::move(FSource)) != 1) return -2;
  FSource = {};
  FStorage = std::move(storage);
  return 1;
}

int TXLSReadStream::OpenStream() {
  FStreamPos = 0;
  FIn = {};
  FData.clear();
  if (!FStorage) return -3;
  // Element names match without regard to case: the writer names them "Workbook" and "Book".
  for (std::u16string_view name : {u"workbook", u"book"}) {
    const int id = FStorage->Find(platform::CompoundReader::RootId, name);
    if (id >= 0 && FStorage->ReadStream(id, FData) == 1) {
      FIn = TXLSCursor(FData);
      FUsePlainStream = false;
      return 1;
    }
  }
  FData.clear();
  return -3;
}

int TXLSReadStream::OpenPlainStream() {
  FStreamPos = 0;
  FIn = {};
  FData = std::move(FSource);
  FSource = {};
  TXLSCursor first(FData);
  uint16_t id, size;
  if (first.Read(id, size) && id == kBOF && size >= kMinBOFSize && size <= kMaxBOFSize) {
    FIn = TXLSCursor(FData);
    FUsePlainStream = true;
    return 1;
  }
  FData = {};
  return -3;
}

int TXLSReadStream::ReadHeader(uint16_t& recordId, uint16_t& recordSize) {
  // Headers are never decrypted but take their place in the key stream.
  if (FDecrypter) FDecrypter->Skip(4);
  if (!FIn.Has(4)) {
    // A partial header ends the data; its bytes count as read.
    FStreamPos += static_cast<uint32_t>(FIn.Left());
    FIn.Skip(FIn.Left());
    return 100;
  }
  FIn.Read(recordId, recordSize);
  FStreamPos += 4;
  if (recordId == kBOF) FSkipEncryptNextRec = true;  // BOF bodies are stored as they are
  FClearBytes = recordId == kBOUNDSHEET ? 4 : 0;      // so is a BOUNDSHEET's stream offset
  return 1;
}

bool TXLSReadStream::HoldsBOF(uint32_t offset, uint16_t type) const {
  if (offset > FData.size()) return false;
  TXLSCursor c(std::span<const uint8_t>(FData).subspan(offset));
  uint16_t id, size, version, kind;
  return c.Read(id, size, version, kind) && id == kBOF && size >= 4 && kind == type;
}

int TXLSReadStream::ReadBody(uint16_t recordSize, std::unique_ptr<TXLSBlob>& data) {
  data.reset();
  uint32_t got;
  const uint8_t* p = TakeBody(recordSize, got);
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
      if (res != 1)
        res = FPassword.empty() ? kFilePassNoPassword : dec->CheckPassword(body, FPassword);
      if (res == 1) {
        FIsEncrypted = FSkipEncryptNextRec = true;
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
  FIn = {};
  FData = {};
  FStreamPos = 0;
  return 1;
}

int TXLSReadStream::CloseStorage() {
  FStorage.reset();
  return 1;
}

}  // namespace tessel
