#pragma once
// The outcome of one check run: the errors of every checked language, each with
// a flag telling whether its positions refer to the document's own text or to
// the generated page the checks ran over.

#include "support/KELSyntaxCheckError.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

class KELSyntaxCheckTypeResult {
public:
    explicit KELSyntaxCheckTypeResult(const QString& typeName = QString()) : m_typeName(typeName) { }

    const QString& typeName() const { return m_typeName; }
    const QList<KELSyntaxCheckError>& errors() const { return m_errors; }
    QList<KELSyntaxCheckError>& mutableErrors()
    {
        m_prepared = false;
        return m_errors;
    }
    void addErrors(const QList<KELSyntaxCheckError>& errors)
    {
        m_prepared = false;
        m_errors += errors;
    }
    void addError(const KELSyntaxCheckError& error) { addErrors({ error }); }
    /// False: positions in the document's own text; true: in the generated text.
    bool usesGeneratedSourceText() const { return m_usesGeneratedSourceText; }
    void setUsesGeneratedSourceText(bool flag) { m_usesGeneratedSourceText = flag; }
    /// Notes that last across every check of this language in one run.
    QVariantMap& userInfo() { return m_userInfo; }

    /// "PHP" 0, "HTML" 1, "CSS" 2, "JavaScript" 3, anything else 4.
    static int displayOrderForType(const QString& typeName);
    int compareForDisplay(const KELSyntaxCheckTypeResult& other) const;
    QList<KELSyntaxCheckError> errorsWithLevel(qint32 level) const;
    /// How many errors have the level (1 errors, 0 warnings).
    qsizetype countWithLevel(qint32 level) const;
    /// The positions of the errors in the order of their ranges (the stored order among
    /// equal ones), as the checker window lists them.
    QList<qsizetype> orderByLocation() const;
    /// The rows of the checker window's list: orderByLocation(), without the warnings
    /// unless they are shown.
    QList<qsizetype> rowsForDisplay(bool showWarnings) const;
    /// For each error, its position in the result's documentErrorsByLocation(); empty for
    /// a language whose positions refer to the generated text.
    const QList<qsizetype>& documentIndexes() const { return m_documentIndexes; }
    /// Works out the order and the counts once, so that whoever shows a long list only takes them.
    void prepareForDisplay();

private:
    friend class KELSyntaxCheckResult;
    QString m_typeName;
    QList<KELSyntaxCheckError> m_errors;
    bool m_prepared = false;
    QList<qsizetype> m_orderByLocation;
    QList<qsizetype> m_errorsByLocation;
    QList<qsizetype> m_documentIndexes;
    qsizetype m_counts[2] = { 0, 0 };
    bool m_usesGeneratedSourceText = false;
    QVariantMap m_userInfo;
};

class KELSyntaxCheckResult {
public:
    /// Makes sure the language is listed (a clean language shows with no errors) and
    /// sets where its positions refer to.
    void establishType(const QString& typeName, bool usesGeneratedSourceText);
    void addErrors(const QList<KELSyntaxCheckError>& errors, const QString& typeName);
    void addError(const KELSyntaxCheckError& error, const QString& typeName);

    const QMap<QString, KELSyntaxCheckTypeResult>& typeResults() const { return m_typeResults; }
    /// PHP, HTML, CSS, JavaScript, then the others.
    QList<KELSyntaxCheckTypeResult> orderedTypeResults() const;
    const KELSyntaxCheckTypeResult* typeResultForType(const QString& typeName) const;
    KELSyntaxCheckTypeResult* typeResultForType(const QString& typeName);

    /// The errors in the document's own text ordered by their ranges (display order of
    /// the languages among equal ones), as the document keeps them (copy()): what the
    /// document's gutter marks.
    QList<KELSyntaxCheckError> documentErrorsByLocation() const;
    /// The errors in the generated text ordered the same way: what the gutter of the
    /// generated text marks.
    QList<KELSyntaxCheckError> sourceErrorsByLocation() const;
    /// The same errors in a list of the caller's own, for the document to move as its
    /// text is edited: made with the rest on the checker's thread, so the first edit
    /// after a check copies nothing on the window's. Taken once; after that (or when
    /// not prepared) a list that may be shared.
    QList<KELSyntaxCheckError> takeDocumentErrorsToEdit();
    /// Where each error of an own-text language stands in documentErrorsByLocation().
    QList<qsizetype> documentErrorIndexes(const QString& typeName) const;
    /// Sorts, copies and counts what the checker window and the gutters show, once (on
    /// the checker's thread), so that showing a long list only hands over shared lists.
    void prepareForDisplay();

    /// The errors of every language whose positions refer to the given text, in
    /// display order of the languages and stored order within one.
    QList<KELSyntaxCheckError> errorsFromSourceText(bool generated) const;
    /// Fills in missing line numbers and ranges: the document's errors against its
    /// text, the generated text's against that text.
    void populateLocations(const QString& documentText);

    const std::optional<QString>& generatedSourceText() const { return m_generatedSourceText; }
    void setGeneratedSourceText(const std::optional<QString>& text) { m_generatedSourceText = text; }

private:
    QList<const KELSyntaxCheckTypeResult*> orderedPointers() const;

    /// The stable order of errorsFromSourceText(generated) by location.
    QList<qsizetype> sourceOrder(bool generated) const;

    QMap<QString, KELSyntaxCheckTypeResult> m_typeResults;
    std::optional<QString> m_generatedSourceText;
    bool m_prepared = false;
    QList<KELSyntaxCheckError> m_documentErrors;
    QList<KELSyntaxCheckError> m_documentErrorsToEdit;
    bool m_documentErrorsToEditTaken = false;
    QList<KELSyntaxCheckError> m_sourceErrors;
};
