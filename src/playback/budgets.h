#pragma once
// Every drawing budget and cache budget of the display loop and the preview, in
// one place. A panel comes from outside (the editor, an imported archive), so
// each element's work and memory is bounded here: an element over its budget is
// skipped with its failure message and the rest of the panel draws. The cache
// budgets keep the service's resident memory small; an entry larger than its
// cache's budget is used once and not kept.
#include "elements/graph_drawing.h"
#include "raster/image.h"
#include "sources/labels.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace cs::playback {

constexpr std::uint64_t kFramePixels = static_cast<std::uint64_t>(raster::kFrameWidth) * raster::kFrameHeight;

// ---- per element ----

// Largest font size in pixels: three screen heights.
constexpr double kMaxFontSize = 3.0 * raster::kFrameHeight;
// Most characters (code points) in the text of one element, value and unit together.
constexpr std::size_t kMaxTextChars = 512;
// Largest element picture (sector, bar, pointer), in decoded pixels; a larger
// picture is refused before its pixels are read.
constexpr std::uint64_t kMaxPicturePixels = 2 * kFramePixels;
// Largest element picture file.
constexpr std::size_t kMaxElementPictureBytes = 8u << 20;
// Largest background picture in decoded pixels (it is scaled to the frame once).
constexpr std::uint64_t kMaxBackgroundPixels = 3840 * 2160;

// ---- per frame ----

// Most elements drawn in one pass; the ones after them are skipped.
constexpr std::size_t kMaxElements = 128;
// Most layer pixels in one pass: each text run's layer counts one frame, each
// picture layer its own area (a pointer's rotated, enlarged picture). A picture
// not yet cached is refused before decoding when it would not fit what is left.
constexpr std::uint64_t kMaxFrameLayerPixels = 8 * kFramePixels;
// Most glyph pixels in one pass (the sum of the boxes of the glyphs that reach
// the frame, over all texts); bounds huge texts and piles of glyphs that take no room.
constexpr std::uint64_t kMaxFrameGlyphPixels = 16 * kFramePixels;

// ---- caches, in bytes ----

constexpr std::size_t kPictureCacheBytes = 12u << 20;    // decoded element pictures with their alpha
constexpr std::size_t kRotationCacheBytes = 2u << 20;    // rotated pointer pictures
constexpr std::size_t kSectorCacheBytes = 256u << 10;    // the visible runs of sector slices
constexpr std::size_t kBackgroundCacheBytes = 4u << 20;  // scaled backgrounds (1.4 MB each)
constexpr std::size_t kFontCacheBytes = 4u << 20;        // font faces, measures, glyphs and rendered texts
using sources::kLabelCacheBytes;                         // parsed element labels

// ---- graph histories, kept for the life of the process ----

// Most samples one graph keeps: the graph element's own limit.
using elements::kMaxGraphPoints;
// Most graph lines kept; past it the least recently sampled one is dropped.
constexpr std::size_t kMaxGraphHistories = 128;
// Longest panel id or value source text a line's key keeps as it is; a longer
// one is shortened and followed by a digest of the whole.
constexpr std::size_t kMaxGraphKeyChars = 256;
// Bookkeeping of one line besides its samples and key texts (map node, ring state).
constexpr std::size_t kGraphEntryOverhead = 192;
// A key's bytes at most: its two texts and the bookkeeping of its entry.
constexpr std::size_t kGraphKeyBytes = 2 * (kMaxGraphKeyChars + 20) + kGraphEntryOverhead;
// The lines at their largest, and as many keys of lines just deleted.
constexpr std::size_t kGraphHistoryBytes =
    kMaxGraphHistories * (kMaxGraphPoints * sizeof(float) + kGraphKeyBytes) + kMaxGraphHistories * kGraphKeyBytes;

// ---- the editor's preview, per request ----

// A preview pass stops drawing elements once this much time has gone.
constexpr std::chrono::milliseconds kPreviewTimeBudget{1500};
// How long a request waits for the preview another one is drawing.
constexpr std::chrono::milliseconds kPreviewWait{2000};
// The preview's own caches are a quarter of the display loop's.
constexpr std::size_t kPreviewCacheShare = 4;

}  // namespace cs::playback
