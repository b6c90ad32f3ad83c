/*
 * Holds an open structure item and the location where its contents begin, and resolves the
 * contents range lazily by asking the owning structure for the segment recorded for that item,
 * caching the answer; segments order by contents location.
 */
#include "syntax/KELDocumentStructureSegment.h"

#include "syntax/KELDocumentStructure.h"

KELDocumentStructureSegment::KELDocumentStructureSegment(
    KELDocumentStructure* structure, KELDocumentStructureItemRef openItem, qsizetype contentsLocation)
    : m_structure(structure)
    , m_openItem(std::move(openItem))
    , m_contentsLocation(contentsLocation)
{
}

KELDocumentStructureSegment::~KELDocumentStructureSegment() = default;

kit::Range KELDocumentStructureSegment::contentsRange() const
{
    // A range once found is kept and returned as is.
    if (m_contentsRange.location != kit::NotFound)
        return m_contentsRange;
    if (m_structure && m_openItem) {
        // The item stands where its fold's contents begin, less what it keeps unfolded.
        const KELDocumentStructureSegmentRef found
            = m_structure->structureSegmentForOpenItem(m_openItem, m_contentsLocation - m_openItem->preFoldLength());
        if (found && found->m_contentsRange.location != kit::NotFound) {
            // Cached only when the found segment already knows its range.
            m_contentsRange = found->m_contentsRange;
            return m_contentsRange;
        }
    }
    // Unresolved: an empty range at the contents location.
    return kit::Range(m_contentsLocation, 0);
}

int KELDocumentStructureSegment::compareByLocation(const KELDocumentStructureSegment& other) const
{
    // Returns -1, 1 or 0, as a three-way comparison for sorting.
    if (m_contentsLocation < other.m_contentsLocation)
        return -1;
    return m_contentsLocation > other.m_contentsLocation ? 1 : 0;
}
