#include "platform/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

struct sigaction gOldXfsz;

// The file a save writes: a symbolic link is followed to its end, so the link stays and
// its target gets the new content; a dangling link gets its target created. False on a
// loop or a link that cannot be read.
bool ResolveSaveTarget(std::string& path) {
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit on nested links
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return false;
    to.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return false;
}

// Creates a new file with a short hidden name in `folder` ("" or ending in '/'), so that
// any name the target may have still leaves room for the temporary one.
int CreateTempFile(const std::string& folder, std::string& temp) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> counter{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec) ^
                  (static_cast<uint64_t>(::getpid()) << 40);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;  // splitmix64
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    temp = folder + ".tsl";
    for (int i = 0; i < 8; ++i, x /= 62) temp += kChars[x % 62];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

TReplaceFileStream::TReplaceFileStream(const std::string& path) : FTarget(path) {
  if (FTarget.empty() || !ResolveSaveTarget(FTarget)) return;
  const size_t slash = FTarget.rfind('/');
  FFd = CreateTempFile(slash == std::string::npos ? std::string() : FTarget.substr(0, slash + 1), FTemp);
  if (FFd < 0) return;
  // The replacement keeps the permissions of the file it replaces.
  struct stat st;
  if (::stat(FTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(FFd, st.st_mode & 07777);
  // Past a file-size limit a write fails with EFBIG instead of the default SIGXFSZ
  // ending the process, so the temporary file is removed and the old one kept. The
  // disposition is process-wide; the library starts no threads, and it is put back
  // when the file is committed or discarded.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  FSignalSwapped = ::sigaction(SIGXFSZ, &ignore, &gOldXfsz) == 0;
  FBuffer.reserve(kBufferSize);
}

TReplaceFileStream::~TReplaceFileStream() { Discard(); }

size_t TReplaceFileStream::Write(const void* buffer, size_t count) {
  if (FFd < 0 || FFailed) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (FBuffer.size() + count > kBufferSize) {
    if (!Flush()) return 0;
    if (count >= kBufferSize) {  // large pieces go straight to the file
      FBuffer.assign(p, p + count);
      if (!Flush()) return 0;
      FBuffer.reserve(kBufferSize);
      FWritten += count;
      return count;
    }
  }
  FBuffer.insert(FBuffer.end(), p, p + count);
  FWritten += count;
  return count;
}

bool TReplaceFileStream::Flush() {
  const uint8_t* p = FBuffer.data();
  size_t n = FBuffer.size();
  while (n) {
    const ssize_t k = ::write(FFd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      FFailed = true;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  FBuffer.clear();
  return true;
}

int TReplaceFileStream::Commit() {
  if (FFd < 0) return -2;
  int r = !FFailed && Flush() ? 1 : -1;
  if (r == 1 && ::fsync(FFd) != 0) r = -1;
  if (::close(FFd) != 0 && r == 1) r = -1;
  FFd = -1;
  if (r == 1 && ::rename(FTemp.c_str(), FTarget.c_str()) != 0) r = -2;
  if (r != 1) ::unlink(FTemp.c_str());
  FTemp.clear();
  if (FSignalSwapped) ::sigaction(SIGXFSZ, &gOldXfsz, nullptr);
  FSignalSwapped = false;
  return r;
}

void TReplaceFileStream::Discard() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
    ::unlink(FTemp.c_str());
  }
  if (FSignalSwapped) ::sigaction(SIGXFSZ, &gOldXfsz, nullptr);
  FSignalSwapped = false;
}

}  // namespace tessel::platform
