/*
 * Runs the preview generator for a document and hands back the generated page text for a syntax
 * check. generate reports false with no text when no generator was made or the generation fails;
 * terminate and failureReason pass through to the generator.
 */
#include "document/KELSyntaxCheckGeneratorPreview.h"

#include "preview/KELPreviewGenerator.h"

KELSyntaxCheckGeneratorPreview::KELSyntaxCheckGeneratorPreview(KELPreviewDocument* document)
    : m_generator(KELPreviewGenerator::generatorWithDocument(document))
{
}

KELSyntaxCheckGeneratorPreview::~KELSyntaxCheckGeneratorPreview() = default;

void KELSyntaxCheckGeneratorPreview::generate(Callback callback)
{
    if (!m_generator) {
        callback(false, std::nullopt);
        return;
    }
    // The page is asked for as a string, with PHP error markers on, and only a successful result
    // holding contents yields text.
    m_generator->generatePreview(
        [callback](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
            if (success && result)
                callback(true, result->previewFileContents());
            else
                callback(false, std::nullopt);
        },
        nullptr, KELPreviewGenerator::StringResult, KELPreviewGenerator::PHPErrorMarkersOption);
}

void KELSyntaxCheckGeneratorPreview::terminate()
{
    if (m_generator)
        m_generator->terminatePreview();
}

QString KELSyntaxCheckGeneratorPreview::failureReason() const
{
    return m_generator ? m_generator->failureReason() : QString();
}
