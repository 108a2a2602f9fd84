// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli.h"

#include <exception>
#include <new>

#include "commands.h"
#include "host_error.h"
#include "mpadec_version.h"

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

// Seconds as digits with an optional fraction ("90", "1.25"), to 100-ns units.
std::int64_t parseSeconds(const std::string& text, const std::string& option) {
  constexpr int kMaxWholeDigits = 9;  // up to about 31 years
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  int wholeDigits = 0;
  int fractionDigits = 0;
  bool inFraction = false;
  bool valid = !text.empty();
  for (const char c : text) {
    if (c == '.' && !inFraction) {
      inFraction = true;
    } else if (c >= '0' && c <= '9') {
      if (!inFraction) {
        whole = whole * 10 + (c - '0');
        if (++wholeDigits > kMaxWholeDigits) valid = false;
      } else if (fractionDigits < 7) {  // finer than 100 ns is dropped
        fraction = fraction * 10 + (c - '0');
        ++fractionDigits;
      }
    } else {
      valid = false;
    }
  }
  if (wholeDigits == 0 && fractionDigits == 0) valid = false;
  if (!valid) {
    throw UsageError(option + " takes a time in seconds such as 12 or 1.5, not \"" + text + "\"");
  }
  for (int i = fractionDigits; i < 7; ++i) fraction *= 10;
  return whole * 10000000 + fraction;
}

std::size_t parseJobs(const std::string& text) {
  std::size_t value = 0;
  bool valid = !text.empty() && text.size() <= 3;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!valid || value == 0 || value > kMaxJobs) {
    throw UsageError("-j takes a count from 1 to " + std::to_string(kMaxJobs) + ", not \"" + text +
                     "\"");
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

std::string versionText() { return std::string(kProgram) + " " + MPADEC_VERSION + "\n"; }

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
         "  --start SECONDS          decode: start there: the whole decode's samples from that\n"
         "                           time on, exact to the sample\n"
         "  --end SECONDS            decode: end there (exclusive), exact to the sample\n"
         "  --length SECONDS         decode: end that long after the start\n"
         "  -j, --jobs N             decode: decode on N decoder instances in parallel threads,\n"
         "                           the same bytes (default 1)\n"
         "  --gapless, --no-gapless  decode: trim the encoder delay and padding that a LAME\n"
         "                           tag gives, so the PCM has the source's length (default on)\n"
         "  -h, --help               this text\n"
         "  --version                the program's version\n"
         "\n"
         "exit status: 0 success, 1 wrong usage, 2 failure\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool haveCommand = false;
  bool optionsEnded = false;
  bool sawJson = false, sawOutput = false, sawRaw = false, sawTimeStamps = false, sawLog = false,
       sawChunk = false, sawStart = false, sawGapless = false, sawEnd = false, sawLength = false,
       sawJobs = false;
  std::int64_t length = kNoTime;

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
    } else if (arg == "--version") {
      noValue();
      line.command = Command::kVersion;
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
    } else if (arg == "--start") {
      line.startTime = parseSeconds(value(), arg);
      sawStart = true;
    } else if (arg == "--end") {
      line.endTime = parseSeconds(value(), arg);
      sawEnd = true;
    } else if (arg == "--length") {
      length = parseSeconds(value(), arg);
      sawLength = true;
    } else if (arg == "-j" || arg == "--jobs") {
      line.jobs = parseJobs(value());
      sawJobs = true;
    } else if (arg == "--gapless" || arg == "--no-gapless") {
      noValue();
      line.gapless = arg == "--gapless";
      sawGapless = true;
    } else if (arg == "--log") {
      line.logPath = value();
      if (line.logPath.empty()) throw UsageError("--log needs a file name");
      sawLog = true;
    } else {
      throw UsageError("unknown option \"" + arg + "\"");
    }
  }

  if (!haveCommand) throw UsageError("no command given");
  const bool decodeOptions = sawOutput || sawRaw || sawTimeStamps || sawLog || sawChunk ||
                             sawStart || sawGapless || sawEnd || sawLength || sawJobs;
  switch (line.command) {
    case Command::kHelp:
    case Command::kVersion:
      break;
    case Command::kInfo:
      if (!line.files.empty()) throw UsageError("info takes no file");
      if (sawJson || decodeOptions) throw UsageError("info takes only --plugin");
      break;
    case Command::kProbe:
      if (line.files.empty()) throw UsageError("probe needs at least one file");
      if (decodeOptions) {
        throw UsageError(
            "-o, --raw, --chunk, --timestamps, --log, --start, --end, --length, -j and "
            "--gapless are for decode");
      }
      break;
    case Command::kDecode:
      if (line.files.size() != 1) throw UsageError("decode takes exactly one file");
      if (!sawOutput) throw UsageError("decode needs -o OUT");
      if (sawJson) throw UsageError("--json is for probe");
      if (line.output == line.logPath) throw UsageError("the output and the log are one file");
      if (sawEnd && sawLength) throw UsageError("--end and --length exclude each other");
      {
        const std::int64_t start = sawStart ? line.startTime : 0;
        if (sawLength) {
          if (length == 0) throw UsageError("--length must be more than 0");
          line.endTime = start + length;
        }
        if (sawEnd && line.endTime <= start) {
          throw UsageError("--end must lie behind --start");
        }
      }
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
      case Command::kVersion:
        out << versionText();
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
