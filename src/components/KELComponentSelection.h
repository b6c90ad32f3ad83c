#pragma once
// The selection a component starts from, taken as whole elements, and the nesting of
// what a component puts round it mended where its wrapper cannot hold it.

#include "kit/Types.h"

#include <QString>
#include <QStringView>

namespace KELComponentSelection {

/// The longest selection a component starts from (its field holds it to edit).
constexpr qsizetype MaximumLength = 65536;

/// The selection widened so that it holds whole tags, comments, PHP blocks and
/// scripts, and whole elements: an element it opens is taken up to its end, one it
/// closes from its start. Never past `bounds` (the body's contents): a selection that
/// would need to go past them is answered as it was.
kit::Range wholeElementsRange(QStringView page, kit::Range selection, kit::Range bounds);

/// The insert with what its own elements cannot hold mended: a link inside a link
/// gives way to the link round it (its text stays), and a paragraph or a span that
/// holds blocks becomes a division.
QString withNestingMended(const QString& insert);

} // namespace KELComponentSelection
