/*
 * Prints a document's text through a separate off-screen view. preparePrintView builds a scroll
 * view, a text view and a line-number gutter from the current text. The print dialog's two
 * checkboxes write their settings and re-apply coloring or gutter width to that view. On
 * acceptance, printToPrinter sizes the layout to the page, places page breaks between line
 * fragments, and paints each page scaled from layout pixels to printer dots, after which the view
 * is dropped. The page setup lives in one static layout shared by every document.
 */
#include "document/MyDocumentCommands.h"

#include "support/DefaultsKeys.h"
#include "document/MyDocument.h"
#include "editor/KELLineNumberView.h"
#include "kit/document/DocumentController.h"
#include "kit/UserDefaults.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <cmath>

using kit::NotFound;
using kit::Range;

namespace {
// The print copy is laid out as on screen, in the pixels fonts are sized in (a
// point is dpi/72 of them): the painter scales those pixels to the printer, so an
// 11-point font prints at 11 points.
qreal layoutDotsPerInch()
{
    // The pixel size of a 72-point font equals the pixels per inch. For example, a 96-pixel result
    // gives 96, and a non-positive result falls back to 72.
    QFont probe;
    probe.setPointSizeF(72.0);
    const int dpi = QFontInfo(probe).pixelSize();
    return dpi > 0 ? dpi : 72.0;
}

qreal printScale(const QPrinter* printer)
{
    // At 1200 printer dots per inch and 96 layout pixels per inch, the scale is 12.5.
    return printer->resolution() / layoutDotsPerInch();
}
} // namespace

void MyDocumentCommands::dropPrintView()
{
    // Runs before every rebuild and after each print attempt, so no print view survives into the
    // next one.
    m_printView = nullptr;
    m_printGutter = nullptr;
    m_printScroll.reset();
}

void MyDocumentCommands::preparePrintView()
{
    // The view is rebuilt each time so that it holds the text as it is now.
    dropPrintView();
    m_printScroll = std::make_unique<kit::ScrollView>();
    m_printView = new KELHTMLView;
    m_printView->endNotificationResponse();
    m_printView->setContinuousSpellCheckingEnabled(false);
    m_printScroll->setDocumentView(m_printView);
    QFont font = kit::UserDefaults::standard().fontValue(KELFontKey);
    // An empty family means no usable font was stored, so the preference default is used.
    if (font.family().isEmpty())
        font = PreferenceController2::defaultFont();
    m_printView->setFont(font);
    m_printView->setDrawsBackground(false);
    m_printView->setWrapsLines(true);
    m_printView->setString(
        m_editor ? m_editor->textStorage()->string() : (m_document ? m_document->currentString() : QString()));
    m_printGutter = new KELLineNumberView(m_printScroll.get());
    m_printGutter->setBackgroundColor(QColor());
    m_printGutter->setForPrinting(true);
    m_printScroll->setVerticalRulerView(m_printGutter);
    m_printScroll->setHasVerticalRuler(true);
    m_printScroll->setRulersVisible(true);
    m_printScroll->setHasHorizontalScroller(false);
    // Applies the current coloring setting as soon as the view exists.
    changeEnableTextColoringForPrinting();
}

void MyDocumentCommands::changeEnableTextColoringForPrinting()
{
    if (!m_printView)
        return;
    kit::TextStorage* storage = m_printView->textStorage();
    // Coloring needs both the setting and a coloring service. Otherwise the whole range is set to
    // black.
    if (kit::UserDefaults::standard().boolValue(KELPrintDocumentEnableTextColoring) && services().colorWholeText)
        services().colorWholeText(m_document, m_printView);
    else
        m_printView->setColor(Qt::black, Range(0, storage->length()));
}

void MyDocumentCommands::changeEnableLineNumberingForPrinting()
{
    if (m_printGutter)
        m_printGutter->updateThickness(true);
}

void MyDocumentCommands::updatePrintDimensions(QPrinter* printer)
{
    if (!m_printView || !printer)
        return;
    // Worked example: a paint width of 9000 dots at scale 12.5 gives 720 printable pixels. With a
    // 30-pixel gutter and a 5-pixel inset, the container is 720 − 30 − 10 = 680 pixels wide. The
    // width never drops below 50.
    const qreal pageWidth = printer->pageLayout().paintRectPixels(printer->resolution()).width();
    const qreal printable = pageWidth / printScale(printer);
    const bool numbers = kit::UserDefaults::standard().boolValue(KELPrintDocumentEnableLineNumbering);
    // The thickness is refreshed before numberWidth is read, so the width matches the current
    // text.
    m_printGutter->updateThickness(true);
    const qreal gutter = numbers ? m_printGutter->numberWidth() : 0.0;
    const qreal inset = m_printView->textContainerInset().width();
    m_printView->layoutManager()->setContainerWidth(std::max<qreal>(50.0, printable - gutter - 2 * inset));
}

bool MyDocumentCommands::printToPrinter(QPrinter* printer)
{
    if (!printer)
        return false;
    if (!m_printView)
        preparePrintView();
    updatePrintDimensions(printer);
    kit::LayoutManager* lm = m_printView->layoutManager();
    kit::TextStorage* storage = m_printView->textStorage();
    const qreal scale = printScale(printer);
    const QRectF paint = printer->pageLayout().paintRectPixels(printer->resolution());
    const qreal pageHeight = paint.height() / scale;
    const qreal width = lm->containerWidth();
    const bool numbers = kit::UserDefaults::standard().boolValue(KELPrintDocumentEnableLineNumbering);
    const qreal gutter = numbers ? m_printGutter->numberWidth() : 0.0;

    // Page breaks fall between line fragments.
    lm->ensureLayoutForCharacterRange(Range(0, storage->length()));
    // The first page starts at 0. A fragment starts a new page when its bottom lies more than one
    // page height below the current page top, unless it already begins at that top. A fragment
    // taller than a page therefore gets a page of its own. With a page height of 700 and 20-pixel
    // lines, the line from 680 to 700 still fits, and the line from 700 to 720 opens a page at
    // 700.
    QList<qreal> breaks { 0.0 };
    qreal pageTop = 0;
    lm->enumerateLineFragments(Range(0, storage->length()), [&](const QRectF& fragment, const QRectF&, Range) {
        if (fragment.bottom() - pageTop > pageHeight && fragment.top() > pageTop) {
            pageTop = fragment.top();
            breaks.append(pageTop);
        }
        return true;
    });
    // Keeps the last page's height positive even when the used height is smaller than the last
    // break.
    const qreal total = std::max(lm->usedHeight(), pageTop + 1);

    QPainter painter;
    if (!painter.begin(printer))
        return false;
    kit::DrawContext context;
    context.drawSelection = false;
    context.focused = false;
    context.textColor = Qt::black;
    // Each page draws the layout slice from its break to the next break, or to the total. The
    // gutter is drawn shifted by −top, then the text is translated right by the gutter width and
    // up by top, and clipped to the slice.
    for (qsizetype page = 0; page < breaks.size(); ++page) {
        if (page > 0)
            printer->newPage();
        const qreal top = breaks[page];
        const qreal bottom = page + 1 < breaks.size() ? breaks[page + 1] : total;
        const QRectF rect(0, top, width, bottom - top);
        context.visibleRect = rect;
        painter.save();
        painter.scale(scale, scale);
        if (numbers)
            m_printGutter->drawLineNumbers(&painter, rect, -top, gutter);
        painter.translate(gutter, -top);
        painter.setClipRect(rect);
        lm->draw(&painter, rect, context);
        painter.restore();
    }
    painter.end();
    // The view is rebuilt on the next print, so settings changed later take effect.
    dropPrintView();
    return true;
}

QPageLayout& MyDocumentCommands::pageLayout()
{
    // Starts as A4 portrait with 15 mm margins. It changes only when a page setup dialog is
    // accepted.
    static QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                              QPageLayout::Millimeter);
    return layout;
}

void MyDocumentCommands::runPageLayout(QWidget* parent)
{
    // The dialog opens without blocking, so the printer lives on the heap. It is deleted in the
    // finished handler whatever the result.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageLayout(pageLayout());
    auto* dialog = new QPageSetupDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer](int result) {
        if (result == QDialog::Accepted)
            pageLayout() = printer->pageLayout();
        delete printer;
    });
    dialog->open();
}

void MyDocumentCommands::printDocument(QWidget* parent, std::function<void(bool)> done)
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageLayout(pageLayout());
    auto* dialog = new QPrintDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The two print options of the panel, bound to their settings.
    auto* options = new QWidget(dialog);
    options->setWindowTitle(tr("Document"));
    auto* layout = new QVBoxLayout(options);
    auto* coloring = new QCheckBox(tr("Print syntax coloring"), options);
    auto* numbering = new QCheckBox(tr("Print line numbers"), options);
    coloring->setChecked(kit::UserDefaults::standard().boolValue(KELPrintDocumentEnableTextColoring));
    numbering->setChecked(kit::UserDefaults::standard().boolValue(KELPrintDocumentEnableLineNumbering));
    layout->addWidget(coloring);
    layout->addWidget(numbering);
    // A toggle stores the setting at once, so it persists even if printing is canceled. It then
    // updates the prepared view.
    connect(coloring, &QCheckBox::toggled, this, [this](bool on) {
        kit::UserDefaults::standard().setValue(KELPrintDocumentEnableTextColoring, on);
        changeEnableTextColoringForPrinting();
    });
    connect(numbering, &QCheckBox::toggled, this, [this](bool on) {
        kit::UserDefaults::standard().setValue(KELPrintDocumentEnableLineNumbering, on);
        changeEnableLineNumberingForPrinting();
    });
    dialog->setOptionTabs({ options });
    // The view must exist before the dialog opens, so that toggles have a view to act on.
    preparePrintView();
    QPointer<MyDocumentCommands> self(this);
    // Whether the dialog was accepted or not, the print view is dropped and the printer is
    // deleted. done gets true only when printToPrinter succeeded.
    connect(dialog, &QDialog::finished, this, [self, printer, done](int result) {
        bool printed = false;
        if (self && result == QDialog::Accepted) {
            // Printing can keep the program busy for a while: side files first.
            if (kit::DocumentController* controller = kit::DocumentController::existingSharedDocumentController())
                controller->writeSideFilesNow();
            printed = self->printToPrinter(printer);
        }
        if (self)
            self->dropPrintView();
        delete printer;
        if (done)
            done(printed);
    });
    dialog->open();
}
