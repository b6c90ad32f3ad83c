#include "support/KELHelpWindow.h"

#include "support/HelpUtils.h"

#include "kit/Accessibility.h"
#include "kit/ActionRouter.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <QVBoxLayout>

namespace {

QPointer<KELHelpWindow>& sharedWindow()
{
    static QPointer<KELHelpWindow> window;
    return window;
}

const QString kWindowTitle = QStringLiteral("Kelp Studio Help");

// Reads the book's pages and their style sheet. A page that is not there shows why,
// instead of an empty window.
class HelpBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type == QTextDocument::HtmlResource && name.isLocalFile() && !QFileInfo(name.toLocalFile()).isFile()) {
            missing = true;
            return QStringLiteral("<html><head><title>%1</title></head><body><h1>Page not found</h1>"
                                  "<p>The help book has no page %2.</p></body></html>")
                .arg(kWindowTitle, name.fileName().toHtmlEscaped());
        }
        if (type == QTextDocument::HtmlResource)
            missing = false;
        return QTextBrowser::loadResource(type, name);
    }
    // Tab and Shift+Tab go from link to link (the toolkit moves the selection without
    // telling anyone): then the link is told.
    bool focusNextPrevChild(bool next) override
    {
        const bool moved = QTextBrowser::focusNextPrevChild(next);
        if (moved && hasFocus() && textCursor().hasSelection() && linkFocused)
            linkFocused();
        return moved;
    }
    bool missing = false;
    std::function<void()> linkFocused;
};

// A reader's view of the page: a document named by the page's title, read through its
// text with a caret. A link that Tab stopped at is selected only so that Return follows
// it: the reader hears the link, not a selection made and left behind at every Tab.
class HelpPageAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit HelpPageAccessible(HelpBrowser* browser)
        : QAccessibleWidget(browser, QAccessible::Document)
    {
    }

    HelpBrowser* browser() const { return static_cast<HelpBrowser*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString title = browser()->documentTitle();
            return title.isEmpty() ? browser()->window()->windowTitle() : title;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // --- The text.
    QString text(int startOffset, int endOffset) const override
    {
        const int n = characterCount();
        startOffset = std::clamp(startOffset, 0, n);
        endOffset = std::clamp(endOffset, startOffset, n);
        QTextCursor cursor(browser()->document());
        cursor.setPosition(startOffset);
        cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
        QString text = cursor.selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        return text;
    }
    int characterCount() const override { return std::max(0, browser()->document()->characterCount() - 1); }
    // At a link Tab stopped at, the reader's caret is at its start, so the link is read.
    int cursorPosition() const override
    {
        const QTextCursor cursor = browser()->textCursor();
        return linkStop() ? cursor.selectionStart() : cursor.position();
    }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = browser()->textCursor();
        cursor.setPosition(std::clamp(position, 0, characterCount()));
        browser()->setTextCursor(cursor);
    }

    // A link Tab stopped at is no selection of the reader's.
    bool linkStop() const
    {
        const QTextCursor cursor = browser()->textCursor();
        if (!cursor.hasSelection())
            return false;
        QTextCursor inside(browser()->document());
        inside.setPosition(cursor.selectionStart() + 1);
        return !inside.charFormat().anchorHref().isEmpty();
    }
    int selectionCount() const override { return browser()->textCursor().hasSelection() && !linkStop() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = browser()->textCursor().selectionStart();
        *endOffset = browser()->textCursor().selectionEnd();
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = browser()->textCursor();
        cursor.clearSelection();
        browser()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        const int n = characterCount();
        QTextCursor cursor(browser()->document());
        cursor.setPosition(std::clamp(startOffset, 0, n));
        cursor.setPosition(std::clamp(endOffset, 0, n), QTextCursor::KeepAnchor);
        browser()->setTextCursor(cursor);
    }

    // --- Where it is on screen.
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(browser()->document());
        cursor.setPosition(std::clamp(offset, 0, characterCount()));
        QRect r = browser()->cursorRect(cursor);
        const QString c = text(offset, offset + 1);
        r.setWidth(c.isEmpty() || c == QLatin1String("\n") ? 1 : std::max(1, browser()->fontMetrics().horizontalAdvance(c)));
        return QRect(browser()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = browser()->viewport()->mapFromGlobal(point);
        if (!browser()->viewport()->rect().contains(local))
            return -1;
        return browser()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        QTextCursor cursor(browser()->document());
        cursor.setPosition(std::clamp(endIndex, 0, characterCount()));
        const QRect end = browser()->cursorRect(cursor);
        cursor.setPosition(std::clamp(startIndex, 0, characterCount()));
        const QRect start = browser()->cursorRect(cursor);
        QScrollBar* bar = browser()->verticalScrollBar();
        if (start.top() < 0 || end.bottom() > browser()->viewport()->height())
            bar->setValue(bar->value() + start.top());
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = std::clamp(offset, 0, characterCount());
        return QString();
    }
};

QAccessibleInterface* helpPageFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QTextBrowser"))
        if (auto* browser = dynamic_cast<HelpBrowser*>(object))
            return new HelpPageAccessible(browser);
    return nullptr;
}

} // namespace

KELHelpWindow& KELHelpWindow::sharedHelpWindow()
{
    QPointer<KELHelpWindow>& window = sharedWindow();
    if (!window)
        window = new KELHelpWindow;
    return *window;
}

KELHelpWindow* KELHelpWindow::existingHelpWindow() { return sharedWindow().data(); }

KELHelpWindow::KELHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("KELHelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kWindowTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("helpToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(toolbar);
    static const bool readerFactory = [] {
        QAccessible::installFactory(helpPageFactory);
        return true;
    }();
    Q_UNUSED(readerFactory);
    m_browser = new HelpBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // Links are followed here: the book's pages in this window, other addresses on the desktop.
    m_browser->setOpenLinks(false);
    // A caret that the arrows move, as a reader reads a page by: line by line, word by
    // word, and from link to link with Tab.
    m_browser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    m_browser->document()->setDocumentMargin(18);
    layout->addWidget(m_browser, 1);

    QStyle* style = QApplication::style();
    m_back = toolbar->addAction(style->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    m_back->setShortcut(QKeySequence::Back);
    m_forward = toolbar->addAction(style->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
    m_forward->setShortcut(QKeySequence::Forward);
    m_contents = toolbar->addAction(style->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Contents"));
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_openInBrowser = toolbar->addAction(QStringLiteral("Open in Browser"));
    m_openInBrowser->setToolTip(QStringLiteral("Show this page in the desktop's web browser"));
    for (QAction* action : {m_back, m_forward, m_contents, m_openInBrowser})
        action->setShortcutContext(Qt::WindowShortcut);
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence::Close);
    // It is the menus' Close Window: a menu bar given to the window takes the key
    // instead (the same key twice would block both).
    close->setProperty(kit::ActionRouter::ActionProperty, QStringLiteral("performClose:"));
    addAction(close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_contents, &QAction::triggered, this, [this] { showPage(HelpUtils::urlForPagePath(QString())); });
    connect(m_openInBrowser, &QAction::triggered, this, [this] {
        const QUrl url = currentUrl();
        if (!url.isEmpty())
            HelpUtils::openInBrowser(url);
    });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &KELHelpWindow::followLink);
    // The link Tab stopped at is said, and a reader's caret follows it (its selection,
    // which Return follows, is not the reader's: see HelpPageAccessible).
    static_cast<HelpBrowser*>(m_browser)->linkFocused = [this] {
        const QTextCursor cursor = m_browser->textCursor();
        if (kit::isAccessibilityListening()) {
            QAccessibleTextCursorEvent caret(m_browser, cursor.selectionStart());
            kit::sendAccessibilityEvent(caret);
        }
        QTextCursor inside(m_browser->document());
        inside.setPosition(cursor.selectionStart() + 1);
        const QString href = inside.charFormat().anchorHref();
        const QString text = cursor.selectedText().simplified();
        kit::announceStatus(this, tr("%1, link").arg(text.isEmpty() ? href : text));
    };
    connect(m_browser, &QTextBrowser::sourceChanged, this, &KELHelpWindow::pageShown);
    connect(m_browser, &QTextBrowser::backwardAvailable, this, [this] { updateActions(); });
    connect(m_browser, &QTextBrowser::forwardAvailable, this, [this] { updateActions(); });
    updateActions();

    // A readable column of text, placed in the middle of the screen the first time.
    resize(820, 640);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(std::min(820, available.width()), std::min(640, available.height()));
        move(available.center() - rect().center());
    }
}

void KELHelpWindow::showPage(const QUrl& url)
{
    if (url.isEmpty())
        return;
    if (m_browser->source() != url)
        m_browser->setSource(url, QTextDocument::HtmlResource);
    else
        placeCaret(url); // asked for again: read from its top again
    show();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

QUrl KELHelpWindow::currentUrl() const { return m_browser->source(); }

void KELHelpWindow::followLink(const QUrl& link)
{
    const QUrl url = m_browser->source().resolved(link);
    const QString book = HelpUtils::helpBookPath();
    const bool inBook = url.isLocalFile() && !book.isEmpty()
        && QFileInfo(url.toLocalFile()).absoluteFilePath().startsWith(book + QLatin1Char('/'));
    if (inBook && url.path().endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        showPage(url);
    else
        HelpUtils::openInBrowser(url);
}

void KELHelpWindow::pageShown(const QUrl& url)
{
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? kWindowTitle : title);
    if (kit::isAccessibilityListening()) {
        QAccessibleEvent named(m_browser, QAccessible::NameChanged);
        kit::sendAccessibilityEvent(named);
    }
    placeCaret(url);
    // In a window already open (whose title is read as it comes), the page's title is said.
    if (isVisible() && isActiveWindow())
        kit::announceStatus(this, windowTitle());
    // The actions follow the history, which takes the page after this (and says so).
    Q_EMIT pageLoaded(url, !static_cast<HelpBrowser*>(m_browser)->missing);
}

void KELHelpWindow::placeCaret(const QUrl& url)
{
    // A page is read from its top, or from the place its address names.
    QTextCursor at(m_browser->document());
    const QString anchor = url.fragment(QUrl::FullyDecoded);
    bool found = false;
    for (QTextBlock block = m_browser->document()->begin(); block.isValid() && !anchor.isEmpty() && !found; block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd() && !found; ++piece) {
            if (piece.fragment().charFormat().anchorNames().contains(anchor)) {
                at.setPosition(piece.fragment().position());
                found = true;
            }
        }
    }
    m_browser->setTextCursor(at);
    if (found)
        m_browser->scrollToAnchor(anchor);
}

void KELHelpWindow::updateActions()
{
    m_back->setEnabled(m_browser->isBackwardAvailable());
    m_forward->setEnabled(m_browser->isForwardAvailable());
    m_openInBrowser->setEnabled(!currentUrl().isEmpty());
}
