// SPDX-License-Identifier: GPL-2.0-or-later
// The POSIX half of system_file.h: names as they are, descriptors, a lock on the directory,
// the ending signals taken by a thread of their own.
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
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/system_file_parts.h"
#include "host_error.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using namespace system_file_parts;

const char system_file_parts::kPathSeparators[] = "/";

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

PathFacts factsOf(const std::string& path) {
  PathFacts facts;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return facts;
  facts.link = identityOfStat(info);
  // A link: what it leads to is asked again, following it.
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) return facts;
  facts.identity = identityOfStat(info);
  if (S_ISDIR(info.st_mode)) {
    facts.kind = PathKind::kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    facts.kind = PathKind::kRegular;
    facts.permissions = static_cast<int>(info.st_mode & 0777);
  } else {
    facts.kind = PathKind::kOther;
  }
  return facts;
}

StreamFacts factsOf(std::FILE* stream) {
  StreamFacts facts;
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return facts;
  facts.identity = identityOfStat(info);
  facts.directory = S_ISDIR(info.st_mode);
  facts.seekable = S_ISREG(info.st_mode) && lseek(fileno(stream), 0, SEEK_CUR) >= 0;
  if (facts.seekable) facts.size = static_cast<std::int64_t>(info.st_size);
  return facts;
}

std::string fileNameKey(const std::string& name) { return name; }

void setBinaryMode(std::FILE*) {}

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

namespace system_file_parts {

// Runs of this program publish into one directory one at a time: a lock on the directory.
PublishLock::PublishLock(const std::string& finalPath)
    : held_(open(directoryOf(finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (held_ < 0) return;
  while (flock(static_cast<int>(held_), LOCK_EX) != 0 && errno == EINTR) {
  }
}

PublishLock::~PublishLock() {
  if (held_ >= 0) ::close(static_cast<int>(held_));
}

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

std::filesystem::path nativePath(const std::string& path) { return std::filesystem::path(path); }

std::string pathText(const std::filesystem::path& path) { return path.string(); }

void removeDirectory(const std::string& path) { rmdir(path.c_str()); }

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace system_file_parts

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

}  // namespace host
