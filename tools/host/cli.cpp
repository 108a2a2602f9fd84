// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <map>
#include <memory>
#include <new>

#include "commands.h"
#include "files/system_file.h"
#include "host_error.h"
#include "mpadec_version.h"

namespace host {
namespace {

constexpr const char* kProgram = "mpadec-host";

// Digits only, 1 to `max`; else a UsageError with `what` ("--chunk takes a byte count").
std::size_t parseCount(const std::string& text, std::size_t max, const std::string& what) {
  std::size_t value = 0;
  bool valid = !text.empty() && text.size() <= 9;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!valid || value == 0 || value > max) {
    throw UsageError(what + " from 1 to " + std::to_string(max) + ", not \"" + text + "\"");
  }
  return value;
}

// Seconds as digits with an optional fraction ("90", "1.25"), to 100-ns units.
std::int64_t parseSeconds(const std::string& option, const std::string& text) {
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

TimeStamps parseTimeStamps(const std::string& text) {
  if (text == "none") return TimeStamps::kNone;
  if (text == "media") return TimeStamps::kMedia;
  throw UsageError("--timestamps takes none or media, not \"" + text + "\"");
}

// The options as text, checked and converted once CLI11 has sorted the arguments.
struct RawOptions {
  std::string chunk;
  std::string jobs;
  std::string timeStamps;
  std::string start;
  std::string end;
  std::string length;
};

// The command-line grammar. CLI11 sorts the arguments into `line` and `raw`.
struct Grammar {
  CLI::App app{
      "Loads the mpadec decoder plug-in as a host media framework does, and lists its\n"
      "decoders, probes files or decodes them to PCM.",
      kProgram};
  CLI::App* help = nullptr;
  CLI::App* info = nullptr;
  CLI::App* probe = nullptr;
  CLI::App* decode = nullptr;
  CLI::Option* output = nullptr;
  CLI::Option* outputDir = nullptr;
  CLI::Option* log = nullptr;
  CLI::Option* jobs = nullptr;
  CLI::Option* chunk = nullptr;
  CLI::Option* timeStamps = nullptr;
  CLI::Option* start = nullptr;
  CLI::Option* end = nullptr;
  CLI::Option* length = nullptr;

  Grammar(CommandLine& line, RawOptions& raw) {
    app.set_help_flag("-h,--help", "print this text and exit");
    app.set_version_flag("--version", versionText().substr(0, versionText().size() - 1),
                         "print the program's version and exit");
    app.add_option("--plugin", line.pluginPath,
                   "the plug-in library (default: the one beside this program)")
        ->type_name("PATH")
        ->check([](const std::string& v) { return v.empty() ? "--plugin needs a path" : ""; });
    // "/path" is a file name, not an option, on every system.
    app.allow_windows_style_options(false);
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.footer(
        "Run 'mpadec-host COMMAND --help' for a command's options. A FILE or OUT of \"-\" is\n"
        "standard input or output. Exit status: 0 success, 1 wrong usage, 2 failure.");

    help = app.add_subcommand("help", "print this text");
    info = app.add_subcommand("info", "list the decoders in the plug-in's table");

    probe = app.add_subcommand("probe", "detect the MPEG audio format of each FILE");
    probe->add_option("FILE", line.files, "the files to probe")->required();
    probe->add_flag("--json", line.json, "print a JSON array, one object a file");

    decode = app.add_subcommand("decode", "decode FILE to OUT (WAV), or several files into OUTDIR");
    decode->add_option("FILE", line.files, "the files to decode")->required();
    output = decode->add_option("-o,--output", line.output, "the output file (one FILE)")
                 ->type_name("OUT");
    outputDir = decode
                    ->add_option("-d,--output-dir", line.outputDir,
                                 "write OUTDIR/NAME.wav (.raw) for each NAME.EXT")
                    ->type_name("OUTDIR");
    jobs =
        decode
            ->add_option("-j,--jobs", raw.jobs, "files decoded at once (default: as many as cores)")
            ->type_name("N");
    decode->add_flag("--raw", line.raw, "write bare interleaved 16-bit PCM, not WAV");
    chunk =
        decode
            ->add_option("--chunk", raw.chunk, "bytes pushed to the plug-in at once (default 4096)")
            ->type_name("N");
    timeStamps = decode
                     ->add_option("--timestamps", raw.timeStamps,
                                  "chunks carry no time, or their media time (default)")
                     ->type_name("none|media");
    log = decode
              ->add_option("--log", line.logPath,
                           "write each output sample's time, duration and size")
              ->type_name("CSV");
    start = decode->add_option("--start", raw.start, "start the output at this time")
                ->type_name("SECONDS");
    end = decode->add_option("--end", raw.end, "end the output at this time")->type_name("SECONDS");
    length = decode->add_option("--length", raw.length, "end the output this long after its start")
                 ->type_name("SECONDS");
    decode->add_flag("--gapless,!--no-gapless", line.gapless,
                     "trim a LAME tag's encoder delay and padding (default on)");
  }
};

// CLI11's message for an argument that is no command names the command.
[[noreturn]] void rethrowParseError(const CLI::ParseError& e, const std::vector<std::string>& args,
                                    const Grammar& grammar) {
  if (grammar.app.get_subcommands().empty()) {
    for (const std::string& arg : args) {
      if (arg.empty() || arg[0] == '-') continue;
      try {
        grammar.app.get_subcommand(arg);
      } catch (const CLI::OptionNotFound&) {
        throw UsageError("unknown command \"" + arg + "\"");
      }
      break;
    }
  }
  throw UsageError(e.what());
}

void checkDecode(CommandLine& line, const Grammar& g) {
  const bool toFile = g.output->count() != 0;
  const bool toDir = g.outputDir->count() != 0;
  if (toFile && toDir) throw UsageError("-o and -d exclude each other");
  if (!toFile && !toDir) {
    throw UsageError(line.files.size() == 1 ? "decode needs -o OUT"
                                            : "decode of several files needs -d OUTDIR");
  }
  if (toFile) {
    if (line.output.empty()) throw UsageError("-o needs a file name");
    if (line.files.size() != 1) {
      throw UsageError("decode takes one file with -o; several need -d OUTDIR");
    }
    if (line.output == line.logPath) throw UsageError("the output and the log are one file");
  }
  if (toDir) {
    if (line.outputDir.empty()) throw UsageError("-d needs a directory name");
    if (g.log->count() != 0) throw UsageError("--log takes one file decoded with -o");
    std::map<std::string, std::string> inputOf;
    for (const std::string& file : line.files) {
      if (file == "-") throw UsageError("standard input (-) takes -o, not -d");
      const std::string output = batchOutputPath(line.outputDir, file, line.raw);
      // Compared as the file system compares names (Song.wav and song.wav are one on Windows).
      const auto [at, added] = inputOf.emplace(fileNameKey(output), file);
      if (!added) {
        throw UsageError(at->second + " and " + file + " would both be decoded to " + output);
      }
    }
  }
  if (g.log->count() != 0 && line.logPath.empty()) throw UsageError("--log needs a file name");
  if (g.end->count() != 0 && g.length->count() != 0) {
    throw UsageError("--end and --length exclude each other");
  }
}

}  // namespace

std::string versionText() { return std::string(kProgram) + " " + MPADEC_VERSION + "\n"; }

std::string usageText() {
  CommandLine line;
  RawOptions raw;
  const Grammar grammar(line, raw);
  return grammar.app.help();
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  RawOptions raw;
  Grammar grammar(line, raw);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    grammar.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.command = Command::kHelp;
    line.helpText = grammar.app.help();
    return line;
  } catch (const CLI::CallForVersion&) {
    line.command = Command::kVersion;
    return line;
  } catch (const CLI::ParseError& e) {
    rethrowParseError(e, args, grammar);
  }

  if (grammar.help->parsed()) {
    line.command = Command::kHelp;
    line.helpText = usageText();
  } else if (grammar.info->parsed()) {
    line.command = Command::kInfo;
  } else if (grammar.probe->parsed()) {
    line.command = Command::kProbe;
  } else if (grammar.decode->parsed()) {
    line.command = Command::kDecode;
    if (grammar.chunk->count() != 0)
      line.chunkSize = parseCount(raw.chunk, kMaxChunkSize, "--chunk takes a byte count");
    if (grammar.jobs->count() != 0) line.jobs = parseCount(raw.jobs, kMaxJobs, "-j takes a count");
    if (grammar.timeStamps->count() != 0) line.timeStamps = parseTimeStamps(raw.timeStamps);
    if (grammar.start->count() != 0) line.startTime = parseSeconds("--start", raw.start);
    if (grammar.end->count() != 0) line.endTime = parseSeconds("--end", raw.end);
    checkDecode(line, grammar);
    const std::int64_t start = line.startTime == kNoTime ? 0 : line.startTime;
    if (grammar.length->count() != 0) {
      const std::int64_t length = parseSeconds("--length", raw.length);
      if (length == 0) throw UsageError("--length must be more than 0");
      line.endTime = start + length;
    } else if (line.endTime != kNoTime && line.endTime <= start) {
      throw UsageError("--end must lie behind --start");
    }
  } else {
    throw UsageError("no command given");
  }
  return line;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive) {
  try {
    const CommandLine line = parseCommandLine(args);
    switch (line.command) {
      case Command::kHelp:
        out << line.helpText;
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
