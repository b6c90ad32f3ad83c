#pragma once
// Where a component goes in a page: the selection it starts from taken as whole elements,
// and the place its elements may stand by the content model of the HTML5 table (a block
// never inside a paragraph, a heading, an inline element or a list). Reads only the body
// up to the selection and as far past it as the elements round it reach.

#include "kit/Types.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace KELComponentSelection {

/// The longest selection a component starts from (its field holds it to edit).
constexpr qsizetype MaximumLength = 65536;

/// The contents of the page's first body element, read from its start tag (found past
/// the head) to the page's last body end tag; none without both.
std::optional<kit::Range> bodyContents(QStringView page);

/// Whether an element may stand inside the open elements `ancestors` (lower-case names,
/// outermost first, the body's contents at none) by the HTML5 table's content model.
bool mayStandIn(const QStringList& ancestors, const QString& name);

/// The elements open at a place of a page, outermost first, read once (on a worker for a
/// large page) so that what reads the page there later starts from them instead of from
/// the body's start.
struct OpenElements {
    struct Open {
        QString name;
        qsizetype start = 0; // of its start tag
        qsizetype tagEnd = 0;
    };
    /// The place (never inside a tag); NotFound: none read.
    qsizetype position = kit::NotFound;
    std::vector<Open> elements;
    /// Text inserted at a place moves what lies at or after it.
    void textWasInserted(qsizetype location, qsizetype length);
};
/// The elements open at `position` (or, when it falls in a tag, at that tag's start).
OpenElements openElementsAt(QStringView page, kit::Range bounds, qsizetype position);

/// The part of the page a component replaces, from the user's selection (within `bounds`,
/// the body's contents). A point is moved out of a tag, comment, PHP block or script it
/// falls in. A component that does not take the selection replaces it only when it holds
/// whole elements, and goes in at its start otherwise: it never takes more than was
/// selected. One that takes it gets it as whole elements: tags at its edges that open or
/// close elements outside it are left out, an element it half holds is taken whole, a
/// selection across list items (or other elements that need their parent) keeps to the
/// first, and an element round it that cannot hold what the component puts in (a link in
/// a link, a block in a paragraph it fills) is taken whole. `inserted`: the names of the
/// component's own elements.
/// `known`: the elements open at a place at or before the selection, when read before.
kit::Range selectionTaken(QStringView page, kit::Range selection, kit::Range bounds, bool usesSelection, const QSet<QString>& inserted,
    const OpenElements* known = nullptr);

/// Where an insert goes.
struct Placement {
    /// What it replaces (empty: a point).
    kit::Range replaced;
    /// The selection the insert holds, taken out of its place first when the insert has
    /// to go elsewhere; NotFound when nothing is.
    kit::Range moved { kit::NotFound, 0 };
};

/// Where `content` goes for the part `taken` of the page: in its place when every element
/// of the content may stand there; otherwise after the elements round it that refuse it
/// (innermost first), taking the selection along when it `carries` it.
Placement placement(QStringView page, kit::Range taken, kit::Range bounds, QStringView content, bool carries,
    const OpenElements* known = nullptr);

/// The insert with what its own elements cannot hold mended: a link inside a link
/// gives way to the link round it (its text stays), and a paragraph or a span that
/// holds blocks becomes a division.
QString withNestingMended(const QString& insert);

} // namespace KELComponentSelection
