// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host: loads the decoder plug-in as a host media framework does and drives it through
// its descriptor table, to list its decoders, probe files and decode them to PCM.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "files/system_file.h"
#include "host_error.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr const char* kClosedOutput = "mpadec-host: standard output is closed\n";

// Every command's output is flushed and checked at the end: a full disk or a closed pipe is a
// failure, not a success with part of the text.
int checkedStatus(int status, std::ostream& out, std::ostream& err) {
  out.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int code = errno;
  if (flushed && !std::ferror(stdout) && !out.fail()) return status;
  err << "mpadec-host: standard output: write error"
      << (code != 0 ? std::string(": ") + std::strerror(code) : std::string()) << "\n";
  return status == host::kExitOk ? host::kExitFailure : status;
}

// Each file decoded takes some megabytes of buffers (the plug-in's instance and its PCM
// buffers, the output's buffer) and frees them when it is done. glibc would give most of that
// back to the system after every file (blocks above its mmap threshold, and the free top of the
// heap above its trim threshold) and take it back for the next, every page faulted in afresh: on
// a batch of short clips, a large part of the time of each. So what the program frees stays
// in its heap for the next file: blocks up to 16 MiB come from the heap, which keeps up to
// 128 MiB free at its top. The heap stays at its high-water mark, the buffers of the files
// decoded at once.
void keepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

}  // namespace

#if defined(_WIN32)
namespace {

// Text for a Windows console: the program's UTF-8 turned into UTF-16 for WriteConsoleW, so that
// any file name shows as it is. A stream that is redirected gets the UTF-8 bytes unchanged.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      pending_.push_back(static_cast<char>(c));
      if (c == '\n') sync();
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    pending_.append(data, static_cast<std::size_t>(size));
    if (pending_.find('\n') != std::string::npos) sync();
    return size;
  }
  int sync() override {
    // Keep an incomplete UTF-8 sequence at the end for the next write.
    std::size_t complete = pending_.size();
    std::size_t back = 0;
    while (back < 4 && back < complete &&
           (static_cast<unsigned char>(pending_[complete - 1 - back]) & 0xC0) == 0x80) {
      ++back;
    }
    if (back < complete) {
      const unsigned char lead = static_cast<unsigned char>(pending_[complete - 1 - back]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) complete -= back + 1;
    }
    const std::wstring wide = host::widen(pending_.substr(0, complete));
    DWORD written = 0;
    if (!wide.empty()) {
      WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    pending_.erase(0, complete);
    return 0;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// Windows hands the program its arguments in UTF-16 (wmain); they go on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  keepFreedMemory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host::narrow(argv[i]));
  const HANDLE outHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errHandle = GetStdHandle(STD_ERROR_HANDLE);
  ConsoleBuffer outConsole(outHandle);
  ConsoleBuffer errConsole(errHandle);
  std::ostream outStream(isConsole(outHandle) ? &outConsole : std::cout.rdbuf());
  std::ostream errStream(isConsole(errHandle) ? &errConsole : std::cerr.rdbuf());
  host::installInterruptHandlers();
  SetLastError(NO_ERROR);
  if (outHandle == nullptr || outHandle == INVALID_HANDLE_VALUE ||
      (GetFileType(outHandle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)) {
    errStream << kClosedOutput;
    return host::kExitFailure;
  }
  const bool interactive = _isatty(_fileno(stderr)) != 0;
  const int status =
      checkedStatus(host::run(args, outStream, errStream, interactive), outStream, errStream);
  errStream.flush();
  return status;
}
#else
int main(int argc, char** argv) {
  keepFreedMemory();
  // A standard stream closed by the caller gets /dev/null, so that no file the program opens
  // takes its number (the summary would go into the output file). Standard output must be
  // there: the command's result goes to it.
  const bool outputClosed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) >= 0) continue;
    const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
  host::installInterruptHandlers();
  if (outputClosed) {
    std::cerr << kClosedOutput;
    return host::kExitFailure;
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool interactive = isatty(fileno(stderr)) != 0;
  return checkedStatus(host::run(args, std::cout, std::cerr, interactive), std::cout, std::cerr);
}
#endif
