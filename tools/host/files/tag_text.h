// SPDX-License-Identifier: GPL-2.0-or-later
// What a tag says of the recording, whichever kind of tag said it.
#ifndef MPADEC_HOST_TAG_TEXT_H
#define MPADEC_HOST_TAG_TEXT_H

#include <string>

namespace host {

// As UTF-8, each as the tag gives it (a track may be "3/12", a year a whole date); empty when
// absent. Control characters are kept: whoever prints them escapes them.
struct TagText {
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string track;
};

}  // namespace host

#endif  // MPADEC_HOST_TAG_TEXT_H
