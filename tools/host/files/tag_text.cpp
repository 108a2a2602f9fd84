// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/tag_text.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace host {
namespace {

// The ID3v1 genres by number: ID3v1's own 80, then Winamp's additions.
// clang-format off
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native US", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal",
    "Anime", "JPop", "SynthPop"};
// clang-format on

std::string lowerCase(std::string text) {
  // Only the ASCII letters A to Z change, so the bytes of a multi-byte UTF-8 character pass
  // through as they are.
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with an optional sign and fraction, spaces around it and, when `unit` is
// given, that unit behind it (any case); read digit by digit, so no locale changes it.
std::optional<double> decimalNumber(const std::string& text, const std::string& unit) {
  // `at` only moves forward: blanks, sign, digits, fraction, blanks, unit, blanks. "-6.50 dB" adds
  // up 6 * 10^9 and 5 * 10^8, so 6500000000 units, and comes out as -6.5.
  std::size_t at = 0;
  while (at < text.size() && isSpace(text[at])) ++at;
  bool negative = false;
  // At most one sign, directly before the number: in "- 6" the blank after the sign ends the
  // search for digits and the text is refused.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  std::int64_t units = 0;  // of 10^-9
  int digits = 0;
  for (; at < text.size() && isDigit(text[at]); ++at, ++digits) {
    // Tested before the multiplication: with `units` at most 10^15 here, the next step stays near
    // 10^16, well within 64 bits. A longer run of digits is refused instead of overflowing.
    if (units > 1000000000000000LL) return std::nullopt;
    units = units * 10 + (text[at] - '0') * 1000000000LL;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The first decimal is worth 10^8 units. After nine decimals the scale has fallen to 0, so
    // further digits are still consumed but add nothing.
    std::int64_t scale = 100000000;
    for (; at < text.size() && isDigit(text[at]); ++at, ++digits) {
      units += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  // Digits on both sides of the point count together, so ".5" and "5." are numbers while "." or a
  // lone sign is not.
  if (digits == 0) return std::nullopt;
  while (at < text.size() && isSpace(text[at])) ++at;
  // Only the text is lowered, so `unit` must be passed in lower case. A missing unit is no error:
  // the comparison fails and `at` stays.
  if (!unit.empty() && lowerCase(text.substr(at, unit.size())) == unit) at += unit.size();
  while (at < text.size() && isSpace(text[at])) ++at;
  if (at != text.size()) return std::nullopt;
  const double value = static_cast<double>(units) / 1e9;
  return negative ? -value : value;
}

}  // namespace

std::string id3v1GenreName(int number) {
  // The bound follows the table's length, and a genre's position is its number: 17 gives "Rock".
  if (number < 0 || number >= static_cast<int>(std::size(kGenres))) return "";
  return kGenres[number];
}

bool readReplayGainItem(const std::string& key, const std::string& value, ReplayGain& gain) {
  const std::string name = lowerCase(key);
  // Points into the caller's `gain`, so the checks below are written once for the four members.
  std::optional<double>* member = nullptr;
  bool isGain = true;
  if (name == "replaygain_track_gain") {
    member = &gain.trackGain;
  } else if (name == "replaygain_album_gain") {
    member = &gain.albumGain;
  } else if (name == "replaygain_track_peak") {
    member = &gain.trackPeak, isGain = false;
  } else if (name == "replaygain_album_peak") {
    member = &gain.albumPeak, isGain = false;
  } else {
    return false;
  }
  // The first usable value wins. A refused one leaves the member empty, so a later item with the
  // same key can still fill it.
  if (member->has_value()) return true;
  // Peaks have no unit, so "0.98 dB" is refused as a peak.
  const std::optional<double> number = decimalNumber(value, isGain ? "db" : "");
  if (!number) return true;
  // The limits themselves are accepted. The result is still true, since it tells that the key was
  // recognised, not that a value was stored.
  if (isGain ? (*number < -100 || *number > 100) : (*number < 0 || *number > 100)) return true;
  *member = number;
  return true;
}

}  // namespace host
