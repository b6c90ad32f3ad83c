/*
 * Builds and runs one floating completion window and keeps it in step with a data source. The
 * controller builds the panel, a frameless tool window that never takes the keyboard, with a
 * two-column table of entries above a read-only description and a drag strip at the bottom.
 * reloadCompletions refills the table from the current source and tries to reselect the entry it
 * remembered, and selection changes rebuild the description. The editor forwards keys to
 * forwardKeyEvent: arrow and page keys move the selection and are announced, Escape fades the
 * window out, and Return, Enter or Tab close it and insert the entry. Showing and hiding fade the
 * window opacity on a 20 ms timer, and leaving the active state posts a did-close notification.
 */
#include "editor/CodeCompletionController.h"

#include "kit/Accessibility.h"
#include "kit/NotificationCenter.h"
#include "support/InterfaceHelpers.h"
#include "syntax/KELCompletionUtils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

// The list: names drawn in their styled text, "No Completions Available" when empty.
class CodeCompletionTableView : public QTableWidget
{
public:
    // Keeps the controller so that any key the list does not handle itself goes on to it.
    explicit CodeCompletionTableView(CodeCompletionController* controller, QWidget* parent)
        : QTableWidget(parent)
        , m_controller(controller)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The normal painting runs first, so the placeholder lands on the empty viewport only when
        // there are no rows.
        QTableWidget::paintEvent(event);
        if (rowCount() > 0)
            return;
        QPainter p(viewport());
        p.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        p.setFont(QApplication::font());
        // A fixed 200 by 30 box at the top of the viewport, inset 5 pixels from the left.
        p.drawText(QRect(5, 0, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, tr("No Completions Available"));
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        // The list never has the keyboard, which stays in the text: a reader hears the
        // entry once, from the controller's announcement, and not again as a move of
        // the focus into a list it cannot reach.
        QAbstractItemView::currentChanged(current, previous);
    }
    // Only Up, Down, PageUp and PageDown keep the table's own movement; every other key, Escape
    // and Return among them, goes to the controller's keyDown.
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QTableWidget::keyPressEvent(event);
            return;
        default:
            m_controller->keyDown(event);
        }
    }

private:
    // Receives every key that the list does not handle itself.
    CodeCompletionController* m_controller;
};

namespace {

// Paints an entry's display name with its own formats.
class NameDelegate : public QStyledItemDelegate
{
public:
    explicit NameDelegate(CodeCompletionController* controller, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_controller(controller)
    {
    }
    // Draws the item background and selection with the text cleared, then lays out and draws the
    // entry's styled name by hand.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CodeCompletionDataSource* source = m_controller->dataSource();
        // The entry comes from the data source by row, not from the table item, so its formats are
        // available. With no source or no entry, only the background is drawn.
        std::shared_ptr<KELCompletion> entry = source ? source->completionAtIndex(index.row()) : nullptr;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Clearing the text stops the style from drawing a plain copy under the styled layout.
        opt.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter);
        if (!entry)
            return;
        const StyledText name = entry->displayName();
        QTextLayout layout(name.string, KELCompletionUtils::sharedInstance().displayValueAttributes().font());
        QList<QTextLayout::FormatRange> formats = name.formats;
        if (option.state & QStyle::State_Selected) {
            // The selected row's name in the highlighted text colour, whole.
            QTextLayout::FormatRange all;
            // This range is added after the entry's own ranges and covers the whole name.
            all.start = 0;
            all.length = int(name.string.size());
            all.format.setForeground(option.palette.highlightedText());
            formats.append(all);
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        painter->save();
        painter->setClipRect(option.rect);
        const qreal y = option.rect.top() + (option.rect.height() - (line.isValid() ? line.height() : 0)) / 2;
        layout.draw(painter, QPointF(option.rect.left() + 3, y));
        painter->restore();
    }

private:
    // Used only to reach the current data source while painting.
    CodeCompletionController* m_controller;
};

// The style's information icon is made once, on the first call, and the same icon is returned on
// every later call.
QIcon infoIcon()
{
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    return icon;
}

} // namespace

// The flags make a frameless tool window that stays on top and refuses focus. Showing it without
// activation leaves the editor's window active. The minimum size is 160 by 120, and the window
// starts at 320 by 240.
CodeCompletionPanel::CodeCompletionPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("CodeCompletionPanel"));
    setMinimumSize(160, 120);
    resize(320, 240);
}

void CodeCompletionPanel::mousePressEvent(QMouseEvent* event)
{
    // Press and release both return to the undecided state; the first move after a press picks the
    // kind of drag.
    m_decideDrag = true;
    m_drag = Drag::None;
    event->accept();
}

void CodeCompletionPanel::mouseReleaseEvent(QMouseEvent* event)
{
    m_decideDrag = true;
    m_drag = Drag::None;
    event->accept();
}

void CodeCompletionPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint onScreen = event->globalPosition().toPoint();
    // Example on a 320 by 240 panel: a press at (310, 230) is within 20 pixels of both the bottom
    // and the right, so it resizes. A press at (100, 230) moves the panel. A press at (100, 50)
    // does nothing until release.
    if (m_decideDrag) {
        m_decideDrag = false;
        // Where the drag started: the press was at the start of this move.
        m_pressInWindow = event->position().toPoint();
        m_pressOnScreen = onScreen;
        m_startFrame = geometry();
        const bool nearBottom = m_pressInWindow.y() >= height() - DragStripHeight;
        const bool nearRight = m_pressInWindow.x() >= width() - DragStripHeight;
        m_drag = nearBottom && nearRight ? Drag::Resize : nearBottom ? Drag::Move : Drag::None;
        return;
    }
    if (m_drag == Drag::Resize) {
        // The top edge stays; the bottom-right corner follows the mouse.
        const QPoint delta = onScreen - m_pressOnScreen;
        // The size is the start size plus the mouse travel, clamped. For example, a start width of
        // 320 with -200 of travel gives 120, which the minimum raises to 160.
        const int w = std::clamp(m_startFrame.width() + delta.x(), minimumWidth(), maximumWidth());
        const int h = std::clamp(m_startFrame.height() + delta.y(), minimumHeight(), maximumHeight());
        setGeometry(QRect(m_startFrame.topLeft(), QSize(w, h)));
    } else if (m_drag == Drag::Move) {
        // Keeps the same offset between the mouse and the top-left corner as at the start. Only
        // the top edge is limited, against the primary screen.
        QPoint origin = onScreen - m_pressInWindow;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            origin.setY(std::max(origin.y(), screen->geometry().top() + ScreenTopMargin));
        move(origin);
    }
    event->accept();
}

CodeCompletionResizeView::CodeCompletionResizeView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CodeCompletionResizeView"));
    // Matches the strip height to the band the panel treats as draggable, so the grip sits where a
    // press resizes.
    setFixedHeight(CodeCompletionPanel::DragStripHeight);
    setCursor(Qt::OpenHandCursor);
    // Presses and drags belong to the panel, which moves or resizes.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CodeCompletionResizeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    // Three strokes in the bottom-right corner, the grip of the panel.
    const qreal r = width() - 2.0;
    const qreal b = height() - 2.0;
    for (const qreal d : {3.6, 7.6, 11.6})
        painter.drawLine(QPointF(r - d, b), QPointF(r, b - d));
}

CodeCompletionController& CodeCompletionController::sharedInstance()
{
    // Built once on first call and never deleted. It is registered as the shared panel and as the
    // key target before the reference is returned.
    static CodeCompletionController* instance = [] {
        auto* c = new CodeCompletionController;
        KELCompletionPanel::setShared(c);
        KELHTMLView::setCodeCompletionKeyTarget(c);
        return c;
    }();
    return *instance;
}

CodeCompletionController::CodeCompletionController()
{
    m_panel = new CodeCompletionPanel;
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Vertical, m_panel);
    m_table = new CodeCompletionTableView(this, splitter);
    // Column 0 stretches with the name; column 1 is a fixed 20 pixels for the information icon.
    m_table->setColumnCount(2);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->setColumnWidth(1, 20);
    m_table->verticalHeader()->setDefaultSectionSize(16);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    // NoFocus on both views keeps the keyboard in the editor; keys arrive only through
    // forwardKeyEvent.
    m_table->setFocusPolicy(Qt::NoFocus);
    // Only the name column uses the delegate; the info column draws its icon the usual way.
    m_table->setItemDelegateForColumn(0, new NameDelegate(this, m_table));
    m_table->setAccessibleName(tr("Completions"));
    m_description = new QTextEdit(splitter);
    m_description->setAccessibleName(tr("Completion description"));
    m_description->setReadOnly(true);
    m_description->setFocusPolicy(Qt::NoFocus);
    // The table takes three parts of the splitter height and the description one part.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    layout->addWidget(new CodeCompletionResizeView(m_panel));
    // 0.95 is also the opacity a fade-in ends at.
    m_panel->setWindowOpacity(0.95);

    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        didDoubleClick(row, column);
    });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Opens the information only for a click in the icon column on the row that is selected.
        if (column == 1 && row == selectedRow())
            showInfo();
    });
    // fadeStep measures real elapsed time with m_fadeClock, so a late tick does not slow the fade.
    m_fadeTimer.setInterval(20);
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] { fadeStep(); });
    // Starts with an empty description, since nothing is selected yet.
    updateDescription();
}

void CodeCompletionController::setDataSource(CodeCompletionDataSource* source)
{
    // Setting the same source again does not reload.
    if (source == m_dataSource)
        return;
    m_dataSource = source;
    reloadCompletions();
}

void CodeCompletionController::unsetDataSource(CodeCompletionDataSource* source)
{
    // Only the current source can detach itself; a null or different source is ignored. Afterwards
    // the window closes and the table empties.
    if (!source || source != m_dataSource)
        return;
    m_dataSource = nullptr;
    close();
    reloadCompletions();
}

int CodeCompletionController::selectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    // The table allows a single selection, so the top row of the first range is the selected row;
    // the result is -1 when nothing is selected.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void CodeCompletionController::selectRow(int row)
{
    // Any row out of range, -1 included, clears the selection instead.
    if (row >= 0 && row < m_table->rowCount()) {
        m_table->selectRow(row);
        m_table->scrollToItem(m_table->item(row, 0));
    } else {
        m_table->clearSelection();
    }
}

void CodeCompletionController::reloadCompletions()
{
    // The remembered entry is copied before the refill and put back afterwards, so clearing and
    // reselecting rows cannot lose it.
    const std::shared_ptr<KELCompletion> remembered = m_selectedCompletion;
    const int previousRow = selectedRow();
    // Selection signals fired by clearSelection, setRowCount and selectRow are ignored while this
    // flag is set.
    m_reloading = true;
    const qsizetype count = m_dataSource ? m_dataSource->numberOfCompletions() : 0;
    m_table->clearSelection();
    m_table->setRowCount(int(count));
    for (int row = 0; row < int(count); ++row) {
        std::shared_ptr<KELCompletion> entry = m_dataSource->completionAtIndex(row);
        // The table text holds only the plain name; announceSelection reads it, and the delegate
        // paints the styled form.
        auto* name = new QTableWidgetItem(entry ? entry->displayName().string : QString());
        m_table->setItem(row, 0, name);
        auto* info = new QTableWidgetItem;
        // Only entries with a valid information URL get the icon and spoken text; the others get a
        // disabled cell.
        if (entry && entry->infoURL().isValid()) {
            info->setIcon(infoIcon());
            info->setData(Qt::AccessibleTextRole, tr("More information"));
        }
        else
            info->setFlags(info->flags() & ~Qt::ItemIsEnabled);
        m_table->setItem(row, 1, info);
    }
    // The selected row stays where it was when it still exists.
    if (previousRow >= 0 && previousRow < int(count))
        m_table->selectRow(previousRow);
    m_reloading = false;
    m_selectedCompletion = remembered;
    updateDescription();
    // With nothing remembered, the row kept at its old index stands.
    if (!remembered)
        return;
    int found = -1;
    int fallback = -1;
    for (int row = 0; row < int(count); ++row) {
        std::shared_ptr<KELCompletion> entry = m_dataSource->completionAtIndex(row);
        if (!entry)
            continue;
        // An entry matches if it is the same object, or if it has the same name and the same
        // value.
        if (entry == remembered || (entry->name() == remembered->name() && entry->value() == remembered->value())) {
            found = row;
            break;
        }
        // The fallback is the row before the first row, from row 1 on, whose compare with the
        // remembered entry is zero or more. For example, compare results of -1, -1 and 1 for rows
        // 0, 1 and 2 give fallback row 1.
        if (row >= 1 && fallback < 0 && entry->compare(*remembered) >= 0)
            fallback = row - 1;
    }
    if (found >= 0)
        selectRow(found);
    else if (fallback >= 0)
        selectRow(fallback);
    else
        selectionChanged();
}

void CodeCompletionController::selectionChanged()
{
    if (m_reloading)
        return;
    const int row = selectedRow();
    // The first row is where a fresh list starts: it is not remembered.
    if (row > 0 && m_dataSource && row < m_dataSource->numberOfCompletions())
        m_selectedCompletion = m_dataSource->completionAtIndex(row);
    else
        m_selectedCompletion.reset();
    updateDescription();
}

void CodeCompletionController::announceSelection(bool appeared)
{
    const int rows = m_table->rowCount();
    const int row = selectedRow();
    QString text;
    // The announcement is, for example, "name, 3 of 5" for row 2 of 5. If rows exist but none is
    // selected, the text is empty, apart from the "Completions:" prefix when the window has just
    // appeared.
    if (rows == 0)
        text = tr("No Completions Available");
    else if (row >= 0 && m_table->item(row, 0))
        text = tr("%1, %2 of %3").arg(m_table->item(row, 0)->text()).arg(row + 1).arg(rows);
    if (appeared)
        text = tr("Completions: %1").arg(text);
    // In the window the user types in: the panel never takes the keyboard.
    kit::announceStatus(QApplication::activeWindow() ? QApplication::activeWindow() : static_cast<QWidget*>(m_panel), text);
}

void CodeCompletionController::updateDescription()
{
    m_description->clear();
    const int row = selectedRow();
    std::shared_ptr<KELCompletion> entry
        = m_dataSource && row >= 0 && row < m_dataSource->numberOfCompletions() ? m_dataSource->completionAtIndex(row)
                                                                                : nullptr;
    if (entry) {
        const StyledText text = entry->displayDescription();
        QTextCursor cursor(m_description->document());
        qsizetype at = 0;
        // Text between the format ranges goes in plain and each range goes in with its format. For
        // example, "int x" with one range at 4 of length 1 gives "int " plain and "x" formatted,
        // and nothing remains after it.
        for (const QTextLayout::FormatRange& r : text.formats) {
            if (r.start > at)
                cursor.insertText(text.string.mid(at, r.start - at));
            cursor.insertText(text.string.mid(r.start, r.length), r.format);
            at = r.start + r.length;
        }
        if (at < text.string.size())
            cursor.insertText(text.string.mid(at));
    }
    // Each new description is shown from its start.
    m_description->moveCursor(QTextCursor::Start);
    m_description->ensureCursorVisible();
}

QRect CodeCompletionController::determineWindowFrameForCursorRect(
    const QRect& r, const QSize& size, const QRect& screen)
{
    // The frame is left-aligned with the insertion point.
    QRect frame(QPoint(r.x(), 0), size);
    // For example, with the screen bottom at 1000 and the line bottom at 700, 300 pixels remain,
    // so the frame top is 705. With the line bottom at 850, only 150 remain, so the frame bottom
    // is the line top minus 5.
    if (screen.isEmpty() || screen.bottom() - r.bottom() >= 200)
        frame.moveTop(r.bottom() + 1 + 4);
    else
        frame.moveBottom(r.top() - 1 - 4);
    if (!screen.isEmpty() && frame.right() > screen.right())
        frame.moveRight(screen.right());
    // Intersecting with the screen can shrink the frame, for instance when it is placed above a
    // line near the top.
    return screen.isEmpty() ? frame : frame.intersected(screen);
}

void CodeCompletionController::showWindowWithCursorRect(const QRect& cursorRect)
{
    // The screen that holds the insertion point (else the first), its visible area.
    QScreen* screen = screenForRect(cursorRect);
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    // A fresh opening forgets the remembered entry and starts at row 0. When already open, the
    // panel moves only if it covers the insertion point, so a panel the user moved stays put.
    if (!m_isActive) {
        m_selectedCompletion.reset();
        selectRow(0);
        m_panel->setGeometry(determineWindowFrameForCursorRect(cursorRect, m_panel->size(), visible));
        showWindow();
        selectRow(0);
        announceSelection(true);
    } else if (m_panel->frameGeometry().intersects(cursorRect)) {
        m_panel->setGeometry(determineWindowFrameForCursorRect(cursorRect, m_panel->size(), visible));
    }
}

void CodeCompletionController::showWindow()
{
    // Fading in before show makes the hidden panel appear at opacity 0.
    m_isActive = true;
    animateFadeIn();
    m_panel->show();
    m_panel->raise();
}

void CodeCompletionController::animateFadeIn()
{
    m_isActive = true;
    m_isFadingIn = true;
    if (m_panel->isVisible()) {
        // A visible panel, such as one fading out, reverses from its present opacity instead of
        // jumping.
        m_alpha = m_panel->windowOpacity();
    } else {
        m_alpha = 0;
        m_panel->setWindowOpacity(0);
    }
    // The clock restarts only for a new timer run, so reversing a running fade keeps its timing.
    if (!m_fadeTimer.isActive()) {
        m_fadeClock.start();
        m_fadeTimer.start();
    }
}

void CodeCompletionController::animateFadeOut()
{
    const bool wasActive = m_isActive;
    m_isActive = false;
    m_isFadingIn = false;
    // Hiding happens in fadeStep when the opacity reaches 0; the notification is posted only when
    // leaving the active state.
    m_alpha = m_panel->windowOpacity();
    if (!m_fadeTimer.isActive()) {
        m_fadeClock.start();
        m_fadeTimer.start();
    }
    if (wasActive)
        postDidClose();
}

void CodeCompletionController::postDidClose()
{
    // The colouring waits while the list is open: let it go on.
    kit::NotificationCenter::defaultCenter().post(KELCompletionPanelDidCloseNotification);
}

void CodeCompletionController::fadeStep()
{
    // The fade moves at 4 opacity units per second. A 20 ms tick adds 0.08, so a fade-in from 0
    // passes 0.89 after 12 ticks and snaps to 0.95. A fade-out from 0.95 drops below 0.01 after 12
    // ticks.
    const double step = 4.0 * double(m_fadeClock.restart()) / 1000.0;
    bool done = false;
    if (m_isFadingIn) {
        m_alpha += step;
        if (m_alpha > 0.89) {
            m_alpha = 0.95;
            done = true;
        }
    } else {
        m_alpha -= step;
        if (m_alpha < 0.01) {
            m_alpha = 0;
            done = true;
        }
    }
    m_panel->setWindowOpacity(m_alpha);
    if (done) {
        m_fadeTimer.stop();
        if (!m_isFadingIn)
            m_panel->hide();
    }
}

void CodeCompletionController::close()
{
    // Closing is immediate: any fade is stopped and the panel is hidden. The next showWindow
    // starts again from opacity 0 because the panel is not visible.
    const bool wasActive = m_isActive;
    m_isActive = false;
    m_fadeTimer.stop();
    m_panel->hide();
    if (wasActive)
        postDidClose();
}

void CodeCompletionController::applySelected()
{
    const int row = selectedRow();
    // The row is checked against the source's count, not only against the table's.
    if (m_dataSource && row >= 0 && row < m_dataSource->numberOfCompletions())
        if (std::shared_ptr<KELCompletion> entry = m_dataSource->completionAtIndex(row))
            applyAndAnnounce(entry);
}

// Expects a current data source; both callers check for one first. The name is read before
// applyCompletion runs, and an empty name is not announced.
void CodeCompletionController::applyAndAnnounce(const std::shared_ptr<KELCompletion>& entry)
{
    // The text changes where the user types, by more than a key: a reader is told what
    // went in, as a sighted user sees it.
    const QString name = entry->name();
    m_dataSource->applyCompletion(entry);
    if (!name.isEmpty())
        kit::announceStatus(QApplication::activeWindow() ? QApplication::activeWindow() : static_cast<QWidget*>(m_panel), tr("Inserted %1").arg(name));
}

void CodeCompletionController::keyDown(QKeyEvent* event)
{
    // Keys other than these are ignored here.
    switch (event->key()) {
    case Qt::Key_Escape:
        animateFadeOut();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // A confirmation closes at once; the entry is inserted first.
        close();
        applySelected();
        break;
    default:
        break;
    }
}

void CodeCompletionController::forwardKeyEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int rows = m_table->rowCount();
        if (rows == 0)
            return;
        // A page is the number of whole rows that fit in the viewport, less one, and at least 1.
        // For example, a 160-pixel viewport with 16-pixel rows gives 9.
        const int page = std::max(1, m_table->viewport()->height() / std::max(1, m_table->rowHeight(0)) - 1);
        // With nothing selected (-1), Up, Down and PageUp all land on row 0, and PageDown lands on
        // row page, or on the last row if that is smaller.
        int row = selectedRow();
        if (event->key() == Qt::Key_Up)
            row = std::max(0, row - 1);
        else if (event->key() == Qt::Key_Down)
            row = std::min(rows - 1, row + 1);
        else if (event->key() == Qt::Key_PageUp)
            row = std::max(0, row - page);
        else
            row = std::min(rows - 1, std::max(0, row) + page);
        selectRow(row);
        announceSelection(false);
        return;
    }
    default:
        keyDown(event);
    }
}

void CodeCompletionController::didDoubleClick(int row, int column)
{
    // A row outside the source's range is ignored.
    if (!m_dataSource || row < 0 || row >= m_dataSource->numberOfCompletions())
        return;
    std::shared_ptr<KELCompletion> entry = m_dataSource->completionAtIndex(row);
    // A double click in the icon column of an entry with a URL does nothing here; any other double
    // click closes the window, and also inserts the entry when one exists.
    if (entry && entry->infoURL().isValid() && column != 0)
        return; // the information button acts
    close();
    if (entry)
        applyAndAnnounce(entry);
}

// Opens the selected entry's information URL through the desktop services, if the entry has a
// valid one.
void CodeCompletionController::showInfo()
{
    const int row = selectedRow();
    if (!m_dataSource || row < 0 || row >= m_dataSource->numberOfCompletions())
        return;
    if (std::shared_ptr<KELCompletion> entry = m_dataSource->completionAtIndex(row))
        if (entry->infoURL().isValid())
            QDesktopServices::openUrl(entry->infoURL());
}
