// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/plugin_library.h"

#include <cstdint>
#include <cstring>

#include "host_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace host {
namespace {

#if defined(_WIN32)
constexpr const char* kPluginFileName = "mpadec.dll";

std::string windowsErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

void* openLibrary(const std::string& path, std::string& error) {
  // Do not let Windows put up a dialog box for a library that fails to load.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::string windowsPath = path;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  HMODULE module = LoadLibraryA(windowsPath.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (module == nullptr) error = windowsErrorText(code);
  return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name) {
  FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
  void* address = nullptr;
  static_assert(sizeof(proc) == sizeof(address), "function and object addresses differ");
  std::memcpy(&address, &proc, sizeof(address));
  return address;
}

void closeLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

bool hasDirectory(const std::string& path) {
  return path.find_first_of("/\\:") != std::string::npos;
}
constexpr const char* kCurrentDirectory = ".\\";
#else
constexpr const char* kPluginFileName = "libmpadec.so";

void* openLibrary(const std::string& path, std::string& error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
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

bool isZeroRow(const DecoderInfo& info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (std::size_t i = 0; i < sizeof(DecoderInfo); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string decoderName(const DecoderInfo& info) {
  constexpr std::size_t kUnits = sizeof(info.name) / sizeof(info.name[0]);
  std::string name;
  for (std::size_t i = 0; i < kUnits && info.name[i] != 0; ++i) {
    std::uint32_t code = info.name[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < kUnits && info.name[i + 1] >= 0xDC00 &&
        info.name[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (info.name[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;  // a lone surrogate
    }
    appendUtf8(name, code);
  }
  return name;
}

std::vector<DecoderRow> readDecoderRows(const DecoderInfo* table, const std::string& path) {
  std::vector<DecoderRow> rows;
  for (int index = 0;; ++index) {
    if (index == kMaxDecoderRows) {
      throw fileError(path, "the decoder table has no all-zero end row within " +
                                std::to_string(kMaxDecoderRows) + " rows");
    }
    const DecoderInfo& info = table[index];
    if (isZeroRow(info)) break;
    if (info.detectFormat == nullptr || info.createDecoder == nullptr ||
        info.pushInput == nullptr || info.decode == nullptr || info.resetDecoder == nullptr ||
        info.destroyDecoder == nullptr) {
      throw fileError(path, "decoder table row " + std::to_string(index) + " lacks an entry point");
    }
    DecoderRow row;
    row.index = index;
    row.name = decoderName(info);
    row.fourcc.assign(info.fourcc, sizeof(info.fourcc));
    row.info = &info;
    rows.push_back(row);
  }
  return rows;
}

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // A bare file name means the file in the current directory, not a search of the system's
  // library path.
  std::string openPath = path;
  if (!hasDirectory(openPath)) openPath = kCurrentDirectory + openPath;

  std::string error;
  handle_ = openLibrary(openPath, error);
  if (handle_ == nullptr) throw fileError(path, "cannot load the plug-in: " + error);

  void* symbol = findSymbol(handle_, kGetDecoderInfoArrayName);
  if (symbol == nullptr) {
    closeLibrary(handle_);
    throw fileError(
        path, std::string("not a decoder plug-in: it does not export ") + kGetDecoderInfoArrayName);
  }
  GetDecoderInfoArrayFn getTable = nullptr;
  static_assert(sizeof(getTable) == sizeof(symbol), "function and object addresses differ");
  std::memcpy(&getTable, &symbol, sizeof(getTable));

  try {
    table_ = getTable();
    if (table_ == nullptr) {
      throw fileError(path, std::string(kGetDecoderInfoArrayName) + " returned no table");
    }
    rows_ = readDecoderRows(table_, path);
  } catch (...) {
    closeLibrary(handle_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) closeLibrary(handle_);
}

const DecoderRow* PluginLibrary::findRow(const char fourcc[4]) const {
  for (const DecoderRow& row : rows_) {
    if (std::memcmp(row.info->fourcc, fourcc, sizeof(row.info->fourcc)) == 0) return &row;
  }
  return nullptr;
}

std::string defaultPluginPath() {
#if defined(_WIN32)
  char buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  std::string program = length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : "";
  const std::size_t slash = program.find_last_of("\\/");
#else
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string program = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "";
  const std::size_t slash = program.find_last_of('/');
#endif
  if (slash == std::string::npos) return kPluginFileName;
  const std::string directory = program.substr(0, slash + 1);
#if !defined(_WIN32)
  // Installed, the program is in bin/ and the plug-in in lib/mpadec/.
  const std::string installed = directory + "../lib/mpadec/" + kPluginFileName;
  if (access((directory + kPluginFileName).c_str(), F_OK) != 0 &&
      access(installed.c_str(), F_OK) == 0) {
    return installed;
  }
#endif
  return directory + kPluginFileName;
}

}  // namespace host
