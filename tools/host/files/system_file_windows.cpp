// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows half of system_file.h: wide-character names, handles, a named mutex, the console's
// control events.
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
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace host {

using namespace system_file_parts;

// The colon counts so that a drive-relative name such as C:out.wav is split after "C:", which
// keeps the temporary file on the drive of its final name.
const char system_file_parts::kPathSeparators[] = "/\\:";

// Converts in two calls: the first measures the result in UTF-16 units, the second fills a string
// of that length. The size is passed explicitly, so no terminating zero is counted.
std::wstring widen(const std::string& utf8) {
  // The system call rejects a size of zero, so an empty name is answered before it.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// The same measure-then-fill as widen. The two last arguments must be null for CP_UTF8, or the
// call fails.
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

// Gives frequent codes the wording POSIX systems use for the same failure; a code outside the list
// shows as its number, so 87 becomes "error 87".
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

// Compares the whole name without regard to case: "nul" matches, "nul.txt" does not.
bool isNulDevice(const std::wstring& wide) {
  return lstrcmpiW(wide.c_str(), L"NUL") == 0 || lstrcmpiW(wide.c_str(), L"\\\\.\\NUL") == 0;
}

// Accepts both null (a closed SystemFile) and INVALID_HANDLE_VALUE, and leaves the handle open for
// its owner. On failure `known` stays false, and such an identity compares equal to nothing, not
// even to another unknown one.
FileIdentity identityOfHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return id;
  }
  id.known = true;
  id.device = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002.
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// Opens with no access rights and full sharing, enough to ask for the identity without hindering
// other users of the file. Backup semantics are needed to open a directory; `flags` decides
// whether a link is followed.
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

// The name is checked before anything is opened, because opening a pipe's name would already
// connect to it. A name that cannot be opened counts as missing, whatever the cause.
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
  // Stays kOther for pipes and character devices; a disk handle becomes a directory or, failing
  // that, a regular file.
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
// The flag opens the link itself, so for a link the result differs from that of identityOf, and
// for an ordinary file the two agree.
FileIdentity linkIdentityOf(const std::string& path) {
  return identityOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT);
}
// Each of the three answers opens the name anew. `permissions` keeps its -1, in line with the
// TemporaryFile constructor below, which takes no notice of its mode.
PathFacts factsOf(const std::string& path) {
  PathFacts facts;
  facts.kind = kindOf(path);
  facts.identity = identityOf(path);
  facts.link = linkIdentityOf(path);
  return facts;
}

FileIdentity identityOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  // A stream without an open file has a negative descriptor, which must not reach _get_osfhandle.
  if (descriptor < 0) return FileIdentity();
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

// Upper-cases in UTF-16, so that letters beyond ASCII are covered too: "é.wav" and "É.WAV" get one
// key.
std::string fileNameKey(const std::string& name) {
  std::wstring wide = widen(name);
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return narrow(wide);
}

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// `directory` stays false, as the C library here opens no directory as a stream. If the size
// cannot be read, it stays -1 although the stream still counts as seekable.
StreamFacts factsOf(std::FILE* stream) {
  StreamFacts facts;
  facts.identity = identityOf(stream);
  const int descriptor = _fileno(stream);
  const HANDLE handle =
      descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  facts.seekable = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
  LARGE_INTEGER size;
  if (facts.seekable && GetFileSizeEx(handle, &size)) {
    facts.size = static_cast<std::int64_t>(size.QuadPart);
  }
  return facts;
}

// The request is capped at 1 GiB because _read returns its count as an int. It still obeys the
// descriptor's mode, so binary data needs setBinaryMode first.
std::ptrdiff_t readAvailable(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
  const int got =
      _read(_fileno(stream), buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  // A pipe whose writer has gone reads as its end.
  if (got < 0 && errno == EPIPE) return 0;
  return got;
}

// An error on this close is dropped; a caller that must know of a late write error calls close
// itself beforehand.
SystemFile::~SystemFile() {
  std::string ignored;
  close(ignored);
}

SystemFile::SystemFile(SystemFile&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = nullptr;
}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its handle and lose it.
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

// Writes in pieces of at most 1 GiB, since the system takes a 32-bit count: 2.5 GiB needs at least
// three calls. After a failure, earlier pieces may already be in the file.
bool SystemFile::write(const void* data, std::size_t size, std::string& reason) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD done = 0;
    // A call that succeeds but writes nothing also counts as a failure; otherwise the loop might
    // never end.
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

// A move of zero bytes from the current position reports that position without changing it.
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
  // Forgotten before the system closes it, so a second close, or the destructor after a failed
  // one, does not touch a handle value that may be in use again.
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
  // Both "no handle" answers become null, the one value isOpen tests for.
  file.handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  file.owned_ = false;
  return file;
}

// OPEN_EXISTING neither creates nor empties a file, and without backup semantics a directory fails
// to open.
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
  // Asked of the open handle, not of the name, so a regular file put there after an earlier check
  // is still noticed. It is closed unwritten, and the caller gets an object that is not open.
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    reason = "it is no device (it was replaced?)";
    std::string ignored;
    file.close(ignored);
  }
  return file;
}

// For out\song.wav the names tried look like out\.song.wav.k3x9a0qz.partial; the longest name part
// is 1 + 16 + 1 + 8 + 8 = 34 bytes. On failure `reason` is set and created() is false.
TemporaryFile::TemporaryFile(const std::string& finalPath, int, std::string& reason)
    : finalPath_(finalPath) {
  const std::string prefix =
      directoryPrefixOf(finalPath) + "." + nameStart(nameOf(finalPath)) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = prefix + randomLetters() + kTemporaryEnd;
    // Held from creation until the name is listed, so an interruption cannot fall between the two.
    // The file is opened with FILE_SHARE_DELETE because the cleanup deletes it while this handle
    // may still be open.
    std::lock_guard<std::mutex> lock(temporariesLock());
    // CREATE_NEW fails on any existing name, a link included.
    const HANDLE handle =
        CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A taken name is worth another try; an error such as a missing directory would recur with
      // each name, so it ends the search.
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

namespace system_file_parts {

// Runs of this program publish one file at a time: a named mutex.
PublishLock::PublishLock(const std::string&)
    : held_(reinterpret_cast<std::intptr_t>(
          CreateMutexW(nullptr, FALSE, L"Local\\mpadec-host-publish"))) {
  // A run that ended while holding the mutex does not block this one: the wait then returns with
  // ownership as well. Here 0 stands for no mutex, and publishing goes on without it.
  if (held_ != 0) WaitForSingleObject(reinterpret_cast<HANDLE>(held_), INFINITE);
}

// The mutex belongs to the thread that waited for it, so the lock must be destroyed on that
// thread. Closing the handle alone would not release it.
PublishLock::~PublishLock() {
  if (held_ == 0) return;
  ReleaseMutex(reinterpret_cast<HANDLE>(held_));
  CloseHandle(reinterpret_cast<HANDLE>(held_));
}

// Without the replace flag the system itself refuses an existing name, so no separate check is
// needed. Copying between volumes is not allowed for either, as the temporary file lies beside its
// final name.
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

// Built from UTF-16, because the library would read a narrow string in the system's code page
// rather than as UTF-8.
std::filesystem::path nativePath(const std::string& path) {
  return std::filesystem::path(widen(path));
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.wstring()); }

// The system refuses a directory that is not empty, and that refusal is ignored.
void removeDirectory(const std::string& path) { RemoveDirectoryW(widen(path).c_str()); }

std::uint64_t processId() { return static_cast<std::uint64_t>(_getpid()); }

}  // namespace system_file_parts

namespace {

// Keeping the lock stops other threads from creating or publishing a temporary file once the list
// has been walked. The caller must therefore end the process.
void removeListedTemporaries() {
  temporariesLock().lock();  // held until the process ends
  for (const std::string& path : temporaries()) DeleteFileW(widen(path).c_str());
}

// The system runs this on a thread of its own, so it can wait for the lock while another thread
// finishes creating a file.
BOOL WINAPI onConsoleEvent(DWORD event) {
  removeListedTemporaries();
  const UINT status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
  // Ends the process without running destructors or exit handlers, which could wait forever for
  // the lock still held.
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

void installInterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace host
