// SPDX-License-Identifier: GPL-2.0-or-later
// The file system calls of the host program, with file names in UTF-8 on every system. On
// Windows the names are converted to UTF-16 and the wide-character calls are used, so that any
// name Windows allows can be read and written; elsewhere the names go to the system as they are.
#ifndef MPADEC_HOST_FILES_SYSTEM_FILE_H
#define MPADEC_HOST_FILES_SYSTEM_FILE_H

#include <cstdio>
#include <string>

namespace host {

// The file name that stands for standard input or output.
inline bool isStandardStream(const std::string& path) { return path == "-"; }

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What `path` names; kOther for devices (/dev/null, NUL), pipes and the like.
PathKind kindOf(const std::string& path);

// fopen with a UTF-8 name; errno tells why on failure.
std::FILE* openFile(const std::string& path, const char* mode);

// Renames `from` to `to`, replacing `to` if it exists. On failure returns false with the
// reason.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason);
// Removes a file; false if it could not be removed.
bool removeFile(const std::string& path);
// Creates a directory and any missing parents; true when it exists afterwards. On failure the
// reason is set.
bool makeDirectories(const std::string& path, std::string& reason);

// True when `a` and `b` name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

// Puts a standard stream (stdin, stdout) into binary mode: no line-end translation on Windows.
void setBinaryMode(std::FILE* stream);

#if defined(_WIN32)
// UTF-8 to UTF-16 and back; malformed sequences become U+FFFD.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace host

#endif  // MPADEC_HOST_FILES_SYSTEM_FILE_H
