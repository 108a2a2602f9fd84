// SPDX-License-Identifier: GPL-2.0-or-later
// The file system calls of the host program, with file names in UTF-8 on every system. On
// Windows the names are converted to UTF-16 and the wide-character calls are used, so that any
// name Windows allows can be read and written; elsewhere the names go to the system as they are.
//
// Files are written through SystemFile, the system's own handle without the C library's
// buffering: a file the program creates is created new and exclusively, never through a link,
// and the only existing files opened for writing are devices and pipes that the user named.
#ifndef MPADEC_HOST_FILES_SYSTEM_FILE_H
#define MPADEC_HOST_FILES_SYSTEM_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The file name that stands for standard input or output.
inline bool isStandardStream(const std::string& path) { return path == "-"; }

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What `path` names, links followed; kOther for devices (/dev/null, NUL), pipes and the like.
PathKind kindOf(const std::string& path);

// fopen with a UTF-8 name; errno tells why on failure. For reading only.
std::FILE* openFile(const std::string& path, const char* mode);

// Removes a file; false if it could not be removed.
bool removeFile(const std::string& path);
// Creates a directory and any missing parents; true when it exists afterwards. On failure the
// reason is set.
bool makeDirectories(const std::string& path, std::string& reason);
// The same, listing in `created` the directories it made, parents first.
bool makeDirectories(const std::string& path, std::string& reason,
                     std::vector<std::string>& created);
// Removes the listed directories, the last first, each only while it is empty.
void removeEmptyDirectories(const std::vector<std::string>& directories);

// Which file a name leads to: device and inode, or volume serial number and file index.
struct FileIdentity {
  bool known = false;  // false: no such file (or it could not be asked)
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return known && other.known && device == other.device && index == other.index;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
// Files a run reads (its inputs, the plug-in), which nothing it writes may be. The files given
// at construction (a batch's, of any number) are sorted once and shared by every copy; a copy
// adds its own few (the one file it opens). So no file of a batch copies the batch's list, and
// each question takes the logarithm of its length.
class FileIdentities {
 public:
  FileIdentities() = default;
  explicit FileIdentities(std::vector<FileIdentity> files);
  void add(const FileIdentity& file) { own_.push_back(file); }
  bool contains(const FileIdentity& file) const;

 private:
  std::shared_ptr<const std::vector<FileIdentity>> shared_;  // known ones, sorted
  std::vector<FileIdentity> own_;
};

// The file `path` leads to, links followed.
FileIdentity identityOf(const std::string& path);
// The name itself: a link is not followed.
FileIdentity linkIdentityOf(const std::string& path);
// The file open as the C library's `stream`.
FileIdentity identityOf(std::FILE* stream);

// What a name leads to, asked of the system once for a name that is no link: kindOf and
// identityOf of it (links followed), linkIdentityOf of it, and the permission bits of the
// regular file it leads to (-1 for none, and always on Windows).
struct PathFacts {
  PathKind kind = PathKind::kMissing;
  FileIdentity identity;
  FileIdentity link;
  int permissions = -1;
};
PathFacts factsOf(const std::string& path);
// What an open `stream` is, asked of the system once or twice: the file (identityOf), whether
// it is a directory, whether it is a file on disk that can seek (as opposed to a pipe, FIFO,
// socket, terminal or other device, which give their bytes once, as they arrive), and then its
// size in bytes (-1 when the system does not tell it).
struct StreamFacts {
  FileIdentity identity;
  bool directory = false;
  bool seekable = false;
  std::int64_t size = -1;
};
StreamFacts factsOf(std::FILE* stream);

// The directory part of `path` ("." for none) and the name in it.
std::string directoryOf(const std::string& path);
std::string nameOf(const std::string& path);
// A name as the file system compares names: upper-cased on Windows, whose file systems ignore
// case; unchanged elsewhere.
std::string fileNameKey(const std::string& name);
// True when two names lead to one place: the same name (as the file system compares names) in
// the same directory, or one existing file. "-" is only itself.
bool sameDestination(const std::string& a, const std::string& b);

// An open file of the system, for writing; closed when destroyed. Not copyable.
class SystemFile {
 public:
  SystemFile() = default;
  ~SystemFile();
  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  bool isOpen() const;
  // Writes all `size` bytes; on failure false with the reason.
  bool write(const void* data, std::size_t size, std::string& reason);
  // Moves the write position to `offset` bytes from the start (-1: the end).
  bool seek(std::int64_t offset, std::string& reason);
  // The write position, or -1.
  std::int64_t position() const;
  // Closes; false with the reason when the system reports an error (a late write error).
  bool close(std::string& reason);
  FileIdentity identity() const;
  // A regular file (which can seek), as opposed to a device, pipe or terminal.
  bool isRegular() const;

  // Standard output; not closed by this object.
  static SystemFile standardOutput();
  // An existing file that is no regular file (a device, a named pipe), opened for writing in
  // place: never created, never truncated. Fails when the name leads to a regular file or a
  // directory.
  static SystemFile openDevice(const std::string& path, std::string& reason);

 private:
  friend class TemporaryFile;
#if defined(_WIN32)
  void* handle_ = nullptr;  // HANDLE; null when closed
#else
  int descriptor_ = -1;
#endif
  bool owned_ = true;
};

// A file created new beside its final name, under a name of its own: "." + the start of the
// final name + "." + random letters + ".partial", never longer than 40 bytes. It is created
// exclusively (an existing file or link of that name makes it try another name), and listed
// for removal when the program is interrupted (see installInterruptHandlers). publish() puts
// it in place under the final name; destroyed without a publish, it is removed.
class TemporaryFile {
 public:
  // Creates the file in the directory of `finalPath`. `mode` (POSIX permission bits) is that
  // of the file when published; -1 for the default of a new file.
  TemporaryFile(const std::string& finalPath, int mode, std::string& reason);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return file_.isOpen() || closed_; }
  SystemFile& file() { return file_; }
  // The file created, as asked of it when it was created.
  const FileIdentity& identity() const { return identity_; }
  const std::string& path() const { return path_; }

  // Closes the file (if open) and renames it to its final name. `noted` is what the final
  // name led to (linkIdentityOf) when the run started: if another program has created or
  // replaced the file of that name since, it is left as it is and publish fails. Runs of this
  // program publish one at a time (a lock on the directory, a named mutex on Windows), so two
  // runs writing one name cannot both succeed on each other's bytes. On failure the temporary
  // file is removed and the reason set.
  bool publish(const FileIdentity& noted, std::string& reason);

 private:
  void discard();

  std::string finalPath_;
  std::string path_;
  SystemFile file_;
  FileIdentity identity_;
  bool closed_ = false;
  bool gone_ = false;  // published or removed
};

// Removes the listed temporary files on every signal whose default action ends the program
// (SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGUSR1, ...), then ends it by that signal, or on Windows
// on Ctrl-C, Ctrl-Break (exit status 130) and the closing of its console or session (129). Ignores
// SIGPIPE, so that a closed pipe is a write error. Call first thing in main, before any other
// thread starts: the signals are taken by a thread of their own, so no cleanup runs inside a signal
// handler.
void installInterruptHandlers();

// Puts a standard stream (stdin) into binary mode: no line-end translation on Windows.
void setBinaryMode(std::FILE* stream);

// Reads up to `size` bytes from the system's descriptor of `stream` (bypassing the C library's
// buffer, which must be unused): as many as have arrived, waiting only while none have. 0 at
// the end; -1 on an error, with errno set.
std::ptrdiff_t readAvailable(std::FILE* stream, std::uint8_t* buffer, std::size_t size);

#if defined(_WIN32)
// UTF-8 to UTF-16 and back; malformed sequences become U+FFFD.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace host

#endif  // MPADEC_HOST_FILES_SYSTEM_FILE_H
