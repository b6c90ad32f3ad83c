#pragma once
// The sizes the layout works in: pieces of a long paragraph, and the paragraphs handed to
// the paragraph index at a time when many change at once (an unfolded page).

#include <QtGlobal>

namespace kit {

/// Shorter pieces and smaller hand-overs, so that a small text crosses every boundary;
/// zeros bring back the usual sizes. Set before any layout is made.
void setLayoutSizesForTesting(qsizetype minPiece, qsizetype maxPiece, int paragraphsAtATime);

} // namespace kit
