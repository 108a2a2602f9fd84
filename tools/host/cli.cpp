// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli.h"

#include <exception>
#include <new>

#include "commands.h"
#include "host_error.h"

namespace host {
namespace {

constexpr const char* kProgram = "mpadec-host";

std::size_t parseChunkSize(const std::string& text) {
  std::size_t value = 0;
  bool valid = !text.empty() && text.size() <= 9;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!valid || value == 0 || value > kMaxChunkSize) {
    throw UsageError("--chunk takes a byte count from 1 to " + std::to_string(kMaxChunkSize) +
                     ", not \"" + text + "\"");
  }
  return value;
}

TimeStamps parseTimeStamps(const std::string& text) {
  if (text == "none") return TimeStamps::kNone;
  if (text == "media") return TimeStamps::kMedia;
  throw UsageError("--timestamps takes none or media, not \"" + text + "\"");
}

Command parseCommand(const std::string& word) {
  if (word == "info") return Command::kInfo;
  if (word == "probe") return Command::kProbe;
  if (word == "decode") return Command::kDecode;
  if (word == "help") return Command::kHelp;
  throw UsageError("unknown command \"" + word + "\"");
}

}  // namespace

std::string usageText() {
  return std::string("usage: ") + kProgram +
         " [--plugin PATH] COMMAND [OPTIONS]\n"
         "\n"
         "commands:\n"
         "  info                     list the decoders in the plug-in's table\n"
         "  probe [--json] FILE...   detect the MPEG audio format of each FILE\n"
         "  decode FILE -o OUT       decode FILE through the plug-in to OUT (WAV)\n"
         "\n"
         "options:\n"
         "  --plugin PATH            the plug-in library (default: the one beside this "
         "program)\n"
         "  --json                   probe: print a JSON array\n"
         "  -o, --output OUT         decode: the output file\n"
         "  --raw                    decode: write bare interleaved 16-bit PCM, not WAV\n"
         "  --chunk N                decode: bytes pushed to the plug-in at once (default 4096)\n"
         "  --timestamps none|media  decode: stamp each chunk with no time, or with its start\n"
         "                           time from the detected bit rate (default media)\n"
         "  --log CSV                decode: one line per output sample: time stamp,\n"
         "                           duration (100-ns units), bytes\n"
         "  -h, --help               this text\n"
         "\n"
         "exit status: 0 success, 1 wrong usage, 2 failure\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool haveCommand = false;
  bool optionsEnded = false;
  bool sawJson = false, sawOutput = false, sawRaw = false, sawTimeStamps = false, sawLog = false,
       sawChunk = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!haveCommand) {
        line.command = parseCommand(arg);
        haveCommand = true;
      } else {
        line.files.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    // "--name=value" and "--name value" alike.
    std::string inlineValue;
    bool hasInlineValue = false;
    const std::size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      inlineValue = arg.substr(equals + 1);
      hasInlineValue = true;
      arg.erase(equals);
    }
    auto value = [&]() -> std::string {
      if (hasInlineValue) return inlineValue;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    auto noValue = [&]() {
      if (hasInlineValue) throw UsageError(arg + " takes no value");
    };

    if (arg == "-h" || arg == "--help") {
      noValue();
      line.command = Command::kHelp;
      return line;
    } else if (arg == "--plugin") {
      line.pluginPath = value();
      if (line.pluginPath.empty()) throw UsageError("--plugin needs a path");
    } else if (arg == "--json") {
      noValue();
      line.json = sawJson = true;
    } else if (arg == "-o" || arg == "--output") {
      line.output = value();
      if (line.output.empty()) throw UsageError(arg + " needs a file name");
      sawOutput = true;
    } else if (arg == "--raw") {
      noValue();
      line.raw = sawRaw = true;
    } else if (arg == "--chunk") {
      line.chunkSize = parseChunkSize(value());
      sawChunk = true;
    } else if (arg == "--timestamps") {
      line.timeStamps = parseTimeStamps(value());
      sawTimeStamps = true;
    } else if (arg == "--log") {
      line.logPath = value();
      if (line.logPath.empty()) throw UsageError("--log needs a file name");
      sawLog = true;
    } else {
      throw UsageError("unknown option \"" + arg + "\"");
    }
  }

  if (!haveCommand) throw UsageError("no command given");
  const bool decodeOptions = sawOutput || sawRaw || sawTimeStamps || sawLog || sawChunk;
  switch (line.command) {
    case Command::kHelp:
      break;
    case Command::kInfo:
      if (!line.files.empty()) throw UsageError("info takes no file");
      if (sawJson || decodeOptions) throw UsageError("info takes only --plugin");
      break;
    case Command::kProbe:
      if (line.files.empty()) throw UsageError("probe needs at least one file");
      if (decodeOptions) {
        throw UsageError("-o, --raw, --chunk, --timestamps and --log are for decode");
      }
      break;
    case Command::kDecode:
      if (line.files.size() != 1) throw UsageError("decode takes exactly one file");
      if (!sawOutput) throw UsageError("decode needs -o OUT");
      if (sawJson) throw UsageError("--json is for probe");
      if (line.output == line.logPath) throw UsageError("the output and the log are one file");
      break;
  }
  return line;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive) {
  try {
    const CommandLine line = parseCommandLine(args);
    switch (line.command) {
      case Command::kHelp:
        out << usageText();
        return kExitOk;
      case Command::kInfo:
        return runInfo(line, out);
      case Command::kProbe:
        return runProbe(line, out, err);
      case Command::kDecode:
        return runDecode(line, out, err, interactive);
    }
    return kExitOk;
  } catch (const UsageError& e) {
    err << kProgram << ": " << e.what() << " (see " << kProgram << " --help)\n";
    return kExitUsage;
  } catch (const HostError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    err << kProgram << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace host
