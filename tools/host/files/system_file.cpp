// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/system_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "host_error.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// The temporary files that exist now, removed when the program is interrupted. The lock is
// held while a file is created and listed, and while one is renamed or removed and unlisted, so
// an interruption sees every temporary file that exists, and only those.
std::mutex& temporariesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& temporaries() {
  static std::vector<std::string> paths;
  return paths;
}
void unlist(const std::string& path) {
  auto& paths = temporaries();
  const auto at = std::find(paths.begin(), paths.end(), path);
  if (at != paths.end()) paths.erase(at);
}

constexpr std::size_t kNamePrefixBytes = 16;
constexpr std::size_t kRandomLetters = 8;
constexpr int kNameAttempts = 100;
constexpr const char* kTemporaryEnd = ".partial";
constexpr const char* kCreatedMeanwhile =
    "another program created it during this run; it is left as it is";

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\:";
#else
constexpr const char* kSeparators = "/";
#endif

std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Lower-case letters and digits only: names that differ in case alone are one name on Windows.
std::string randomLetters() {
  static const std::uint64_t seed = [] {
    std::uint64_t s =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      s ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
#if defined(_WIN32)
    s ^= static_cast<std::uint64_t>(_getpid()) << 48;
#else
    s ^= static_cast<std::uint64_t>(getpid()) << 48;
#endif
    return mix(s);
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = mix(seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    letters.push_back(kAlphabet[x % 36]);
    x /= 36;
  }
  return letters;
}

// The path up to and with its last separator; empty for a bare name.
std::string directoryPrefixOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kSeparators);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// The start of a name, cut at a character boundary.
std::string nameStart(const std::string& name) {
  std::size_t cut = std::min(name.size(), kNamePrefixBytes);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

void removeListedTemporaries();

}  // namespace

bool containsFile(const FileIdentities& files, const FileIdentity& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

std::string directoryOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kSeparators);
  if (at == std::string::npos) return ".";
  if (at == 0 || path[at] == ':' || (at > 0 && path[at - 1] == ':')) return path.substr(0, at + 1);
  return path.substr(0, at);
}

std::string nameOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kSeparators);
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool sameDestination(const std::string& a, const std::string& b) {
  if (isStandardStream(a) || isStandardStream(b)) return a == b;
  if (fileNameKey(nameOf(a)) == fileNameKey(nameOf(b))) {
    const std::string directoryA = directoryOf(a);
    const std::string directoryB = directoryOf(b);
    const FileIdentity idA = identityOf(directoryA);
    if (idA.known ? idA == identityOf(directoryB)
                  : fileNameKey(directoryA) == fileNameKey(directoryB)) {
      return true;
    }
  }
  return identityOf(a) == identityOf(b);
}

#if defined(_WIN32)

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

std::string windowsError(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "Broken pipe";
    default:
      return "error " + std::to_string(code);
  }
}

bool isNulDevice(const std::wstring& wide) {
  return lstrcmpiW(wide.c_str(), L"NUL") == 0 || lstrcmpiW(wide.c_str(), L"\\\\.\\NUL") == 0;
}

FileIdentity identityOfHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return id;
  }
  id.known = true;
  id.device = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

FileIdentity identityOfPath(const std::string& path, DWORD flags) {
  const HANDLE handle =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity();
  const FileIdentity id = identityOfHandle(handle);
  CloseHandle(handle);
  return id;
}

}  // namespace

PathKind kindOf(const std::string& path) {
  const std::wstring wide = widen(path);
  // The device namespace (\\.\pipe\NAME, \\.\COM1) holds no files.
  if (isNulDevice(wide) || wide.rfind(L"\\\\.\\", 0) == 0) return PathKind::kOther;
  // Asked of the file itself, opened for no access: under Wine a Unix device or pipe does not
  // show as one to the C library's stat.
  const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::kMissing;
  PathKind kind = PathKind::kOther;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    const bool directory = GetFileInformationByHandle(handle, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    kind = directory ? PathKind::kDirectory : PathKind::kRegular;
  }
  CloseHandle(handle);
  return kind;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool removeFile(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

FileIdentity identityOf(const std::string& path) { return identityOfPath(path, 0); }
FileIdentity linkIdentityOf(const std::string& path) {
  return identityOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT);
}
FileIdentity identityOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return FileIdentity();
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

std::string fileNameKey(const std::string& name) {
  std::wstring wide = widen(name);
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return narrow(wide);
}

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool isSeekableFile(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

std::ptrdiff_t readAvailable(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
  const int got =
      _read(_fileno(stream), buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  // A pipe whose writer has gone reads as its end.
  if (got < 0 && errno == EPIPE) return 0;
  return got;
}

SystemFile::~SystemFile() {
  std::string ignored;
  close(ignored);
}

SystemFile::SystemFile(SystemFile&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = nullptr;
}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    std::string ignored;
    close(ignored);
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool SystemFile::isOpen() const { return handle_ != nullptr; }

bool SystemFile::write(const void* data, std::size_t size, std::string& reason) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD done = 0;
    if (WriteFile(handle_, bytes, want, &done, nullptr) == 0 || done == 0) {
      reason = windowsError(GetLastError());
      return false;
    }
    bytes += done;
    size -= done;
  }
  return true;
}

bool SystemFile::seek(std::int64_t offset, std::string& reason) {
  LARGE_INTEGER to;
  to.QuadPart = offset < 0 ? 0 : offset;
  if (SetFilePointerEx(handle_, to, nullptr, offset < 0 ? FILE_END : FILE_BEGIN) == 0) {
    reason = windowsError(GetLastError());
    return false;
  }
  return true;
}

std::int64_t SystemFile::position() const {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  if (SetFilePointerEx(handle_, zero, &at, FILE_CURRENT) == 0) return -1;
  return at.QuadPart;
}

bool SystemFile::close(std::string& reason) {
  if (handle_ == nullptr) return true;
  const HANDLE handle = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  if (!owned_) return true;
  if (CloseHandle(handle) == 0) {
    reason = windowsError(GetLastError());
    return false;
  }
  return true;
}

FileIdentity SystemFile::identity() const { return identityOfHandle(static_cast<HANDLE>(handle_)); }

bool SystemFile::isRegular() const {
  return handle_ != nullptr && GetFileType(static_cast<HANDLE>(handle_)) == FILE_TYPE_DISK;
}

SystemFile SystemFile::standardOutput() {
  SystemFile file;
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  file.handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  file.owned_ = false;
  return file;
}

SystemFile SystemFile::openDevice(const std::string& path, std::string& reason) {
  SystemFile file;
  const HANDLE handle =
      CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = windowsError(GetLastError());
    return file;
  }
  file.handle_ = handle;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    reason = "it is no device (it was replaced?)";
    std::string ignored;
    file.close(ignored);
  }
  return file;
}

TemporaryFile::TemporaryFile(const std::string& finalPath, int, std::string& reason)
    : finalPath_(finalPath) {
  const std::string prefix =
      directoryPrefixOf(finalPath) + "." + nameStart(nameOf(finalPath)) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = prefix + randomLetters() + kTemporaryEnd;
    std::lock_guard<std::mutex> lock(temporariesLock());
    // CREATE_NEW fails on any existing name, a link included.
    const HANDLE handle =
        CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      reason = windowsError(code);
      return;
    }
    file_.handle_ = handle;
    path_ = path;
    identity_ = file_.identity();
    temporaries().push_back(path);
    return;
  }
  reason = "no free name for a temporary file";
}

namespace {

// Runs of this program publish one file at a time.
class PublishLock {
 public:
  explicit PublishLock(const std::string&)
      : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\mpadec-host-publish")) {
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
  }
  ~PublishLock() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;

 private:
  HANDLE mutex_;
};

// Renames `from` to `to`, over a file of that name only when `replace`; else says why not.
bool renameInto(const std::string& from, const std::string& to, bool replace, std::string& reason) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0) {
    return true;
  }
  const DWORD code = GetLastError();
  reason = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
               ? kCreatedMeanwhile
               : "cannot write: " + windowsError(code);
  return false;
}

}  // namespace

namespace {

void removeListedTemporaries() {
  temporariesLock().lock();  // held until the process ends
  for (const std::string& path : temporaries()) DeleteFileW(widen(path).c_str());
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  removeListedTemporaries();
  const UINT status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

void installInterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

#else

namespace {

std::string errorText() { return lastSystemError(); }

FileIdentity identityOfStat(const struct stat& info) {
  FileIdentity id;
  id.known = true;
  id.device = static_cast<std::uint64_t>(info.st_dev);
  id.index = static_cast<std::uint64_t>(info.st_ino);
  return id;
}

}  // namespace

PathKind kindOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return S_ISREG(info.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

FileIdentity identityOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? identityOfStat(info) : FileIdentity();
}

FileIdentity linkIdentityOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? identityOfStat(info) : FileIdentity();
}

FileIdentity identityOf(std::FILE* stream) {
  struct stat info;
  return fstat(fileno(stream), &info) == 0 ? identityOfStat(info) : FileIdentity();
}

std::string fileNameKey(const std::string& name) { return name; }

void setBinaryMode(std::FILE*) {}

bool isSeekableFile(std::FILE* stream) {
  struct stat info;
  return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) &&
         lseek(fileno(stream), 0, SEEK_CUR) >= 0;
}

std::ptrdiff_t readAvailable(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fileno(stream), buffer, std::min<std::size_t>(size, 1u << 30));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

SystemFile::~SystemFile() {
  std::string ignored;
  close(ignored);
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : descriptor_(other.descriptor_), owned_(other.owned_) {
  other.descriptor_ = -1;
}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    std::string ignored;
    close(ignored);
    descriptor_ = other.descriptor_;
    owned_ = other.owned_;
    other.descriptor_ = -1;
  }
  return *this;
}

bool SystemFile::isOpen() const { return descriptor_ >= 0; }

bool SystemFile::write(const void* data, std::size_t size, std::string& reason) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    errno = 0;
    const ssize_t done = ::write(descriptor_, bytes, std::min<std::size_t>(size, 1u << 30));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      reason = errorText();
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool SystemFile::seek(std::int64_t offset, std::string& reason) {
  errno = 0;
  if (lseek(descriptor_, offset < 0 ? 0 : static_cast<off_t>(offset),
            offset < 0 ? SEEK_END : SEEK_SET) < 0) {
    reason = errorText();
    return false;
  }
  return true;
}

std::int64_t SystemFile::position() const {
  return descriptor_ < 0 ? -1 : static_cast<std::int64_t>(lseek(descriptor_, 0, SEEK_CUR));
}

bool SystemFile::close(std::string& reason) {
  if (descriptor_ < 0) return true;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (!owned_) return true;
  errno = 0;
  if (::close(descriptor) != 0 && errno != EINTR) {
    reason = errorText();
    return false;
  }
  return true;
}

FileIdentity SystemFile::identity() const {
  struct stat info;
  return descriptor_ >= 0 && fstat(descriptor_, &info) == 0 ? identityOfStat(info) : FileIdentity();
}

bool SystemFile::isRegular() const {
  struct stat info;
  return descriptor_ >= 0 && fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
}

SystemFile SystemFile::standardOutput() {
  SystemFile file;
  file.descriptor_ = STDOUT_FILENO;
  file.owned_ = false;
  return file;
}

SystemFile SystemFile::openDevice(const std::string& path, std::string& reason) {
  SystemFile file;
  errno = 0;
  // No O_CREAT and no O_TRUNC: this never makes a file, nor empties one.
  file.descriptor_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (file.descriptor_ < 0) {
    reason = errorText();
    return file;
  }
  struct stat info;
  if (fstat(file.descriptor_, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    reason = "it is no device (it was replaced?)";
    std::string ignored;
    file.close(ignored);
  }
  return file;
}

TemporaryFile::TemporaryFile(const std::string& finalPath, int mode, std::string& reason)
    : finalPath_(finalPath) {
  const std::string prefix =
      directoryPrefixOf(finalPath) + "." + nameStart(nameOf(finalPath)) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = prefix + randomLetters() + kTemporaryEnd;
    std::lock_guard<std::mutex> lock(temporariesLock());
    errno = 0;
    // Private while it is written when it takes an older file's permissions; else the
    // default of a new file (the umask applies).
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
             mode < 0 ? 0666 : 0600);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      reason = errorText();
      return;
    }
    file_.descriptor_ = descriptor;
    path_ = path;
    identity_ = file_.identity();
    temporaries().push_back(path);
    if (mode >= 0 && fchmod(descriptor, static_cast<mode_t>(mode)) != 0) {
      reason = errorText();
      unlink(path.c_str());
      unlist(path);
      gone_ = true;
      std::string ignored;
      file_.close(ignored);
    }
    return;
  }
  reason = "no free name for a temporary file";
}

namespace {

// Runs of this program publish into one directory one at a time.
class PublishLock {
 public:
  explicit PublishLock(const std::string& finalPath)
      : directory_(open(directoryOf(finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (directory_ < 0) return;
    while (flock(directory_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~PublishLock() {
    if (directory_ >= 0) ::close(directory_);
  }
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;

 private:
  int directory_;
};

// Renames `from` to `to`, over a file of that name only when `replace`; else says why not.
bool renameInto(const std::string& from, const std::string& to, bool replace, std::string& reason) {
  errno = 0;
  int result = -1;
#if defined(RENAME_NOREPLACE)
  if (!replace) {
    result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // File systems without the flag: the lock and the check before stand in for it.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) result = -2;
  }
#endif
  if (replace || result == -2) result = std::rename(from.c_str(), to.c_str());
  if (result == 0) return true;
  reason = errno == EEXIST ? kCreatedMeanwhile : "cannot write: " + errorText();
  return false;
}

}  // namespace

namespace {

void removeListedTemporaries() {
  temporariesLock().lock();  // held until the process ends
  for (const std::string& path : temporaries()) unlink(path.c_str());
}

}  // namespace

// The signals whose default action ends the process, and which a process can take: the
// requests to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT), the limits (SIGXCPU, SIGXFSZ), the
// timers, the user's and the real-time signals, and those that report a fault (a fault of the
// program's own, raised in the faulting thread, still ends it at once: Linux delivers it
// whether blocked or not). SIGPIPE is ignored instead, so that a closed pipe is a write error.
std::vector<int> endingSignals() {
  std::vector<int> numbers = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO};
#if defined(SIGSTKFLT)
  numbers.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
  numbers.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN)
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
#endif
  return numbers;
}

void installInterruptHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : endingSignals()) {
    // A signal ignored by whoever started the program (nohup, a background job) stays so, and
    // one with a handler already (a sanitizer's) keeps it.
    struct sigaction old;
    if (sigaction(number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL) {
      continue;
    }
    sigaddset(&signals, number);
  }
  // Blocked here, and so in every thread started later; taken by one thread with sigwait,
  // which removes the temporary files and then ends the process by the same signal, its
  // default action restored: shells, make and xargs see "killed by signal N", and a loop over
  // files stops on Ctrl-C.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals] {
    for (;;) {
      int number = 0;
      if (sigwait(&signals, &number) != 0) continue;
      removeListedTemporaries();
      std::signal(number, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, number);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(number);
      _exit(128 + number);  // (not reached: the signal's default ends the process)
    }
  }).detach();
}

#endif

bool TemporaryFile::publish(const FileIdentity& noted, std::string& reason) {
  std::string closeReason;
  if (!file_.close(closeReason)) {
    discard();
    reason = "write error: " + closeReason;
    return false;
  }
  closed_ = true;
  bool published = false;
  {
    const PublishLock lock(finalPath_);
    const FileIdentity current = linkIdentityOf(finalPath_);
    if (current.known && current != noted) {
      reason = "another program created or replaced it during this run; it is left as it is";
    } else {
      std::lock_guard<std::mutex> hold(temporariesLock());
      if (renameInto(path_, finalPath_, current.known, reason)) {
        unlist(path_);
        gone_ = published = true;
      }
    }
    if (published && linkIdentityOf(finalPath_) != identity_) {
      reason = "another program replaced it just after this run wrote it";
      published = false;
    }
  }
  if (!published) discard();
  return published;
}

void TemporaryFile::discard() {
  if (gone_ || path_.empty()) return;
  std::string ignored;
  file_.close(ignored);
  std::lock_guard<std::mutex> lock(temporariesLock());
  removeFile(path_);
  unlist(path_);
  gone_ = true;
}

TemporaryFile::~TemporaryFile() { discard(); }

bool makeDirectories(const std::string& path, std::string& reason,
                     std::vector<std::string>& created) {
#if defined(_WIN32)
  const std::filesystem::path native(widen(path));
#else
  const std::filesystem::path native(path);
#endif
  // The missing ones, found from the deepest up, are those this call makes.
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path p = native; !p.empty() && !std::filesystem::exists(p, error);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  if (!makeDirectories(path, reason)) return false;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#if defined(_WIN32)
    created.push_back(narrow(it->wstring()));
#else
    created.push_back(it->string());
#endif
  }
  return true;
}

void removeEmptyDirectories(const std::vector<std::string>& directories) {
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
#if defined(_WIN32)
    RemoveDirectoryW(widen(*it).c_str());
#else
    rmdir(it->c_str());
#endif
  }
}

bool makeDirectories(const std::string& path, std::string& reason) {
#if defined(_WIN32)
  const std::filesystem::path native(widen(path));
#else
  const std::filesystem::path native(path);
#endif
  std::error_code error;
  std::filesystem::create_directories(native, error);
  if (std::filesystem::is_directory(native)) return true;
  reason = error ? error.message() : "it exists and is no directory";
  return false;
}

}  // namespace host
