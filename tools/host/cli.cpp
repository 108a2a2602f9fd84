// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <new>

#include "commands.h"
#include "files/system_file.h"
#include "host_error.h"
#include "mpadec_version.h"
#include "output/pcm_writer.h"
#include "output/report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {
namespace {

// Turns the program's arguments into a CommandLine, runs the command it names and maps each
// failure to an exit status. Grammar binds CLI11's options to a CommandLine and to the raw strings
// and flags of GivenOptions. After the parse, parseCommandLine() converts those strings and checks
// the options against each other, so wrong usage is refused before a command starts. The
// converters and checks throw UsageError, and run() prints it as one line. Grammar keeps
// references to both structures, so they must be declared before it and outlive it.
constexpr const char* kProgram = "mpadec-host";

// Decimal digits of a second that a time unit resolves (7 for 100 ns).
constexpr int decimalDigitsOf(std::int64_t unitsPerSecond) {
  int digits = 0;
  // Counts the divisions by ten until 1 is left: 10000000 takes seven, and 1 takes none. The unit
  // count must be a power of ten, or the scaling of the fraction in parseTime() would not be
  // exact.
  for (; unitsPerSecond > 1; unitsPerSecond /= 10) ++digits;
  return digits;
}
constexpr int kFractionDigits = decimalDigitsOf(kTimeUnitsPerSecond);

// Digits only, 1 to `max`; else a UsageError with `what` ("--chunk takes a byte count").
std::size_t parseCount(const std::string& text, std::size_t max, const std::string& what) {
  std::size_t value = 0;
  // Nine digits at most keep `value` below 10^9, which fits a 32-bit std::size_t. The limit counts
  // characters, so ten digits with leading zeros are refused whatever their value.
  bool valid = !text.empty() && text.size() <= 9;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    // `valid` never turns true again, so nothing is added up once a character or the length is
    // refused, and a very long text cannot overflow.
    if (valid) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!valid || value == 0 || value > max) {
    throw UsageError(what + " from 1 to " + std::to_string(max) + ", not \"" + text + "\"");
  }
  return value;
}

// A time as seconds ("90", "1.25") or as [[hh:]mm:]ss[.frac] ("1:30", "1:02:03.5"), to 100-ns
// units, in integers throughout: the sample position computed from it is exact. Minutes and
// seconds behind a colon are below 60; the first field may be larger ("90:00"). Digits finer
// than 100 ns are dropped.
std::int64_t parseTime(const std::string& option, const std::string& text) {
  // Bounds the result as well: 999999999 seconds in 100-ns units are about 10^16, far inside 64
  // bits, so parseRange() can add two such times.
  constexpr std::int64_t kMaxSeconds = 999999999;  // about 31 years
  constexpr int kMaxFieldDigits = 9;
  // Returns the error instead of throwing it, so that each `throw refuse()` visibly ends its path
  // and all of them carry the same message.
  const auto refuse = [&]() {
    return UsageError(option + " takes a time in seconds or [[hh:]mm:]ss[.frac] such as 12, 1.5 " +
                      "or 1:30, not \"" + text + "\"");
  };
  // Starts with one empty field, so back() is valid even for an empty text. "1:30" gives "1" and
  // "30"; "1:" gives "1" and an empty field, which is refused further down.
  std::vector<std::string> fields{""};
  for (const char c : text) {
    if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (fields.size() > 3) throw refuse();

  // Every field but the last: digits only. Nine digits of hours stay far from overflowing.
  std::int64_t seconds = 0;
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    const std::string& f = fields[i];
    // Only the first field may have up to nine digits; a middle one has one or two. The empty
    // field of "1::2" stops here.
    if (f.empty() || f.size() > (i == 0 ? kMaxFieldDigits : 2)) throw refuse();
    std::int64_t value = 0;
    for (const char c : f) {
      if (c < '0' || c > '9') throw refuse();
      value = value * 10 + (c - '0');
    }
    // Of the fields in this loop, only the minutes of hh:mm:ss have i != 0, so the first field may
    // pass 59.
    if (i != 0 && value >= 60) throw refuse();
    // Carries the fields in base 60: "1:02:03.5" gives 1, then 62 here, and the last field makes
    // it 62 * 60 + 3 = 3723 seconds.
    seconds = seconds * 60 + value;
  }

  // The last field: seconds with an optional fraction.
  const std::string& last = fields.back();
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  int wholeDigits = 0;
  int fractionDigits = 0;
  bool inFraction = false;
  for (const char c : last) {
    if (c == '.' && !inFraction) {
      // A second point fails the test above and is no digit either, so "1.2.3" ends in the refusal
      // below.
      inFraction = true;
    } else if (c >= '0' && c <= '9') {
      if (!inFraction) {
        whole = whole * 10 + (c - '0');
        // The count is checked after the digit is added, so `whole` may briefly hold ten digits,
        // which 64 bits take easily.
        if (++wholeDigits > kMaxFieldDigits) throw refuse();
      } else if (fractionDigits < kFractionDigits) {  // finer than a time unit is dropped
        fraction = fraction * 10 + (c - '0');
        ++fractionDigits;
      }
    } else {
      throw refuse();
    }
  }
  // Refuses an empty text and a lone ".", but lets "5." and ".5" through: digits on one side of
  // the point are enough.
  if (wholeDigits == 0 && fractionDigits == 0) throw refuse();
  // Behind a colon the seconds need one or two whole digits, so "1:.5" is refused although ".5"
  // alone is a time. "1:5" is taken as 65 seconds.
  if (fields.size() > 1 && (wholeDigits == 0 || wholeDigits > 2 || whole >= 60)) throw refuse();
  seconds = fields.size() > 1 ? seconds * 60 + whole : whole;
  // Catches what the digit limits let through: "999999999:00" is nearly 6 * 10^10 seconds, which
  // still fits the integer but not the range.
  if (seconds > kMaxSeconds) throw refuse();
  std::int64_t unitsPerDigit = kTimeUnitsPerSecond;  // of the fraction's last digit
  // Scales by the digits read: for "1.25" the fraction is 25 with two digits, so a digit is worth
  // 10000000 / 100 = 100000 units and the result is 10000000 + 2500000.
  for (int i = 0; i < fractionDigits; ++i) unitsPerDigit /= 10;
  return seconds * kTimeUnitsPerSecond + fraction * unitsPerDigit;
}

// Matches the two words exactly, in lower case; an empty value is refused like any other text.
TimeStamps parseTimeStamps(const std::string& text) {
  if (text == "none") return TimeStamps::kNone;
  if (text == "media") return TimeStamps::kMedia;
  throw UsageError("--timestamps takes none or media, not \"" + text + "\"");
}

// The options as given, checked and converted once CLI11 has sorted the arguments.
struct GivenOptions {
  // The values stay text here so that parseCount(), parseTime() and parseTimeStamps() can refuse a
  // bad one in the program's own words. Whether an option was given is asked of its CLI::Option,
  // not of an empty string.
  std::string chunk;
  std::string jobs;
  std::string timeStamps;
  std::string start;
  std::string end;
  std::string length;
  // Opposite flags have a member each, so that giving both can be told apart from giving one and
  // be refused.
  bool quiet = false;
  bool verbose = false;
  bool gapless = false;
  bool noGapless = false;
  bool rawPcm = false;
  bool wav = false;
};

// The command-line grammar. CLI11 sorts the arguments into `line` and `given`.
struct Grammar {
  CLI::App app{
      "Loads the mpadec decoder plug-in as a host media framework does, and lists its\n"
      "decoders, probes files or decodes them to PCM.",
      kProgram};
  // These pointers are owned by `app` and valid as long as it is. They stay in the struct because
  // the checks after the parse ask them for parsed() and count().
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
  // probe and decode write their times into the same strings of `given`, which works because one
  // run parses one command. The counts belong to each option object, so probe needs pointers of
  // its own.
  CLI::Option* probeStart = nullptr;
  CLI::Option* probeEnd = nullptr;
  CLI::Option* probeLength = nullptr;

  // -q and -v on a command.
  void addVerbosity(CLI::App* command, GivenOptions& given) {
    command->add_flag("-q,--quiet", given.quiet, "print errors only");
    command->add_flag("-v,--verbose", given.verbose,
                      "print each file's details too: tags, frames, trimming");
  }

  // --gapless and --no-gapless on a command: `what` the first does (the default).
  void addGapless(CLI::App* command, GivenOptions& given, const std::string& what) {
    command->add_flag("--gapless", given.gapless, what + " (the default)");
    command->add_flag("--no-gapless", given.noGapless, "keep every decoded sample");
  }

  // Settings that subcommands inherit, such as fallthrough and the Windows option style, are
  // copied when a subcommand is added. They must therefore be set on `app` before the first
  // add_subcommand().
  Grammar(CommandLine& line, GivenOptions& given) {
    app.set_help_flag("-h,--help", "print this text and exit");
    // Cuts off the newline that versionText() ends with. For --version, run() prints versionText()
    // itself and not this string.
    app.set_version_flag("--version", versionText().substr(0, versionText().size() - 1),
                         "print the program's version and exit");
    // CLI11 takes an empty string from a check as success. An empty path is refused because
    // pluginPathsOf() would read it as no path given and load the default plug-in.
    app.add_option("--plugin", line.pluginPath,
                   "the plug-in library (default: the one beside this program; on Linux, then "
                   "../lib/mpadec/libmpadec.so from it)")
        ->type_name("PATH")
        ->check([](const std::string& v) { return v.empty() ? "--plugin needs a path" : ""; });
    // "/path" is a file name, not an option, on every system.
    app.allow_windows_style_options(false);
    // Zero commands are allowed here so that parseCommandLine() can report a missing one itself.
    app.require_subcommand(0, 1);
    // Lets an option that a command does not know go up to `app`, so --plugin may also stand
    // behind the command.
    app.fallthrough();
    // CLI11's own words in the help, in the program's.
    app.get_formatter()->label("REQUIRED", "(required)");
    app.footer(
        "Run 'mpadec-host COMMAND --help' for a command's options. A FILE or OUT of \"-\" is\n"
        "standard input or output. Exit status: 0 success, 1 wrong usage, 2 failure.\n"
        "A FILE that cannot seek (-, a pipe, a FIFO, a socket, a device) is decoded as it\n"
        "arrives, of any length, on one thread (-j is ignored); probe reads it whole first\n"
        "(at most 1 GiB), for its duration and the tags at its end.\n"
        "A change of sample rate, layer or channels inside a stream is converted to its\n"
        "first format (mono to both channels, stereo to the mean, rates by libsoxr),\n"
        "with a note on standard error.");

    help = app.add_subcommand("help", "print this text");
    info = app.add_subcommand("info", "list the decoders in the plug-in's table");

    probe = app.add_subcommand("probe", "detect the MPEG audio format of each FILE");
    // A missing FILE makes CLI11 throw RequiredError, which rethrowParseError() words as "probe
    // needs at least one FILE". decode fills the same list.
    probe->add_option("FILE", line.files, "the files to probe")->required()->type_name("");
    probe->add_flag("--json", line.json, "print a JSON array, one object a file");
    addVerbosity(probe, given);
    // The duration shown is that of a decode with the same options.
    probeStart = probe->add_option("--start", given.start, "the duration from this time on")
                     ->type_name("TIME");
    probeEnd =
        probe->add_option("--end", given.end, "the duration up to this time")->type_name("TIME");
    probeLength =
        probe->add_option("--length", given.length, "the duration up to this long after the start")
            ->type_name("TIME");
    addGapless(probe, given, "the duration after trimming a LAME tag's delay and padding");

    decode = app.add_subcommand("decode", "decode FILE to OUT (WAV), or several files into OUTDIR");
    decode->add_option("FILE", line.files, "the files to decode")->required()->type_name("");
    output = decode->add_option("-o,--output", line.output, "the output file (one FILE)")
                 ->type_name("OUT");
    outputDir = decode
                    ->add_option("-d,--output-dir", line.outputDir,
                                 "write OUTDIR/NAME.wav (.raw) for each NAME.EXT")
                    ->type_name("OUTDIR");
    jobs = decode
               ->add_option("-j,--jobs", given.jobs,
                            "one FILE: threads decoding it (default 1; one for a\n"
                            "stream that cannot seek; each run of one format in turn);\n"
                            "several: workers for the files and their segments\n"
                            "(default: as many as cores)")
               ->type_name("N");
    decode->add_flag("--raw", given.rawPcm, "write bare interleaved 16-bit PCM, not WAV");
    decode->add_flag("--wav", given.wav,
                     "write WAV (the default), even to an OUT named as another format");
    chunk = decode
                ->add_option("--chunk", given.chunk,
                             "bytes pushed to the plug-in at once (default 4096)")
                ->type_name("N");
    timeStamps = decode
                     ->add_option("--timestamps", given.timeStamps,
                                  "chunks carry no time, or their media time (default)")
                     ->type_name("none|media");
    log = decode
              ->add_option("--log", line.logPath,
                           "write each output sample's time, duration and size")
              ->type_name("CSV");
    start = decode
                ->add_option("--start", given.start,
                             "start the output at this time: seconds (12.5)\n"
                             "or [[hh:]mm:]ss[.frac] (1:30, 1:02:03.5)")
                ->type_name("TIME");
    end = decode->add_option("--end", given.end, "end the output at this time")->type_name("TIME");
    length =
        decode->add_option("--length", given.length, "end the output this long after its start")
            ->type_name("TIME");
    addGapless(decode, given, "trim a LAME tag's encoder delay and padding");
    decode->add_flag("--strict", line.strict,
                     "fail on a damaged stream (frames lost, junk, a cut frame)\n"
                     "or a change of format inside it, writing nothing");
    decode->add_flag("--no-convert", line.noConvert,
                     "a change of sample rate or channels inside a stream is not\n"
                     "converted to the first format (a WAV output fails; raw PCM\n"
                     "holds the PCM as decoded)");
    addVerbosity(decode, given);
  }
};

// The command whose arguments CLI11 was parsing, or null before any.
const CLI::App* parsedCommand(const Grammar& grammar) {
  for (const CLI::App* command : {grammar.help, grammar.info, grammar.probe, grammar.decode}) {
    if (command->parsed()) return command;
  }
  return nullptr;
}

// CLI11's errors in the words of the program's other messages.
[[noreturn]] void rethrowParseError(const CLI::ParseError& e, const std::vector<std::string>& args,
                                    const Grammar& grammar) {
  const CLI::App* command = parsedCommand(grammar);
  if (command == nullptr) {
    for (const std::string& arg : args) {
      if (arg.empty() || arg[0] == '-') continue;
      try {
        // get_subcommand() serves as the lookup: it throws OptionNotFound for a name that is no
        // command. The first word without a leading dash settles it, hence the break below.
        grammar.app.get_subcommand(arg);
      } catch (const CLI::OptionNotFound&) {
        throw UsageError("unknown command \"" + arg + "\"");
      }
      break;
    }
  }
  const std::string where = command != nullptr ? " for " + command->get_name() : std::string();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // With `true`, the arguments left over by the subcommands are gathered too, not only those of
    // `app`.
    std::vector<std::string> extras = grammar.app.remaining(true);
    if (extras.empty()) extras = grammar.app.remaining();
    const std::string first = extras.empty() ? std::string() : extras.front();
    // An argument in front of the command is the program's, not the command's.
    const auto firstAt = std::find(args.begin(), args.end(), first);
    // find() returns its end, firstAt, when the command's name does not come before the argument.
    // For "--bogus info" that holds and the message names no command; for "info --bogus" it ends
    // in " for info".
    const bool beforeCommand =
        command != nullptr && std::find(args.begin(), firstAt, command->get_name()) == firstAt;
    const std::string place = beforeCommand ? std::string() : where;
    // A lone "-" stands for a standard stream, so it is reported as an argument and not as an
    // option.
    if (!first.empty() && first[0] == '-' && first != "-") {
      throw UsageError("unknown option " + first + place);
    }
    throw UsageError("unexpected argument \"" + first + "\"" + place);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && command != nullptr) {
    throw UsageError(command->get_name() + " needs at least one FILE");
  }
  // "--output: 1 required OUT missing"
  const std::string text = e.what();
  const std::size_t colon = text.find(": ");
  const std::size_t required = text.find(" required ");
  const std::size_t missing = text.rfind(" missing");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && colon != std::string::npos &&
      required != std::string::npos && missing != std::string::npos && required < missing) {
    // 10 is the length of " required ". In the example above that word starts at 11 and " missing"
    // at 24, so three characters from 21 on are taken, "OUT", and the message is "--output needs a
    // value (OUT)".
    const std::string value = text.substr(required + 10, missing - required - 10);
    throw UsageError(text.substr(0, colon) + " needs a value (" + value + ")");
  }
  std::string message = text;
  // Lowers an ASCII capital only, since the message follows "mpadec-host: " on its line.
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] += 'a' - 'A';
  throw UsageError(message);
}

// Refuses an output whose name says it is another audio format than the WAV written by default
// (song.flac would hold WAV): wrong usage, unless --wav or --raw is asked for.
void refuseOtherFormat(const std::string& output) {
  const std::string format = otherAudioFormatOfName(output);
  if (format.empty()) return;
  // Needs a dot in the name: without one, substr() would get npos and throw std::out_of_range.
  const std::string extension = output.substr(output.find_last_of('.'));
  throw UsageError(output + " is named as " + format +
                   ", but decode writes WAV or raw PCM: name it .wav, or add --wav (or --raw) "
                   "to write that under this name; for " +
                   format + ", pipe the WAV: decode FILE -o - | ffmpeg -i - OUT" + extension);
}

Verbosity verbosityOf(const GivenOptions& given) {
  if (given.quiet && given.verbose) throw UsageError("-q and -v exclude each other");
  return given.quiet ? Verbosity::kQuiet : given.verbose ? Verbosity::kVerbose : Verbosity::kNormal;
}

// Checks how decode's options fit together, without opening a file. line.format must be set before
// the call, because the batch output names take their extension from it.
void checkDecode(CommandLine& line, const Grammar& g, const GivenOptions& given) {
  // Counts rather than tests for empty strings, so that an empty name after -o or -d gets a
  // message of its own below.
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
    // Compares the spelling only; decodeFile() later compares what the two names lead to. The
    // output is not empty here, so a log that was not given cannot match.
    if (line.output == line.logPath) throw UsageError("the output and the log are one file");
    if (!given.rawPcm && !given.wav) refuseOtherFormat(line.output);
  }
  if (toDir) {
    if (line.outputDir.empty()) throw UsageError("-d needs a directory name");
    if (g.log->count() != 0) throw UsageError("--log takes one file decoded with -o");
    // Maps each output's key to the input that claimed it first. a/song.mp3 and b/song.mp3 both
    // become song.wav in OUTDIR, so the second emplace() adds nothing and the message names both
    // inputs. A file listed twice is refused the same way.
    std::map<std::string, std::string> inputOf;
    for (const std::string& file : line.files) {
      if (file == "-") throw UsageError("standard input (-) takes -o, not -d");
      const std::string output = batchOutputPath(line.outputDir, file, line.format);
      // Compared as the file system compares names (Song.wav and song.wav are one on Windows).
      const auto [at, added] = inputOf.emplace(fileNameKey(output), file);
      if (!added) {
        throw UsageError(at->second + " and " + file + " would both be decoded to " + output);
      }
    }
  }
  if (g.log->count() != 0 && line.logPath.empty()) throw UsageError("--log needs a file name");
}

bool gaplessOf(const GivenOptions& given) {
  if (given.gapless && given.noGapless) {
    throw UsageError("--gapless and --no-gapless exclude each other");
  }
  // --gapless only states the default, so the answer depends on --no-gapless alone.
  return !given.noGapless;
}

// --start, --end and --length into line.startTime and line.endTime.
void parseRange(CommandLine& line, const GivenOptions& given, const CLI::Option* start,
                const CLI::Option* end, const CLI::Option* length) {
  if (end->count() != 0 && length->count() != 0) {
    throw UsageError("--end and --length exclude each other");
  }
  if (start->count() != 0) line.startTime = parseTime("--start", given.start);
  if (end->count() != 0) line.endTime = parseTime("--end", given.end);
  // Without --start the range counts from 0, so --length 5 alone ends at 5 seconds, and with
  // --start 10 at 15. An --end equal to the start is refused, as is --end 0.
  const std::int64_t from = line.startTime == kNoTime ? 0 : line.startTime;
  if (length->count() != 0) {
    const std::int64_t span = parseTime("--length", given.length);
    if (span == 0) throw UsageError("--length must be more than 0");
    line.endTime = from + span;
  } else if (line.endTime != kNoTime && line.endTime <= from) {
    throw UsageError("--end must lie behind --start");
  }
}

}  // namespace

// The newline must stay the last character, since Grammar cuts one off for CLI11.
std::string versionText() { return std::string(kProgram) + " " + MPADEC_VERSION + "\n"; }

std::string usageText() {
  CommandLine line;
  GivenOptions given;
  // A fresh grammar with no command parsed, so help() gives the program's text and not that of a
  // command.
  const Grammar grammar(line, given);
  return grammar.app.help();
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  GivenOptions given;
  Grammar grammar(line, given);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // CLI11 reports --help and --version by throwing. Both exceptions are ParseErrors too, so
    // their handlers must stand before the general one.
    grammar.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.command = Command::kHelp;
    // help() passes on to the command already parsed, so "decode --help" shows decode's options.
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
    // grammar.app.help() would describe the "help" command itself here, hence the text from a new
    // grammar.
    line.helpText = usageText();
  } else if (grammar.info->parsed()) {
    line.command = Command::kInfo;
  } else if (grammar.probe->parsed()) {
    line.command = Command::kProbe;
    line.verbosity = verbosityOf(given);
    line.gapless = gaplessOf(given);
    parseRange(line, given, grammar.probeStart, grammar.probeEnd, grammar.probeLength);
  } else if (grammar.decode->parsed()) {
    line.command = Command::kDecode;
    line.verbosity = verbosityOf(given);
    line.gapless = gaplessOf(given);
    if (given.rawPcm && given.wav) throw UsageError("--raw and --wav exclude each other");
    // Must come before checkDecode(), which builds the batch output names with it.
    line.format = given.rawPcm ? OutputFormat::kRaw : OutputFormat::kWav;
    // Converted only when given; otherwise the default in CommandLine stands. parseCount() refuses
    // 0, which for the jobs is the value the decode commands read as no count given.
    if (grammar.chunk->count() != 0)
      line.chunkSize = parseCount(given.chunk, kMaxChunkSize, "--chunk takes a byte count");
    if (grammar.jobs->count() != 0)
      line.jobs = parseCount(given.jobs, kMaxJobs, "-j takes a count");
    if (grammar.timeStamps->count() != 0) line.timeStamps = parseTimeStamps(given.timeStamps);
    checkDecode(line, grammar, given);
    parseRange(line, given, grammar.start, grammar.end, grammar.length);
  } else {
    throw UsageError("no command given");
  }
  return line;
}

bool standardOutputIsTerminal() {
#if defined(_WIN32)
  // A console, not any character device: _isatty() says yes to NUL too.
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Terminals& terminals) {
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
        // As compressors do: binary data on a terminal is of no use and can upset it.
        if (terminals.out && isStandardStream(line.output)) {
          // Thrown before runDecode(), so no plug-in is loaded and no output opened. The handler
          // below turns it into the status for wrong usage.
          throw UsageError(
              "will not write binary PCM to a terminal: redirect standard output or use -o FILE");
        }
        return runDecode(line, out, err, terminals.err);
    }
    // Reached only by a command that has no case above.
    return kExitOk;
  } catch (const UsageError& e) {
    err << kProgram << ": " << displayText(e.what()) << " (see " << kProgram << " --help)\n";
    return kExitUsage;
  } catch (const HostError& e) {
    err << kProgram << ": " << displayText(e.what()) << "\n";
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception, so its handler has to come first. It writes literals
    // only and builds no string while memory is short.
    err << kProgram << ": out of memory\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    err << kProgram << ": " << displayText(e.what()) << "\n";
    return kExitFailure;
  }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive) {
  Terminals terminals;
  terminals.err = interactive;
  terminals.out = standardOutputIsTerminal();
  // The Terminals argument selects the other overload, which does the work.
  return run(args, out, err, terminals);
}

}  // namespace host
