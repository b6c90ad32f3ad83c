#pragma once
// The selection a component starts from, taken as whole elements, and the nesting of
// what a component puts round it mended where its wrapper cannot hold it.

#include "kit/Types.h"

#include <QSet>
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

/// The selection grown, where it lies inside an element of the page that cannot hold
/// what the insert puts round it, to hold that element whole, so that the insert takes
/// its place: a link put on words of a link replaces that link (its text stays). A
/// point to insert at (no selection) moves past that element instead. `inserted`: the
/// names of the insert's own elements. Never past `bounds`.
kit::Range rangeClearOfEnclosing(QStringView page, kit::Range selection, kit::Range bounds, const QSet<QString>& inserted);

/// The insert with what its own elements cannot hold mended: a link inside a link
/// gives way to the link round it (its text stays), and a paragraph or a span that
/// holds blocks becomes a division.
QString withNestingMended(const QString& insert);

} // namespace KELComponentSelection
