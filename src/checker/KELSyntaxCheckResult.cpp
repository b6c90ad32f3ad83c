/*
 * Keeps one run's errors per language in a map keyed by language name, and derives from them the
 * lists that the checker window and the two gutters show. Each derived list is either worked out
 * on demand or taken from caches that prepareForDisplay fills. Any change made through
 * establishType, addErrors or the non-const typeResultForType clears m_prepared, so the on-demand
 * paths serve until the next prepare. Languages sort stably by displayOrderForType, so languages
 * of equal rank keep the map's key order. Because of that order, each own-text language's errors
 * form one contiguous block in errorsFromSourceText(false), and the index mapping depends on this.
 */
#include "checker/KELSyntaxCheckResult.h"

#include <algorithm>
#include <utility>

int KELSyntaxCheckTypeResult::displayOrderForType(const QString& typeName)
{
    if (typeName == QLatin1String("PHP"))
        return 0;
    if (typeName == QLatin1String("HTML"))
        return 1;
    if (typeName == QLatin1String("CSS"))
        return 2;
    if (typeName == QLatin1String("JavaScript"))
        return 3;
    return 4;
}

int KELSyntaxCheckTypeResult::compareForDisplay(const KELSyntaxCheckTypeResult& other) const
{
    const int a = displayOrderForType(m_typeName);
    const int b = displayOrderForType(other.m_typeName);
    // Two unrecognised languages both rank 4 and compare equal, so the stable sorts that use this
    // leave them in map order.
    return a == b ? 0 : (a < b ? -1 : 1);
}

QList<KELSyntaxCheckError> KELSyntaxCheckTypeResult::errorsWithLevel(qint32 level) const
{
    QList<KELSyntaxCheckError> out;
    for (const KELSyntaxCheckError& e : m_errors)
        if (e.level() == level)
            out.append(e);
    return out;
}

qsizetype KELSyntaxCheckTypeResult::countWithLevel(qint32 level) const
{
    // The cache holds counts for levels 0 and 1 only; any other level is counted each time, even
    // once prepared.
    if (m_prepared && (level == 0 || level == 1))
        return m_counts[level];
    return std::count_if(m_errors.begin(), m_errors.end(), [level](const KELSyntaxCheckError& e) { return e.level() == level; });
}

namespace {

// Returns indexes, not errors. Errors at locations 30, 10, 10 give [1, 2, 0]: the tie keeps stored
// order because the sort is stable.
QList<qsizetype> stableOrderByLocation(const QList<KELSyntaxCheckError>& errors)
{
    QList<qsizetype> order(errors.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&errors](qsizetype a, qsizetype b) {
        return KELSyntaxCheckError::compareByTextLocation(errors.at(a), errors.at(b)) < 0;
    });
    return order;
}

// Keeps the given order and drops only the Warning level.
QList<qsizetype> withoutWarnings(const QList<KELSyntaxCheckError>& errors, const QList<qsizetype>& order)
{
    QList<qsizetype> rows;
    rows.reserve(order.size());
    for (qsizetype i : order)
        if (errors.at(i).level() != KELSyntaxCheckError::Warning)
            rows.append(i);
    return rows;
}

// With copies set, each error goes through copy(), as the document's own lists are made; the
// generated-text lists take the errors as stored.
QList<KELSyntaxCheckError> inOrder(const QList<KELSyntaxCheckError>& errors, const QList<qsizetype>& order, bool copies)
{
    QList<KELSyntaxCheckError> sorted;
    sorted.reserve(order.size());
    for (qsizetype i : order)
        sorted.append(copies ? errors.at(i).copy() : errors.at(i));
    return sorted;
}

} // namespace

QList<qsizetype> KELSyntaxCheckTypeResult::orderByLocation() const
{
    return m_prepared ? m_orderByLocation : stableOrderByLocation(m_errors);
}

QList<qsizetype> KELSyntaxCheckTypeResult::rowsForDisplay(bool showWarnings) const
{
    if (showWarnings)
        return orderByLocation();
    // The cached rows were built without warnings, so they serve only this case.
    return m_prepared ? m_errorsByLocation : withoutWarnings(m_errors, orderByLocation());
}

void KELSyntaxCheckTypeResult::prepareForDisplay()
{
    m_orderByLocation = stableOrderByLocation(m_errors);
    m_errorsByLocation = withoutWarnings(m_errors, m_orderByLocation);
    m_counts[0] = m_counts[1] = 0;
    for (const KELSyntaxCheckError& e : m_errors)
        if (e.level() == 0 || e.level() == 1)
            ++m_counts[e.level()];
    m_prepared = true;
}

void KELSyntaxCheckResult::establishType(const QString& typeName, bool usesGeneratedSourceText)
{
    auto it = m_typeResults.find(typeName);
    if (it == m_typeResults.end())
        it = m_typeResults.insert(typeName, KELSyntaxCheckTypeResult(typeName));
    it->setUsesGeneratedSourceText(usesGeneratedSourceText);
    // The language set or its flag may have changed, so every cached list is stale.
    m_prepared = false;
}

void KELSyntaxCheckResult::addErrors(const QList<KELSyntaxCheckError>& errors, const QString& typeName)
{
    auto it = m_typeResults.find(typeName);
    if (it == m_typeResults.end())
        it = m_typeResults.insert(typeName, KELSyntaxCheckTypeResult(typeName));
    it->addErrors(errors);
    m_prepared = false;
}

void KELSyntaxCheckResult::addError(const KELSyntaxCheckError& error, const QString& typeName)
{
    addErrors({ error }, typeName);
}

// Points into m_typeResults, so the pointers last only until the map is next changed.
QList<const KELSyntaxCheckTypeResult*> KELSyntaxCheckResult::orderedPointers() const
{
    QList<const KELSyntaxCheckTypeResult*> list;
    for (const KELSyntaxCheckTypeResult& r : m_typeResults)
        list.append(&r);
    std::stable_sort(list.begin(), list.end(),
        [](const KELSyntaxCheckTypeResult* a, const KELSyntaxCheckTypeResult* b) { return a->compareForDisplay(*b) < 0; });
    return list;
}

QList<KELSyntaxCheckTypeResult> KELSyntaxCheckResult::orderedTypeResults() const
{
    QList<KELSyntaxCheckTypeResult> list;
    for (const KELSyntaxCheckTypeResult* r : orderedPointers())
        list.append(*r);
    return list;
}

const KELSyntaxCheckTypeResult* KELSyntaxCheckResult::typeResultForType(const QString& typeName) const
{
    auto it = m_typeResults.constFind(typeName);
    return it == m_typeResults.constEnd() ? nullptr : &*it;
}

KELSyntaxCheckTypeResult* KELSyntaxCheckResult::typeResultForType(const QString& typeName)
{
    m_prepared = false; // the caller may change it
    auto it = m_typeResults.find(typeName);
    return it == m_typeResults.end() ? nullptr : &*it;
}

QList<KELSyntaxCheckError> KELSyntaxCheckResult::errorsFromSourceText(bool generated) const
{
    QList<KELSyntaxCheckError> out;
    for (const KELSyntaxCheckTypeResult* r : orderedPointers())
        if (r->usesGeneratedSourceText() == generated)
            out += r->errors();
    return out;
}

void KELSyntaxCheckResult::populateLocations(const QString& documentText)
{
    for (bool generated : { false, true }) {
        // Pointers from every language that shares the same text go into one call, so the
        // locations for that text are filled in one pass.
        QList<KELSyntaxCheckError*> errors;
        for (const KELSyntaxCheckTypeResult* r : orderedPointers()) {
            if (r->usesGeneratedSourceText() != generated)
                continue;
            // The key is already present, so operator[] inserts nothing; mutableErrors() also
            // clears that language's own cache.
            for (KELSyntaxCheckError& e : m_typeResults[r->typeName()].mutableErrors())
                errors.append(&e);
        }
        // With no generated text stored, the generated-text errors are placed against an empty
        // string.
        KELSyntaxCheckError::populateLocationsOfErrors(errors, generated ? m_generatedSourceText.value_or(QString()) : documentText);
    }
}

QList<qsizetype> KELSyntaxCheckResult::sourceOrder(bool generated) const
{
    return stableOrderByLocation(errorsFromSourceText(generated));
}

QList<KELSyntaxCheckError> KELSyntaxCheckResult::documentErrorsByLocation() const
{
    return m_prepared ? m_documentErrors : inOrder(errorsFromSourceText(false), sourceOrder(false), true);
}

QList<KELSyntaxCheckError> KELSyntaxCheckResult::sourceErrorsByLocation() const
{
    return m_prepared ? m_sourceErrors : inOrder(errorsFromSourceText(true), sourceOrder(true), false);
}

QList<KELSyntaxCheckError> KELSyntaxCheckResult::takeDocumentErrorsToEdit()
{
    // Only the first take after a prepare hands over the detached list; any later call gets the
    // shared cached list, or an on-demand one.
    if (!m_prepared || m_documentErrorsToEditTaken)
        return documentErrorsByLocation();
    m_documentErrorsToEditTaken = true;
    // Leaves the member empty, so no second holder keeps the list that the document will edit.
    return std::exchange(m_documentErrorsToEdit, {});
}

QList<qsizetype> KELSyntaxCheckResult::documentErrorIndexes(const QString& typeName) const
{
    if (m_prepared) {
        const KELSyntaxCheckTypeResult* r = typeResultForType(typeName);
        return r && !r->usesGeneratedSourceText() ? r->documentIndexes() : QList<qsizetype>();
    }
    // The language's errors stand together in errorsFromSourceText(false), after those
    // of the own-text languages shown before it.
    qsizetype offset = 0, count = -1;
    for (const KELSyntaxCheckTypeResult* r : orderedPointers()) {
        if (r->usesGeneratedSourceText())
            continue;
        if (r->typeName() == typeName) {
            count = r->errors().size();
            break;
        }
        offset += r->errors().size();
    }
    // The language is unknown, or its positions refer to the generated text.
    if (count < 0)
        return {};
    const QList<qsizetype> order = sourceOrder(false);
    // Example: PHP has 2 own-text errors and HTML has 3. For HTML, offset is 2 and count is 3, and
    // a sorted entry holding index 4 stands for HTML error 2.
    QList<qsizetype> indexes(count, -1);
    for (qsizetype sortedIndex = 0; sortedIndex < order.size(); ++sortedIndex) {
        const qsizetype i = order.at(sortedIndex) - offset;
        // Indexes outside the block belong to other languages. Since order is a permutation, every
        // slot is filled.
        if (i >= 0 && i < count)
            indexes[i] = sortedIndex;
    }
    return indexes;
}

void KELSyntaxCheckResult::prepareForDisplay()
{
    // Stays false until every cache below has been rebuilt from the same errors.
    m_prepared = false;
    for (KELSyntaxCheckTypeResult& r : m_typeResults) {
        r.prepareForDisplay();
        // Generated-text languages are skipped below, so their lists stay empty, as
        // documentIndexes() promises.
        r.m_documentIndexes.clear();
    }
    const QList<KELSyntaxCheckError> own = errorsFromSourceText(false);
    const QList<qsizetype> order = stableOrderByLocation(own);
    m_documentErrors = inOrder(own, order, true);
    m_documentErrorsToEdit = m_documentErrors;
    // Gives the to-edit list its own storage here, so the first edit copies nothing later.
    m_documentErrorsToEdit.detach();
    m_documentErrorsToEditTaken = false;
    m_sourceErrors = inOrder(errorsFromSourceText(true), sourceOrder(true), false);
    // Each own-text language's errors stand together in `own`, in display order.
    QList<KELSyntaxCheckTypeResult*> owners;
    QList<qsizetype> offsets;
    qsizetype offset = 0;
    for (const KELSyntaxCheckTypeResult* r : orderedPointers()) {
        if (r->usesGeneratedSourceText())
            continue;
        KELSyntaxCheckTypeResult& owner = m_typeResults[r->typeName()];
        owner.m_documentIndexes = QList<qsizetype>(owner.m_errors.size(), -1);
        owners.append(&owner);
        offsets.append(offset);
        offset += owner.m_errors.size();
    }
    for (qsizetype sortedIndex = 0; sortedIndex < order.size(); ++sortedIndex) {
        const qsizetype i = order.at(sortedIndex);
        // Finds the last block that starts at or before i. A language with no errors repeats an
        // offset: with offsets [0, 0, 2], i = 0 gives k = 1, which skips the empty first language.
        const qsizetype k = std::upper_bound(offsets.begin(), offsets.end(), i) - offsets.begin() - 1;
        // Turns the flat index into a position within that language's errors and records where the
        // error stands in m_documentErrors.
        owners[k]->m_documentIndexes[i - offsets[k]] = sortedIndex;
    }
    m_prepared = true;
}
