#pragma once

#include <QHash>
#include <QSet>

#include <mutex>
// Alternatives: the longest valid one wins, the first of equally long ones.

#include "css/KELCSSPropertyComplexValueDefinition.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSObject.h"
#include "css/KELParsedCSSValue.h"

class KELCSSPropertyDisjunctiveValueDefinition : public KELCSSPropertyComplexValueDefinition {
public:
    using KELCSSPropertyComplexValueDefinition::KELCSSPropertyComplexValueDefinition;
    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration,
        qsizetype& index, KELSyntaxCheckErrors& errors) const override;
    using KELCSSPropertyValueDefinition::validateParsedValues;
    QString genericErrorDescription() const override;
    QString shortGenericErrorDescription() const override;
    /// How many descriptions of a word that is none of its keywords each node keeps
    /// worked out, and (tests) another number (0: each is worked out anew).
    static constexpr qsizetype DescriptionsKept = 32;
    static void setDescriptionsKeptForTesting(qsizetype count);

protected:
    /// The keywords that may stand first, listed for messages ("" when there are none
    /// or any word may stand), worked out once; a single letter that may stand is named too.
    const QString& leadingKeywords() const;
    /// Whether the word is one of those keywords (none are known when they are too many to list).
    bool isLeadingKeyword(const QString& word) const;
    /// Says that the first word of the errors' values is none of this node's keywords:
    /// an inner node's saying so (with fewer keywords) is replaced, and a single
    /// letter's complaint about a longer word gives way to it.
    void sayWordIsNoKeyword(const QString& word, KELSyntaxCheckErrors& errors) const;
    static QString keywordSentence(const QString& word, const QString& keywords);
    /// The description without the alternatives that are only keywords of this node
    /// (each description worked out once: they are the grammar's own, said again and again).
    QString withoutKeywordsNamed(const QString& description) const;
    /// The same for a description in parts: a part that lists any of those keywords
    /// goes, with a heading left over it alone.
    QString withoutKeywordParts(const QString& description) const;

private:
    QString workOutWithoutKeywordsNamed(const QString& description) const;

    mutable std::once_flag m_keywordsOnce;
    mutable QString m_leadingKeywords;
    mutable QSet<QString> m_leadingKeywordSet;
    mutable std::mutex m_withoutKeywordsMutex;
    mutable QHash<QString, QString> m_withoutKeywords;
};
