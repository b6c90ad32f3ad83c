/*
 * Lays out and draws the editor's token characters as rounded bubbles with a label, and applies
 * the user's wrapped-line indentation. KELGlyphGenerator turns the storage into display units,
 * taking each token's width from sizeOfTokenAtCharIndex. drawDisplayUnit later paints the unit
 * from the same label and size, so the reserved and painted widths agree. Wrapped-line indentation
 * and word breaking are handed to m_typesetter, whose settings are reread from user defaults when
 * a relevant key changes, and each such change invalidates all layout. Every layout invalidation
 * is also posted through the default notification center.
 */
#include "editor/KELLayoutManager.h"

#include "support/DefaultsKeys.h"
#include "editor/KELGlyphGenerator.h"
#include "editor/KELTokenParser.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"
#include "support/UtilityFunctions.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QTextLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using kit::Range;

KELLayoutManager::KELLayoutManager(QObject* parent) : kit::LayoutManager(parent)
{
    readDefaults();
    // The spacer keys shape layout only while wrapped lines are indented, so changes to them are
    // ignored otherwise.
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == KELIndentWrappedLines
            || ((key == KELOrganizeTagsSpacer || key == KELOrganizeTagsNumSpaces) && m_typesetter.indentWrappedLines())) {
            readDefaults();
            invalidateAllLayout();
        }
    });
    connect(this, &kit::LayoutManager::didInvalidateLayout, this, [this] {
        kit::NotificationCenter::defaultCenter().post(KELLayoutManagerDidInvalidateLayoutNotification, this);
    });
}

KELLayoutManager::~KELLayoutManager() = default;

void KELLayoutManager::readDefaults()
{
    kit::UserDefaults& d = kit::UserDefaults::standard();
    const QVariant wrapped = d.value(KELIndentWrappedLines);
    // With no stored setting, wrapped lines are indented.
    m_typesetter.setIndentWrappedLines(wrapped.isValid() ? wrapped.toBool() : true);
    // The same indentation unit as everywhere else in the editor.
    m_typesetter.setIndentUnit(UtilityFunctions::indentSpacerSpring());
}

void KELLayoutManager::setIndentWrappedLines(bool on)
{
    // Setting the value already held does nothing, which spares a full relayout.
    if (on == m_typesetter.indentWrappedLines())
        return;
    m_typesetter.setIndentWrappedLines(on);
    invalidateAllLayout();
}

void KELLayoutManager::setIndentUnit(const QString& unit)
{
    if (unit == m_typesetter.indentUnit())
        return;
    m_typesetter.setIndentUnit(unit);
    // The unit only affects layout while wrapped lines are indented.
    if (m_typesetter.indentWrappedLines())
        invalidateAllLayout();
}

namespace {

// Whether the fonts of the machine have a glyph for each character of the text (a
// missing one is drawn as an empty box).
bool fontsDrawText(const QString& text, const QFont& font)
{
    // Lays the text out on one line. Glyph index 0 is a font's missing-glyph box, and a layout
    // with no glyph runs at all also counts as not drawable.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs)
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

} // namespace

QString KELLayoutManager::emptyPlaceholderLabel(const QFont& font)
{
    // The full-width asterisk, or the plain one where no font of the machine has the
    // full-width one: an empty box would say nothing.
    static QHash<QString, bool> drawn;
    // The answer is cached per font key for the program's lifetime, and the mutex guards the
    // shared cache against concurrent use.
    static QMutex lock;
    const QMutexLocker locked(&lock);
    const QString key = font.key();
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd())
        it = drawn.insert(key, fontsDrawText(QString(QChar(0xFF0A)), font));
    return *it ? QString(QChar(0xFF0A)) : QStringLiteral("*");
}

QFont KELLayoutManager::fontForTokenAtCharIndex(qsizetype) const
{
    return font();
}

std::optional<QString> KELLayoutManager::attributedStringForTokenAtCharIndex(qsizetype index) const
{
    const kit::TextStorage* ts = textStorage();
    if (!ts)
        return std::nullopt;
    const int type = KELTokenParser::tokenTypeAt(ts, index);
    // A placeholder shows its name, or the asterisk label when the name is empty. A placeholder
    // whose name can't be read has no label, and so no size and no drawing. Any other token shows
    // "...".
    if (type == KELTokenTypePlaceholder) {
        const std::optional<QString> name = KELTokenParser::sharedTokenParser().tokenNameInTextStorage(ts, index);
        if (!name)
            return std::nullopt;
        return name->isEmpty() ? emptyPlaceholderLabel(fontForTokenAtCharIndex(index)) : *name;
    }
    return QStringLiteral("...");
}

qreal KELLayoutManager::sidePaddingOfTokenWithFont(const QFont& f) const
{
    // The padding on each side equals the width of "a" in the token's font.
    return QFontMetricsF(f).horizontalAdvance(QLatin1Char('a'));
}

QSizeF KELLayoutManager::sizeOfTokenWithAttributedString(const std::optional<QString>& label, qsizetype index) const
{
    if (!label)
        return QSizeF(0, 0);
    const QFont f = fontForTokenAtCharIndex(index);
    // Example: a label 30 wide in a font where "a" is 7 wide gives a token 44 wide, as tall as the
    // font's default line.
    const qreal w = label->isEmpty() ? 0 : QFontMetricsF(f).horizontalAdvance(*label);
    return QSizeF(w + 2 * sidePaddingOfTokenWithFont(f), defaultLineHeight(f));
}

QSizeF KELLayoutManager::sizeOfTokenAtCharIndex(qsizetype index) const
{
    return sizeOfTokenWithAttributedString(attributedStringForTokenAtCharIndex(index), index);
}

QRectF KELLayoutManager::bubbleFrame(const QRectF& fragment, qreal x, qreal h, qreal w)
{
    // Example: fragment y 10.3, x 5, h 18, w 40 gives the frame (5, 12, 40, 14), which becomes
    // (5.5, 11.5, 39, 15). That puts the 1-pixel outline on half-pixel positions.
    QRectF frame(x, std::round(fragment.y() + 2.0), w, h - 4.0);
    return QRectF(frame.x() + 0.5, frame.y() - 0.5, frame.width() - 1.0, frame.height() + 1.0);
}

std::pair<QColor, QColor> KELLayoutManager::bubbleColors(bool focused, int type)
{
    // Unfocused bubbles are grey whatever their type. Focused fold tokens are pale yellow and
    // other tokens pale blue.
    if (!focused)
        return {QColor::fromRgbF(0.937f, 0.937f, 0.937f), QColor::fromRgbF(0.831f, 0.831f, 0.831f)};
    if (type == KELTokenTypeFold)
        return {QColor::fromRgbF(0.95f, 0.95f, 0.83f), QColor::fromRgbF(0.85f, 0.85f, 0.6f)};
    return {QColor::fromRgbF(0.914f, 0.937f, 0.98f), QColor::fromRgbF(0.769f, 0.831f, 0.953f)};
}

QColor KELLayoutManager::bubbleLabelColor()
{
    return QColor(Qt::black);
}

bool KELLayoutManager::isFirstResponderInKeyWindow() const
{
    kit::TextView* v = textView();
    return v && v->isFirstResponderInKeyWindow();
}

void KELLayoutManager::displayUnitsInRange(Range range, QList<kit::DisplayUnit>& out) const
{
    const kit::TextStorage* ts = textStorage();
    if (!ts)
        return;
    // Each token's width comes from its label, so layout reserves the space that drawDisplayUnit
    // fills.
    KELGlyphGenerator::displayUnits(ts, range, [this](qsizetype start) { return sizeOfTokenAtCharIndex(start).width(); }, out);
}

qreal KELLayoutManager::wrappedLineIndent(Range paragraphContent) const
{
    const kit::TextStorage* ts = textStorage();
    if (!ts)
        return 0;
    // The typesetter gets the usable width: the container's width minus the padding on both sides.
    return m_typesetter.wrappedLineIndent(ts, paragraphContent, font(), tabStopDistance(),
                                          containerWidth() - 2 * lineFragmentPadding());
}

bool KELLayoutManager::shouldBreakLineBeforeCharacterAtIndex(qsizetype index) const
{
    const kit::TextStorage* ts = textStorage();
    // With no storage, every index is a break point.
    return !ts || m_typesetter.shouldBreakLineByWordBeforeCharacterAtIndex(ts, index);
}

bool KELLayoutManager::attributeAffectsLayout(const QString& key) const
{
    // Token type and id changes re-lay the text, since they decide which characters show as
    // bubbles.
    return key == KELTokenTypeAttributeName || key == KELTokenIdAttributeName || kit::LayoutManager::attributeAffectsLayout(key);
}

void KELLayoutManager::textStorageEdited(kit::TextStorage* storage, int mask, Range range, qsizetype delta, Range invalidated)
{
    // A change inside one token after its first character needs no new layout.
    if (!(mask & kit::TextStorageEditedCharacters) && range.length > 0 && range.location > 0
        && KELTokenParser::tokenIdAt(storage, range.location)) {
        Range run;
        storage->attribute(KELTokenIdAttributeName, range.location - 1, &run, Range(range.location - 1, range.length + 1));
        if (run.location == range.location - 1 && run.length == range.length + 1 && KELTokenParser::tokenIdAt(storage, range.location - 1)) {
            Q_EMIT needsDisplay();
            return;
        }
    }
    kit::LayoutManager::textStorageEdited(storage, mask, range, delta, invalidated);
}

QColor KELLayoutManager::selectionColor(const kit::DrawContext& context) const
{
    // The user's selection colour; its grey (the mean of its components) when not focused.
    QColor c = kit::UserDefaults::standard().colorValue(KELSelectionColorKey);
    if (!c.isValid())
        c = context.selectionColor;
    if (context.focused)
        return c;
    // Example: (0.2, 0.4, 0.6) unfocused gives grey 0.4, keeping the alpha.
    const float mean = (c.redF() + c.greenF() + c.blueF()) / 3.0f;
    return QColor::fromRgbF(mean, mean, mean, c.alphaF());
}

void KELLayoutManager::drawDisplayUnit(QPainter* painter, const kit::DisplayUnit& unit, const QRectF& rect, qreal baseline,
                                       const QRectF& fragment, const kit::DrawContext& context)
{
    const std::optional<QString> label = attributedStringForTokenAtCharIndex(unit.range.location);
    if (!label)
        return;
    const QFont f = fontForTokenAtCharIndex(unit.range.location);
    const QSizeF size = sizeOfTokenWithAttributedString(label, unit.range.location);
    const QRectF frame = bubbleFrame(fragment, rect.x(), size.height(), size.width());
    // The radius is half the bubble's inner height, but never more than half its shorter side.
    const qreal radius = std::min((size.height() - 4.0) * 0.5, std::min(frame.width(), frame.height()) * 0.5);
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    const auto [fill, stroke] = bubbleColors(context.focused, unit.kind);
    // save and restore keep the painter's pen, font and antialiasing as they were for the rest of
    // the text.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->setPen(QPen(stroke, 1.0));
    painter->drawPath(path);
    painter->setFont(f);
    // The bubble is light in every colour scheme: its label is dark, whatever the text colour.
    painter->setPen(bubbleLabelColor());
    // The label starts one side padding in from the unit's left edge, on the line's baseline.
    painter->drawText(QPointF(rect.x() + sidePaddingOfTokenWithFont(f), baseline), *label);
    painter->restore();
}
