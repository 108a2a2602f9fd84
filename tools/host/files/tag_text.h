// SPDX-License-Identifier: GPL-2.0-or-later
// What a tag says of the recording, whichever kind of tag said it.
#ifndef MPADEC_HOST_TAG_TEXT_H
#define MPADEC_HOST_TAG_TEXT_H

#include <optional>
#include <string>

namespace host {

// ReplayGain: the gain in dB that brings the track (or the whole album) to the reference
// loudness, and its peak sample as a fraction of full scale; each absent when not given.
struct ReplayGain {
  std::optional<double> trackGain;
  std::optional<double> trackPeak;
  std::optional<double> albumGain;
  std::optional<double> albumPeak;

  bool given() const { return trackGain || trackPeak || albumGain || albumPeak; }
};

// As UTF-8, each as the tag gives it (a track may be "3/12", a year a whole date); empty when
// absent. Control characters are kept: whoever prints them escapes them.
struct TagText {
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string track;
  std::string genre;     // a name: numbered ID3v1 genres are looked up
  std::string comment;   // the one without a description, else the first
  bool picture = false;  // an attached picture (ID3v2 APIC or PIC, an APE "Cover Art" item)
  ReplayGain replayGain;
};

// The name of ID3v1 genre `number` (0 to 147: the 80 of ID3v1 and Winamp's additions); empty
// for any other number (255 means none).
std::string id3v1GenreName(int number);

// Sets the member of `gain` that `key` names (REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN,
// _ALBUM_PEAK, any case) from its text `value` ("-6.50 dB", "+1.2 dB", "0.988547"), unless it is
// set already. A value that is no decimal number, a gain beyond +-100 dB or a peak below 0 or
// above 100 is left out. False when `key` is none of the four.
bool readReplayGainItem(const std::string& key, const std::string& value, ReplayGain& gain);

}  // namespace host

#endif  // MPADEC_HOST_TAG_TEXT_H
