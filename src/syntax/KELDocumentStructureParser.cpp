/*
 * Keeps the registry of structure parsers by type name, seeded once from builtInParsers on first
 * use, plus the base class's default answers. parserForType caches its last answer per thread.
 * registerParser bumps a shared generation counter, so every thread's cache misses on its next
 * lookup and rereads the registry.
 */
#include "syntax/KELDocumentStructureParser.h"

#include <QHash>

#include <atomic>

namespace {
QHash<QString, std::shared_ptr<KELDocumentStructureParser>>& registry()
{
    // A function-local static, built on the first call, so registering before any lookup still
    // starts from the built-in set.
    static QHash<QString, std::shared_ptr<KELDocumentStructureParser>> parsers
        = KELDocumentStructureParser::builtInParsers();
    return parsers;
}
} // namespace

KELDocumentStructureParser::~KELDocumentStructureParser() = default;

namespace {

// The last language asked for, item after item the same: answered without hashing.
struct LastParser {
    QString typeName;
    KELDocumentStructureParser* parser = nullptr;
};
thread_local LastParser t_lastParser;
thread_local quint64 t_lastParserGeneration = 0;
std::atomic<quint64> g_registryGeneration { 1 };
} // namespace

KELDocumentStructureParser* KELDocumentStructureParser::parserForType(const QString& typeName)
{
    const quint64 generation = g_registryGeneration.load(std::memory_order_relaxed);
    // Hits only when both the generation and the name are unchanged. A null answer is cached too,
    // so a type without a parser is not hashed again.
    if (t_lastParserGeneration == generation && t_lastParser.typeName == typeName)
        return t_lastParser.parser;
    const auto it = registry().constFind(typeName);
    KELDocumentStructureParser* parser = it == registry().constEnd() ? nullptr : it.value().get();
    t_lastParser = LastParser { typeName, parser };
    t_lastParserGeneration = generation;
    return parser;
}

void KELDocumentStructureParser::registerParser(
    const QString& typeName, std::shared_ptr<KELDocumentStructureParser> parser)
{
    ++g_registryGeneration;
    if (parser)
        registry().insert(typeName, std::move(parser));
    else
        registry().remove(typeName);
}

KELDocumentStructureItemRef KELDocumentStructureParser::parseSyntaxStructure(
    const QString&, const QString&, kit::Range, kit::Range*)
{
    return nullptr;
}

bool KELDocumentStructureParser::itemClosesItem(
    const KELDocumentStructureItem&, const KELDocumentStructureItem&, bool* matched)
{
    if (matched)
        *matched = false;
    return false;
}

bool KELDocumentStructureParser::itemIsSuggestedCodeFold(const KELDocumentStructureItem&)
{
    return true;
}
