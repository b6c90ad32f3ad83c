/*
 * Builds the widgets of a variable form: plain views that paint an optional background, groups
 * that stack rows, collapsible sections with a clickable header, index views with a header over
 * swappable content, and the text field, text area, completing combo box and scroll area that host
 * or fill them. Row shading flows downward: a container's invalidateColoring walks its visible
 * children, hands out two alternating colors by a running index, and passes start indices to
 * nested groups and index views; changes in visibility, collapse or content make the parent
 * recolor. Enabling spreads the same way through setViewEnabled. The editors give Undo and Redo
 * keys to the window and run a formatter while typing and on finishing, reverting to the last
 * accepted value when formatting fails.
 */
#include "componentui/KELVariableViews.h"

#include "components/KELFormatter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <cmath>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// --- KELVariableView

KELVariableView::KELVariableView(QWidget* parent) : QWidget(parent)
{
    // Fixed vertical policy: the height comes from the size hint, so rows keep their height when
    // the window grows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KELVariableView::setBackgroundColor(const QColor& color)
{
    // An invalid QColor means no fill at all in paintEvent; the early return skips a needless
    // repaint.
    if (m_backgroundColor == color)
        return;
    m_backgroundColor = color;
    update();
}

bool KELVariableView::rootColoringView() const
{
    // A view counts as a coloring root only if its own flag is set and the nearest enclosing
    // variable view, reached through scroll areas and their viewports, is a root too; any other
    // kind of parent ends the walk and the own flag decides.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* variableView = qobject_cast<KELVariableView*>(up))
            return variableView->rootColoringView() ? m_rootColoringView : false;
        // A scroll area's viewport sits between a view and its container.
        if (!qobject_cast<QScrollArea*>(up) && up->objectName() != QLatin1String("qt_scrollarea_viewport"))
            break;
    }
    return m_rootColoringView;
}

void KELVariableView::setRootColoringView(bool on)
{
    m_rootColoringView = on;
    // The flag decides whether children get shades or lose them, so they are recolored at once.
    invalidateColoring();
}

void KELVariableView::setInitialColorIndex(int index)
{
    m_initialColorIndex = index;
    invalidateColoring();
}

QList<QColor> KELVariableView::alternatingColors()
{
    // Index parity picks the shade: even indices white, odd the pale blue-grey.
    return { QColor(255, 255, 255), QColor(243, 246, 250) };
}

void KELVariableView::invalidateColoring()
{
    const QList<QColor> colors = alternatingColors();
    const bool root = rootColoringView();
    // k counts the color slots used so far; plain widgets take a slot too, so shades follow the
    // visual order of rows.
    int k = 0;
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Hidden children take no slot, so their visible neighbours still alternate.
        if (child->isHidden())
            continue;
        auto* variableView = qobject_cast<KELVariableView*>(child);
        if (!variableView) {
            ++k;
            continue;
        }
        // Outside a root every nested view loses its fill, and its own children are cleared the
        // same way.
        if (!root) {
            variableView->setBackgroundColor(QColor());
            variableView->invalidateColoring();
            ++k;
            continue;
        }
        auto* group = qobject_cast<KELVariableGroupView*>(variableView);
        // A nested root group continues this sequence from its own start index and uses one slot
        // per stacked widget, hidden ones included; example: index 0, k 2, a group of 3 rows
        // starts at 2 and k becomes 5. The field is written directly so the group recolors only
        // once.
        if (group && group->m_rootColoringView) {
            group->m_initialColorIndex = m_initialColorIndex + k;
            k += int(group->stackedViews().size());
            group->invalidateColoring();
            continue;
        }
        // Example: start index 1, k 2 gives colors.at(3 % 2), the second shade.
        variableView->setBackgroundColor(colors.at((m_initialColorIndex + k) % colors.size()));
        variableView->invalidateColoring();
        ++k;
    }
    update();
}

void KELVariableView::setViewEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Walks the subtree so every control under this view follows the new state.
    updateControlsEnabled(this);
}

// Recurses through plain containers only; a nested variable view handles its own subtree through
// setViewEnabled, and a control (button, line edit, combo box or anything taking focus) is
// switched directly without visiting its children.
void KELVariableView::updateControlsEnabled(QWidget* view)
{
    const auto children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (auto* variableView = qobject_cast<KELVariableView*>(child)) {
            variableView->setViewEnabled(m_enabled);
            continue;
        }
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child)
            || child->focusPolicy() != Qt::NoFocus) {
            // Commit what is being typed before the control goes grey.
            if (!m_enabled && child->hasFocus())
                child->clearFocus();
            child->setEnabled(m_enabled);
            continue;
        }
        updateControlsEnabled(child);
    }
}

void KELVariableView::setViewHidden(bool hidden)
{
    // isHidden compares the explicit flag, so a view under a hidden ancestor still toggles.
    if (isHidden() == hidden)
        return;
    // The parent recolors because hidden rows take no color slot.
    setVisible(!hidden);
    if (auto* up = qobject_cast<KELVariableView*>(parentWidget()))
        up->invalidateColoring();
}

void KELVariableView::paintEvent(QPaintEvent* event)
{
    // The background is filled before the base paint, and only when a color was assigned.
    if (m_backgroundColor.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_backgroundColor);
    }
    QWidget::paintEvent(event);
}

// --- KELVariableGroupView

KELVariableGroupView::KELVariableGroupView(QWidget* parent) : KELVariableView(parent), m_layout(new QVBoxLayout(this))
{
    // No margins or spacing, so stacked rows touch and the shading bands meet without gaps.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Groups start as coloring roots.
    setRootColoringView(true);
}

void KELVariableGroupView::addVariableView(QWidget* view)
{
    // A null view is ignored.
    if (!view)
        return;
    m_layout->addWidget(view);
    // Recolors so the new row gets its shade straight away.
    layoutSubviews();
}

// Widgets of the layout in row order, hidden ones included; spacer items are skipped. Its size is
// the number of color slots a nested root group uses.
QList<QWidget*> KELVariableGroupView::stackedViews() const
{
    QList<QWidget*> views;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* widget = m_layout->itemAt(i)->widget())
            views.append(widget);
    }
    return views;
}

void KELVariableGroupView::layoutSubviews()
{
    // Layout and geometry are invalidated so parents ask for the new size hint before the
    // recoloring below.
    m_layout->invalidate();
    updateGeometry();
    invalidateColoring();
}

// Unlike the base version, this walks rows in layout order rather than creation order, and a
// nested root group gets no fill of its own: it is recolored through the initial-index setter,
// which calls invalidateColoring.
void KELVariableGroupView::invalidateColoring()
{
    const QList<QColor> colors = alternatingColors();
    const bool root = rootColoringView();
    int k = 0;
    for (QWidget* child : stackedViews()) {
        if (child->isHidden())
            continue;
        auto* variableView = qobject_cast<KELVariableView*>(child);
        if (!variableView) {
            ++k;
            continue;
        }
        auto* group = qobject_cast<KELVariableGroupView*>(variableView);
        // The base rootColoringView is named explicitly so the nested group's own flag and
        // ancestry decide.
        if (root && group && group->KELVariableView::rootColoringView()) {
            group->setBackgroundColor(QColor());
            group->KELVariableView::setInitialColorIndex(initialColorIndex() + k);
            k += int(group->stackedViews().size());
            continue;
        }
        // Outside a root every row is cleared and its children cleared in turn.
        variableView->setBackgroundColor(root ? colors.at((initialColorIndex() + k) % colors.size()) : QColor());
        variableView->invalidateColoring();
        ++k;
    }
    update();
}

// --- KELVariableCollapsibleView

KELVariableCollapsibleView::KELVariableCollapsibleView(QWidget* parent)
    : KELVariableView(parent), m_header(new QWidget(this)), m_disclosureTriangle(new QToolButton(m_header)),
      m_titleTextField(new QLabel(m_header)), m_contentHolder(new QWidget(this)), m_contentLayout(new QVBoxLayout(m_contentHolder))
{
    // The header stacks over a holder; collapsing hides only the holder, so the header always
    // stays.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_contentHolder);

    // The header: the triangle 7 points in, the title after it, 28 points high.
    m_header->setFixedHeight(HeaderHeight);
    m_header->setCursor(Qt::PointingHandCursor);
    // The event filter makes the whole header, not just the triangle, a click target.
    m_header->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(7, 0, 7, 0);
    headerLayout->setSpacing(4);
    // A checked triangle means open; it starts unchecked, so a new section is collapsed with a
    // right arrow.
    m_disclosureTriangle->setCheckable(true);
    m_disclosureTriangle->setChecked(false);
    m_disclosureTriangle->setArrowType(Qt::RightArrow);
    m_disclosureTriangle->setAutoRaise(true);
    m_disclosureTriangle->setFixedSize(16, 16);
    // Tab focus only, so clicking the header does not take focus from a field being edited.
    m_disclosureTriangle->setFocusPolicy(Qt::TabFocus);
    QFont font = m_titleTextField->font();
    font.setBold(true);
    // The title is bold at 85 % of the default size.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    m_titleTextField->setFont(font);
    m_titleTextField->setTextInteractionFlags(Qt::NoTextInteraction);
    headerLayout->addWidget(m_disclosureTriangle);
    headerLayout->addWidget(m_titleTextField, 1);

    // ContentIndent on the left sets the content in under the header.
    m_contentLayout->setContentsMargins(ContentIndent, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    // Both clicks and setCollapsed go through the button's toggled signal, so this is the one
    // place collapse is applied.
    connect(m_disclosureTriangle, &QToolButton::toggled, this, [this] { updateFrameCollapse(); });
    // Applies the initial collapsed state, hiding the empty holder.
    updateFrameCollapse();
}

QString KELVariableCollapsibleView::title() const
{
    return m_titleTextField->text();
}

void KELVariableCollapsibleView::setTitle(const QString& title)
{
    m_titleTextField->setText(title);
    // The triangle has no text, so the title serves as its accessible name.
    m_disclosureTriangle->setAccessibleName(title);
}

void KELVariableCollapsibleView::setContentView(QWidget* view)
{
    if (m_contentView == view)
        return;
    // The old content is hidden and left without a parent, so it is not deleted with this section.
    if (m_contentView) {
        m_contentLayout->removeWidget(m_contentView);
        m_contentView->hide();
        m_contentView->setParent(nullptr);
    }
    m_contentView = view;
    if (view) {
        m_contentLayout->addWidget(view);
        // Shown within the holder, which is what collapsing hides.
        view->show();
    }
    updateFrameCollapse();
}

bool KELVariableCollapsibleView::collapsed() const
{
    // The triangle's check state is the single record of whether the section is open.
    return !m_disclosureTriangle->isChecked();
}

void KELVariableCollapsibleView::setCollapsed(bool collapsed)
{
    if (this->collapsed() == collapsed)
        return;
    // Only the button is changed; its toggled signal runs updateFrameCollapse.
    m_disclosureTriangle->setChecked(!collapsed);
}

void KELVariableCollapsibleView::updateFrameCollapse()
{
    const bool folded = collapsed();
    m_disclosureTriangle->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
    // Collapsed, the section is its header alone; open, the header over the content.
    m_contentHolder->setVisible(!folded && m_contentView);
    updateGeometry();
    // A section that no layout places (a window of its own) sizes itself.
    if (!parentWidget() || !parentWidget()->layout()) {
        if (QLayout* own = layout())
            own->activate();
        // heightForWidth returns -1 when the layout's height does not depend on width, so the size
        // hint's height is used then.
        resize(width(), heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
    }
    // The parent recolors after the section's height or content changes.
    if (auto* up = qobject_cast<KELVariableView*>(parentWidget()))
        up->invalidateColoring();
}

bool KELVariableCollapsibleView::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere on the header opens or closes the section.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must still lie inside the header, so pressing and dragging off cancels;
        // returning true consumes the click.
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint())) {
            m_disclosureTriangle->toggle();
            return true;
        }
    }
    return KELVariableView::eventFilter(watched, event);
}

// --- KELVariableIndexView

KELVariableIndexView::KELVariableIndexView(QWidget* parent) : KELVariableView(parent), m_layout(new QVBoxLayout(this))
{
    // No margins or spacing, so header and content sit flush.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void KELVariableIndexView::setHeaderView(QWidget* view)
{
    if (m_headerView == view)
        return;
    // The old header is scheduled for deletion, unlike replaced content, which is kept as a child.
    if (m_headerView) {
        m_layout->removeWidget(m_headerView);
        m_headerView->deleteLater();
    }
    m_headerView = view;
    // Inserted at index 0 so the header stays above the content.
    if (view)
        m_layout->insertWidget(0, view);
    update();
}

void KELVariableIndexView::setContentView(QWidget* view)
{
    if (!view) {
        // No repetition: an empty view of no height holds the place.
        if (!m_emptyView)
            m_emptyView = new QWidget(this);
        view = m_emptyView;
    }
    // Checked after the null substitution, so repeated null calls do nothing.
    if (m_contentView == view)
        return;
    // The old content is taken out of the layout and hidden but stays a child of this view.
    if (m_contentView) {
        m_layout->removeWidget(m_contentView);
        m_contentView->hide();
    }
    m_contentView = view;
    view->setParent(this);
    m_layout->addWidget(view);
    // The placeholder stays hidden so it adds no height.
    view->setVisible(view != m_emptyView);
    // A view put in its place late stands last in the window's Tab order (after the
    // preview): Tab from the header (a pop-up, a table) goes into it instead.
    QWidget* previous = nullptr;
    if (m_headerView) {
        // Finds the last Tab stop inside the header by following the focus chain while it stays
        // among the header's descendants; widgets with a focus proxy are skipped because focus
        // passes on to the proxy.
        for (QWidget* w = m_headerView->nextInFocusChain(); w && w != m_headerView; w = w->nextInFocusChain()) {
            if (!m_headerView->isAncestorOf(w))
                break;
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                previous = w;
        }
        if (!previous && (m_headerView->focusPolicy() & Qt::TabFocus))
            previous = m_headerView;
    }
    if (previous) {
        // Stops are collected first because setTabOrder rewires the very chain being walked.
        QList<QWidget*> stops;
        if ((view->focusPolicy() & Qt::TabFocus) && !view->focusProxy())
            stops << view;
        for (QWidget* w = view->nextInFocusChain(); w && w != view && view->isAncestorOf(w); w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                stops << w;
        }
        for (QWidget* stop : std::as_const(stops)) {
            // Chains each stop of the new content, itself first, right after the previous one, so
            // Tab goes from the header into the content.
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    updateGeometry();
    invalidateColoring();
}

void KELVariableIndexView::invalidateColoring()
{
    // A scroll area's inner widget counts as the content when the content itself is not a variable
    // view.
    auto* target = qobject_cast<KELVariableView*>(m_contentView.data());
    if (!target) {
        if (auto* scroll = qobject_cast<QScrollArea*>(m_contentView.data()))
            target = qobject_cast<KELVariableView*>(scroll->widget());
    }
    // A root index view hands the shading to its content, starting one past its own index for the
    // header's slot; a nested index view keeps the same index. Example: index 2 gives a plain
    // target 3 and a nested index view 2.
    if (rootColoringView() && target) {
        target->setRootColoringView(true);
        target->setInitialColorIndex(initialColorIndex() + (qobject_cast<KELVariableIndexView*>(target) ? 0 : 1));
        update();
        return;
    }
    // Otherwise children are shaded like any other view.
    KELVariableView::invalidateColoring();
}

void KELVariableIndexView::paintEvent(QPaintEvent* event)
{
    KELVariableView::paintEvent(event);
    // Only the outermost index view of a root paints the band, so nested headers share a single
    // gradient.
    if (!rootColoringView() || qobject_cast<KELVariableIndexView*>(parentWidget()))
        return;
    // The band runs from the top to the innermost content.
    QWidget* inner = m_contentView;
    // Nested index views are followed down to the content that ends the chain.
    while (auto* nested = qobject_cast<KELVariableIndexView*>(inner))
        inner = nested->contentView();
    if (!inner || !inner->isVisible())
        return;
    // The content's top, in this view's coordinates, is where the band ends; a content at the very
    // top gets no band.
    const int bandBottom = inner->mapTo(this, QPoint(0, 0)).y();
    if (bandBottom <= 0)
        return;
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, bandBottom);
    const QColor white(255, 255, 255);
    const QColor blue(237, 243, 254);
    // The parity of the start index flips the gradient so it joins the shade of the row below.
    const bool odd = initialColorIndex() % 2 != 0;
    // Odd: white at the band's lower edge, light blue at its upper edge.
    gradient.setColorAt(0, odd ? blue : white);
    gradient.setColorAt(1, odd ? white : blue);
    painter.fillRect(QRect(0, 0, width(), bandBottom), gradient);
}

// --- Undo and Redo belong to the window

bool KELIsUndoOrRedoShortcut(QEvent* event)
{
    // ShortcutOverride decides whether a focused widget keeps a key before window shortcuts see
    // it; KeyPress is the key itself.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

// --- KELComponentTextField

KELComponentTextField::KELComponentTextField(QWidget* parent) : QLineEdit(parent)
{
    // textEdited fires only for user edits, not setText, so reformatting does not loop;
    // editingFinished comes on Return or focus loss.
    connect(this, &QLineEdit::textEdited, this, &KELComponentTextField::textWasEdited);
    connect(this, &QLineEdit::editingFinished, this, &KELComponentTextField::endEdit);
}

bool KELComponentTextField::event(QEvent* event)
{
    // The field's own undo would change the text behind the editor's back.
    if (KELIsUndoOrRedoShortcut(event)) {
        // Ignoring ShortcutOverride lets the window's shortcut fire; returning true for KeyPress
        // keeps QLineEdit::event, and with it the field's own undo, from seeing the key.
        event->ignore();
        return event->type() == QEvent::KeyPress;
    }
    return QLineEdit::event(event);
}

void KELComponentTextField::focusInEvent(QFocusEvent* event)
{
    // The text at focus-in is the fallback when the formatter rejects an edit.
    m_previousValue = text();
    m_editing = true;
    QLineEdit::focusInEvent(event);
}

void KELComponentTextField::textWasEdited(const QString& typed)
{
    // If no focus-in recorded a value yet, the typed text itself becomes the fallback.
    if (!m_editing) {
        m_previousValue = typed;
        m_editing = true;
    }
    // Only a KELStringFormatter filters each keystroke; other formatters act in endEdit. A nullopt
    // result restores the previous value, and the cursor is clamped to the new length, e.g. 3
    // characters with the cursor at 5 leaves it at 3.
    if (const auto* limit = dynamic_cast<const KELStringFormatter*>(m_formatter)) {
        const std::optional<QString> formatted = limit->formatString(typed);
        const QString replacement = formatted.value_or(m_previousValue);
        if (replacement != typed) {
            const int cursor = qMin(cursorPosition(), int(replacement.size()));
            setText(replacement);
            setCursorPosition(cursor);
        }
    }
    // Emits the text as it stands after any replacement.
    Q_EMIT valueEdited(text());
}

void KELComponentTextField::endEdit()
{
    // Any formatter normalizes on finishing, and the value is emitted even if unchanged.
    if (m_formatter) {
        const std::optional<QString> formatted = m_formatter->formatString(text());
        const QString replacement = formatted.value_or(m_previousValue);
        if (replacement != text())
            setText(replacement);
        Q_EMIT valueEdited(text());
    }
    // The finished text becomes the fallback for the next rejected edit.
    m_previousValue = text();
}

// --- KELComponentTextArea

KELComponentTextArea::KELComponentTextArea(int lines, QWidget* parent) : QPlainTextEdit(parent), m_lines(qMax(1, lines))
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves to the next field instead of inserting a tab character.
    setTabChangesFocus(true);
    // The component's undo is the only undo.
    setUndoRedoEnabled(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // textChanged also fires for setText, hence the m_settingText guard in textWasEdited.
    connect(this, &QPlainTextEdit::textChanged, this, &KELComponentTextArea::textWasEdited);
}

int KELComponentTextArea::heightForLines() const
{
    // Document margin on all sides, turned into margins so top and bottom can be added.
    const QMarginsF margins = document()->documentMargin() * QMarginsF(1, 1, 1, 1);
    // Frame on both sides plus the document margins, rounded up, plus contents margins; example:
    // lineSpacing 16, 3 lines, frame 1, document margin 4, no contents margins: 48 + 2 + 8 = 58.
    const int frame = 2 * frameWidth() + int(std::ceil(margins.top() + margins.bottom())) + contentsMargins().top() + contentsMargins().bottom();
    return fontMetrics().lineSpacing() * m_lines + frame;
}

QSize KELComponentTextArea::sizeHint() const
{
    // Width from the base; height fixed by the line count, the minimum too, so the area never
    // shrinks below its lines.
    return QSize(QPlainTextEdit::sizeHint().width(), heightForLines());
}

QSize KELComponentTextArea::minimumSizeHint() const
{
    return QSize(QPlainTextEdit::minimumSizeHint().width(), heightForLines());
}

void KELComponentTextArea::setText(const QString& text)
{
    // Identical text is left alone, keeping cursor and selection.
    if (text == toPlainText())
        return;
    // The cursor position is restored after the reset, clamped to the new length.
    const int cursor = textCursor().position();
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    // Recorded so textWasEdited does not take this text for a user edit.
    m_lastText = text;
    QTextCursor caret = textCursor();
    caret.setPosition(qMin(cursor, int(text.size())));
    setTextCursor(caret);
}

bool KELComponentTextArea::event(QEvent* event)
{
    // Same handling as in KELComponentTextField::event.
    if (KELIsUndoOrRedoShortcut(event)) {
        event->ignore();
        return event->type() == QEvent::KeyPress;
    }
    return QPlainTextEdit::event(event);
}

void KELComponentTextArea::focusInEvent(QFocusEvent* event)
{
    // The text at focus-in is the fallback for rejected edits.
    m_previousValue = toPlainText();
    QPlainTextEdit::focusInEvent(event);
}

void KELComponentTextArea::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A pop-up such as a context menu taking focus does not finish editing.
    if (event->reason() != Qt::PopupFocusReason)
        endEdit();
}

void KELComponentTextArea::textWasEdited()
{
    // Skips signals from setText and from changes that leave the text equal to the last one seen.
    if (m_settingText)
        return;
    const QString typed = toPlainText();
    if (typed == m_lastText)
        return;
    if (const auto* limit = dynamic_cast<const KELStringFormatter*>(m_formatter)) {
        // A rejected edit restores the fallback; setText keeps the cursor, clamped to the
        // replacement's length, and updates m_lastText.
        const QString replacement = limit->formatString(typed).value_or(m_previousValue);
        if (replacement != typed) {
            setText(replacement);
            Q_EMIT valueEdited(replacement);
            return;
        }
    }
    m_lastText = typed;
    Q_EMIT valueEdited(typed);
}

void KELComponentTextArea::endEdit()
{
    if (m_formatter) {
        // As in the text field: any formatter normalizes on finishing, nullopt falls back, and the
        // value is always emitted.
        const QString replacement = m_formatter->formatString(toPlainText()).value_or(m_previousValue);
        if (replacement != toPlainText())
            setText(replacement);
        Q_EMIT valueEdited(toPlainText());
    }
    // The finished text becomes the next fallback.
    m_previousValue = toPlainText();
}

// --- KELComponentComboBox

KELComponentComboBox::KELComponentComboBox(QWidget* parent) : QComboBox(parent)
{
    // Editable so the user can type; NoInsert stops Return from adding the typed text as a new
    // item.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion is ours: the shortest match regardless of case.
    setCompleter(nullptr);
    // The filter sees keys before the line edit does, so deletions are known when textEdited
    // arrives.
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        // No completion right after a deletion; the flag is reset after every edit so the next key
        // completes again. The combo's own signal carries the text after completion.
        if (!m_deleting)
            complete(typed);
        m_deleting = false;
        Q_EMIT textEdited(lineEdit()->text());
    });
    // Picking an item from the list is reported as an edit too.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { Q_EMIT textEdited(currentText()); });
}

QStringList KELComponentComboBox::items() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

bool KELComponentComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Deleting a character must not complete it back.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Set on every key press, so any key other than the two deletion keys clears it.
        m_deleting = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    }
    return QComboBox::eventFilter(watched, event);
}

void KELComponentComboBox::complete(const QString& typed)
{
    QLineEdit* edit = lineEdit();
    // Completes only non-empty text with the caret at its end.
    if (typed.isEmpty() || edit->cursorPosition() != typed.size())
        return;
    const std::optional<QString> completed = completedString(typed, items());
    // Nothing changes when no item matches or the best match is no longer than the text.
    if (!completed || completed->size() <= typed.size())
        return;
    edit->setText(*completed);
    // The completed part is selected, so the next key replaces it.
    edit->setSelection(int(completed->size()), -int(completed->size() - typed.size()));
}

std::optional<QString> KELComponentComboBox::completedString(const QString& typed, const QStringList& items)
{
    // Case-insensitive prefix match; the shortest item wins and ties keep the earlier one. The
    // user's casing is kept: typed "fo" with items "Foobar" and "FOO" gives "fo" + "O" = "foO".
    const QString lowered = typed.toLower();
    const QString* best = nullptr;
    for (const QString& item : items) {
        if (!item.toLower().startsWith(lowered))
            continue;
        if (!best || item.size() < best->size())
            best = &item;
    }
    if (!best)
        return std::nullopt;
    return typed + best->mid(typed.size());
}

// --- KELVariableFormScrollArea

KELVariableFormScrollArea::KELVariableFormScrollArea(QWidget* parent) : QScrollArea(parent)
{
    // A resizable widget with no horizontal bar makes the form track the viewport's width.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The fields are the stops of Tab; the area scrolls to the one that has the keyboard.
    setFocusPolicy(Qt::NoFocus);
}

void KELVariableFormScrollArea::setFormView(QWidget* form)
{
    // The holder's trailing stretch keeps a short form at the top; setWidget destroys the previous
    // holder.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (form)
        layout->addWidget(form);
    layout->addStretch(1);
    setWidget(holder);
    m_form = form;
    // The area follows the form's needs as sections open and rows come and go.
    holder->installEventFilter(this);
    updateGeometry();
}

int KELVariableFormScrollArea::chromeWidth() const
{
    // Room for the vertical scroll bar whether or not it shows, so showing it never cuts a row.
    return verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

QSize KELVariableFormScrollArea::sizeHint() const
{
    const QWidget* holder = widget();
    if (!holder)
        return QScrollArea::sizeHint();
    // The holder's hint grown to its minimum; height capped at 600 so tall forms scroll, e.g. a
    // 350 × 900 form gives 350 plus chrome by 600.
    const QSize form = holder->sizeHint().expandedTo(holder->minimumSizeHint());
    return QSize(form.width() + chromeWidth(), qMin(form.height(), 600));
}

QSize KELVariableFormScrollArea::minimumSizeHint() const
{
    const QWidget* holder = widget();
    if (!holder)
        return QScrollArea::minimumSizeHint();
    // At least 200 wide and always 100 tall, whatever the form.
    return QSize(qMax(200, holder->minimumSizeHint().width() + chromeWidth()), 100);
}

bool KELVariableFormScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request on the holder means the form's needs changed, so the parent layout is told
    // to read sizeHint again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
