// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/plugin_library.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "files/system_file.h"
#include "files/text_encoding.h"
#include "host_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace host {
namespace {

#if defined(_WIN32)
constexpr const char* kPluginFileName = "mpadec.dll";

// The system's text for `code`, with every insert filled with `fileName` (the file the call was
// about: "%1 is not a valid Win32 application"), so that no placeholder is left in the text.
std::string windowsErrorText(DWORD code, const std::wstring& fileName) {
  // Inserts go up to %99; each gets the name, so no message reads past the arguments.
  std::vector<DWORD_PTR> inserts(99, reinterpret_cast<DWORD_PTR>(fileName.c_str()));
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address here,
  // which is why the address of `text` is passed as if it were the buffer and why LocalFree must
  // release it.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0,
      reinterpret_cast<va_list*>(inserts.data()));
  std::string message = length != 0 && text != nullptr ? narrow(std::wstring(text, length))
                                                       : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break; both go, so that the text can
  // stand inside a longer message or in parentheses.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

void* openLibrary(const std::string& path, std::string& error) {
  // Do not let Windows put up a dialog box for a library that fails to load.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::wstring windowsPath = widen(path);
  // LoadLibraryW expects backslashes, and the search for the last separator below relies on no
  // forward slash being left.
  for (wchar_t& c : windowsPath) {
    if (c == L'/') c = L'\\';
  }
  HMODULE module = LoadLibraryW(windowsPath.c_str());
  // Taken before any other system call, since SetErrorMode or the message lookup could replace the
  // thread's last error.
  const DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (module == nullptr) {
    // The message gets the bare file name: "plugins\mpadec.dll" and "C:mpadec.dll" both give
    // "mpadec.dll".
    const std::size_t slash = windowsPath.find_last_of(L"\\:");
    error = windowsErrorText(
        code, slash == std::wstring::npos ? windowsPath : windowsPath.substr(slash + 1));
  }
  return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name) {
  FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
  void* address = nullptr;
  static_assert(sizeof(proc) == sizeof(address), "function and object addresses differ");
  // Copying the bytes avoids a direct cast between a function pointer and an object pointer; the
  // assertion above ensures that nothing is cut off.
  std::memcpy(&address, &proc, sizeof(address));
  return address;
}

void closeLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

// The colon counts too, so that "C:mpadec.dll" does not get the current directory put in front of
// its drive.
bool hasDirectory(const std::string& path) {
  return path.find_first_of("/\\:") != std::string::npos;
}
constexpr const char* kCurrentDirectory = ".\\";
#else
constexpr const char* kPluginFileName = "libmpadec.so";

void* openLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, with a reason to report, rather than at its
  // first call during decoding. RTLD_LOCAL keeps the plug-in's symbols from resolving those of
  // libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Reading dlerror also clears it, so it is called once and the result kept.
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
    // dlerror repeats the path in front of the reason; keep only the reason.
    const std::string prefix = path + ": ";
    if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
  }
  return handle;
}

void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }

void closeLibrary(void* handle) { dlclose(handle); }

bool hasDirectory(const std::string& path) { return path.find('/') != std::string::npos; }
constexpr const char* kCurrentDirectory = "./";
#endif

// Written by open() and stripped again by the constructor that tries several paths, so both must
// use this one text.
constexpr const char* kCannotLoad = "cannot load the plug-in";

// Tests every byte of the record, so a row with null entry points but a name or FourCC is not
// taken for the end; readDecoderRows rejects it instead.
bool isZeroRow(const DecoderInfo& info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (std::size_t i = 0; i < sizeof(DecoderInfo); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

std::string decoderName(const DecoderInfo& info) {
  constexpr std::size_t kUnits = sizeof(info.name) / sizeof(info.name[0]);
  return utf16ToUtf8(kUnits, [&](std::size_t i) -> std::uint32_t { return info.name[i]; });
}

std::vector<DecoderRow> readDecoderRows(const DecoderInfo* table, const std::string& path) {
  std::vector<DecoderRow> rows;
  for (int index = 0;; ++index) {
    // Checked before the row is touched, so table[64] is never read: the end row may stand at
    // index 63 at the latest, after 63 decoders.
    if (index == kMaxDecoderRows) {
      throw fileError(path, "the decoder table has no all-zero end row within " +
                                std::to_string(kMaxDecoderRows) + " rows");
    }
    const DecoderInfo& info = table[index];
    // Must come before the entry point check, which the end row would fail.
    if (isZeroRow(info)) break;
    if (info.detectFormat == nullptr || info.createDecoder == nullptr ||
        info.pushInput == nullptr || info.decode == nullptr || info.resetDecoder == nullptr ||
        info.destroyDecoder == nullptr) {
      throw fileError(path, "decoder table row " + std::to_string(index) + " lacks an entry point");
    }
    DecoderRow row;
    row.index = index;
    row.name = decoderName(info);
    // The explicit length keeps all bytes of the field, which need not end in a zero.
    row.fourcc.assign(info.fourcc, sizeof(info.fourcc));
    row.info = &info;
    rows.push_back(row);
  }
  return rows;
}

// With a list of one path, the other constructor passes the HostError on unchanged.
PluginLibrary::PluginLibrary(const std::string& path)
    : PluginLibrary(std::vector<std::string>{path}) {}

PluginLibrary::PluginLibrary(const std::vector<std::string>& paths) {
  std::string tried;
  for (const std::string& path : paths) {
    try {
      // A HostError from open() leaves the members as they were, so the next path starts afresh.
      // Other exceptions end the search.
      open(path);
      return;
    } catch (const HostError& e) {
      if (paths.size() == 1) throw;
      // "PATH: cannot load the plug-in: reason" becomes "PATH (reason)".
      std::string reason = e.what();
      // The order matters, as each prefix is removed only from the front. A library that loads but
      // lacks the export loses just its path.
      for (const std::string& prefix : {path + ": ", std::string(kCannotLoad) + ": "}) {
        if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
      }
      tried += (tried.empty() ? "" : ", ") + path + " (" + reason + ")";
    }
  }
  throw HostError(std::string(kCannotLoad) + ": tried " + tried + "; name one with --plugin");
}

// Owns the library through the local `handle` until the table has been accepted; each failure
// before that closes it. Errors name `path` as the caller gave it, which is also the prefix the
// constructor strips.
void PluginLibrary::open(const std::string& path) {
  // A bare file name means the file in the current directory, not a search of the system's
  // library path.
  std::string openPath = path;
  if (!hasDirectory(openPath)) openPath = kCurrentDirectory + openPath;

  std::string error;
  void* handle = openLibrary(openPath, error);
  if (handle == nullptr) throw fileError(path, std::string(kCannotLoad) + ": " + error);

  void* symbol = findSymbol(handle, kGetDecoderInfoArrayName);
  if (symbol == nullptr) {
    closeLibrary(handle);
    throw fileError(
        path, std::string("not a decoder plug-in: it does not export ") + kGetDecoderInfoArrayName);
  }
  GetDecoderInfoArrayFn getTable = nullptr;
  static_assert(sizeof(getTable) == sizeof(symbol), "function and object addresses differ");
  std::memcpy(&getTable, &symbol, sizeof(getTable));

  try {
    const DecoderInfo* table = getTable();
    if (table == nullptr) {
      throw fileError(path, std::string(kGetDecoderInfoArrayName) + " returned no table");
    }
    rows_ = readDecoderRows(table, path);
    table_ = table;
  } catch (...) {
    // Covers the host's own errors and anything thrown while the rows are read or copied.
    // `handle_` is still null here, so the library is not closed twice.
    closeLibrary(handle);
    throw;
  }
  handle_ = handle;
  path_ = path;
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) closeLibrary(handle_);
}

// Compares raw bytes, so "MP3 " needs its trailing blank. If two rows share a FourCC, the first
// wins. The pointer is valid as long as this object.
const DecoderRow* PluginLibrary::findRow(const char fourcc[4]) const {
  for (const DecoderRow& row : rows_) {
    if (std::memcmp(row.info->fourcc, fourcc, sizeof(row.info->fourcc)) == 0) return &row;
  }
  return nullptr;
}

std::string programPath() {
#if defined(_WIN32)
  // Windows paths have at most 32767 characters.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::string();
    // A result equal to the buffer's size means the path was cut short, so only a smaller one is
    // complete.
    if (length < size) return narrow(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);  // cut short: try again with room for more
  }
#else
  std::string buffer(256, '\0');
  while (buffer.size() <= (1u << 20)) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink neither ends the text with a zero nor reports a cut, so a full buffer counts as
    // cut. A path of 300 bytes fills the first 256, then fits in 512.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return buffer.substr(0, static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
  return std::string();
}

std::vector<std::string> defaultPluginPaths() {
  const std::string program = programPath();
#if defined(_WIN32)
  const std::size_t slash = program.find_last_of("\\/");
#else
  const std::size_t slash = program.find_last_of('/');
#endif
  // Also taken when programPath() gave nothing; open() then looks for the bare name in the current
  // directory.
  if (slash == std::string::npos) return {kPluginFileName};
  // Beside the program, its separator kept.
  std::vector<std::string> paths = {program.substr(0, slash + 1) + kPluginFileName};
#if !defined(_WIN32)
  // Installed: <prefix>/bin/mpadec-host and <prefix>/lib/mpadec/libmpadec.so.
  const std::size_t parent = slash > 0 ? program.find_last_of('/', slash - 1) : std::string::npos;
  // For "/usr/bin/mpadec-host", `slash` is 8 and `parent` 4, which gives
  // "/usr/lib/mpadec/libmpadec.so". A program directly in the root has no parent separator and
  // gets only the first path.
  if (parent != std::string::npos) {
    paths.push_back(program.substr(0, parent + 1) + "lib/mpadec/" + kPluginFileName);
  }
#endif
  return paths;
}

}  // namespace host
