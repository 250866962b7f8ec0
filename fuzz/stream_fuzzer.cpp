// libFuzzer target: a document read from disk through a small window over its
// sectors must give the records read from memory, one by one: result codes,
// ids, sizes, bodies, positions and BOF look-ups, decryption included.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/qxStream.h"
#include "tessel/Stream.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("stream_fuzzer", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The last byte picks the window's chunk, the first the password.
  const size_t chunk = size > 0 ? 1 + data[size - 1] % 600 : 1;
  const std::u16string password = size > 0 && (data[0] & 1) ? u"password" : u"";

  tessel::TMemoryStream source(std::vector<uint8_t>(data, data + size));
  tessel::TXLSReadStream mem(password), win(password);
  win.SetWindowChunk(chunk);
  const int opened = mem.Open(source);
  Check(win.Open(path) == opened);
  if (opened != 1) return 0;
  Check(mem.GetUsePlainStream() == win.GetUsePlainStream());
  std::vector<uint8_t> filePass;
  bool pending = false;
  for (int n = 0; n < 100000; ++n) {
    // Every other record lets go of what came before.
    if (n % 2) win.Release(win.Tell());
    Check(mem.Tell() == win.Tell());
    uint16_t idA = 0, sizeA = 0, idB = 0, sizeB = 0;
    const int ha = mem.ReadHeader(idA, sizeA);
    Check(win.ReadHeader(idB, sizeB) == ha);
    Check(mem.GetStreamPos() == win.GetStreamPos());
    if (ha != 1) break;
    Check(idA == idB && sizeA == sizeB);
    std::span<const uint8_t> a, b;
    const int ba = mem.ReadBody(sizeA, a);
    Check(win.ReadBody(sizeB, b) == ba);
    Check(mem.GetStreamPos() == win.GetStreamPos());
    if (ba != 1) break;
    Check(a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0));
    if (pending) {
      pending = false;
      const int pa = mem.ParseFilePass(filePass);
      Check(win.ParseFilePass(filePass) == pa);
    }
    if (idA == 0x002F && !mem.GetIsEncrypted()) {
      filePass.assign(a.begin(), a.end());
      pending = true;
    }
    // Offsets a BOUNDSHEET could name. Bodies behind a released window are
    // seen as stored, not as decrypted, so only clear streams are compared.
    if (!mem.GetIsEncrypted() && a.size() >= 4) {
      uint32_t off;
      std::memcpy(&off, a.data(), 4);
      for (uint32_t at : {off, static_cast<uint32_t>(off % (size + 1))})
        for (uint16_t type : {0x0010, 0x0020})
          Check(mem.HoldsBOF(at, type) == win.HoldsBOF(at, type));
    }
  }
  return 0;
}
