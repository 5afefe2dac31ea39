// Moving the cues of a subtitle text to the time line of a trimmed encode.
//
// A trimmed encode starts its output at the trim start. A subtitle file given to ffmpeg as an input
// of its own keeps the source's times, and ffmpeg's seeking in subtitle inputs cannot be relied on
// (a cue that began before the start comes out with a negative time, and the muxer then shifts
// every stream, the video included). So the job writes a retimed copy instead: every cue moves
// `start` seconds earlier, cues that end before the start or begin at or after the end are left
// out, and cues that cross either edge are cut to it.
//
// Formats: SubRip and WebVTT (cue timing lines "start --> end", hours optional in WebVTT) and
// ASS/SSA ("Dialogue:" lines). Everything else in the text is kept as it is. Pure: any thread.
#pragma once

#include <string>
#include <string_view>

namespace trevana {

struct RetimedSubtitle {
  std::string text;
  int cues = 0;          // cues kept
  bool changed = false;  // a cue was moved, cut or left out
};

// `format` is the file's lower-case extension ("srt", "vtt", "ass", "ssa"); `end` 0 means to the
// end of the source. With `start` 0 and the source's duration as `end` this keeps a file within
// the video: ffmpeg would otherwise stretch the output to a cue after the video's end. Line ends
// come out as "\n".
RetimedSubtitle retime_subtitle_text(std::string_view text, std::string_view format, double start,
                                     double end);

}  // namespace trevana
