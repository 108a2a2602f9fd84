// SPDX-License-Identifier: GPL-2.0-or-later
// Loads the built plug-in as a host does (dlopen or LoadLibrary) and resolves its one export.
//
// MPADEC_PLUGIN_PATH names the library: an absolute path on Linux; on Windows the bare file
// name, which the loader finds beside the test program, as a host finds its plug-ins.
#ifndef MPADEC_TESTS_PLUGIN_PLUGIN_LOADER_H
#define MPADEC_TESTS_PLUGIN_PLUGIN_LOADER_H

#include <cstring>
#include <string>

#include "plugin/records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mpadec_test {

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const char* path = MPADEC_PLUGIN_PATH) {
#if defined(_WIN32)
    module_ = LoadLibraryA(path);
    if (module_ == nullptr) {
      error_ = std::string("LoadLibrary failed for ") + path;
      return;
    }
    FARPROC proc = GetProcAddress(module_, kGetDecoderInfoArrayName);
    if (proc != nullptr) std::memcpy(&get_, &proc, sizeof get_);
#else
    module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
      error_ = dlerror();
      return;
    }
    void* symbol = dlsym(module_, kGetDecoderInfoArrayName);
    if (symbol != nullptr) std::memcpy(&get_, &symbol, sizeof get_);
#endif
    if (get_ == nullptr) error_ = "no export GetDecoderInfoArray";
  }

  ~LoadedPlugin() {
    if (module_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(module_);
#else
    dlclose(module_);
#endif
  }

  bool ok() const { return get_ != nullptr; }
  const std::string& error() const { return error_; }
  GetDecoderInfoArrayFn get() const { return get_; }
  const DecoderInfo* table() const { return get_(); }

  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

 private:
#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
  GetDecoderInfoArrayFn get_ = nullptr;
  std::string error_;
};

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_PLUGIN_PLUGIN_LOADER_H
