// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/system_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host_error.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace host {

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

PathKind kindOf(const std::string& path) {
  const std::wstring wide = widen(path);
  if (lstrcmpiW(wide.c_str(), L"NUL") == 0 || lstrcmpiW(wide.c_str(), L"\\\\.\\NUL") == 0) {
    return PathKind::kOther;
  }
  struct _stat64 info;
  if (_wstat64(wide.c_str(), &info) != 0) return PathKind::kMissing;
  if ((info.st_mode & _S_IFDIR) != 0) return PathKind::kDirectory;
  return (info.st_mode & _S_IFREG) != 0 ? PathKind::kRegular : PathKind::kOther;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD code = GetLastError();
  reason = code == ERROR_ACCESS_DENIED ? "permission denied" : "error " + std::to_string(code);
  return false;
}

bool removeFile(const std::string& path) { return _wremove(widen(path).c_str()) == 0; }

namespace {

// The volume and file index of an existing file or directory.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE handle =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION infoA;
  BY_HANDLE_FILE_INFORMATION infoB;
  return fileIdentity(a, infoA) && fileIdentity(b, infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

#else

PathKind kindOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return S_ISREG(info.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
  errno = 0;
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = lastSystemError();
  return false;
}

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat infoA;
  struct stat infoB;
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

void setBinaryMode(std::FILE*) {}

#endif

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
