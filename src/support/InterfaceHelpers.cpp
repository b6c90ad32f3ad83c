/*
 * Gathers helpers shared by windows: screen look-up, swapping one view for another in place,
 * gradient fills, scroll clamping, source-list colours, path strings, picture reading and
 * file-problem labels. Path text is built in two layers: pathDisplayString keeps the last
 * components of a split path, and both pathDisplayStringFittingWidth and KELPathLabel try fewer
 * and fewer components until the measured width fits 8 pixels inside the limit. KELPathLabel works
 * out how many components to show during each paint from its current width, so resizing it alone
 * changes what it shows. readImageForShowing returns a cause string that is empty on success, and
 * makeFileProblemLabel turns such a cause into a centred sentence.
 */
#include "support/InterfaceHelpers.h"

#include "support/ColorAdditions.h"
#include "kit/FileErrors.h"
#include "support/UtilityFunctions.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPaintEvent>

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <cmath>

QScreen* screenForPoint(const QPoint& point)
{
    // Screens are checked in the order QGuiApplication lists them, so where frames overlap the
    // earlier screen wins.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* s : screens) {
        if (s->geometry().contains(point))
            return s;
    }
    // A point outside every screen falls back to the first screen; the result is null only when
    // there are no screens at all.
    return screens.isEmpty() ? nullptr : screens.first();
}

// Only the top-left corner decides, so a rectangle lying mostly on another screen still maps to
// the screen that holds its origin.
QScreen* screenForRect(const QRect& rect) { return screenForPoint(rect.topLeft()); }

QRect screenVisibleFrameForPoint(const QPoint& point)
{
    QScreen* s = screenForPoint(point);
    return s ? s->availableGeometry() : QRect();
}

void replaceViewMatchingFrame(QWidget* oldView, QWidget* newView)
{
    // Null views or swapping a view for itself change nothing.
    if (!oldView || !newView || oldView == newView)
        return;
    QWidget* parent = oldView->parentWidget();
    const QRect frame = oldView->geometry();
    // Inside a layout, replaceWidget puts newView in oldView's slot and returns the detached
    // layout item, which belongs to the caller and is deleted here; oldView itself is only hidden,
    // never deleted.
    if (parent && parent->layout()) {
        QLayoutItem* item = parent->layout()->replaceWidget(oldView, newView);
        delete item;
    } else {
        // Without a layout, reparenting plus the geometry copied below put newView where oldView
        // was.
        newView->setParent(parent);
    }
    newView->setGeometry(frame);
    oldView->hide();
    newView->show();
}

// Gradient stops are sampled from colourAt at evenly spaced t, and the rect is filled through a
// clip so nothing paints outside it.
void drawVerticalGradientInRect(QPainter* painter, const QRectF& rect, const GradientColorFunction& colourAt, int steps)
{
    if (!painter || !colourAt || rect.isEmpty())
        return;
    // save and restore keep the clip added below from leaking into the caller's later drawing.
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    QLinearGradient g(rect.left(), rect.bottom(), rect.left(), rect.top());
    // At least one step avoids a division by zero; with the default of 32, stops are sampled at t
    // = 0, 1/32, …, 1, which is 33 stops.
    steps = std::max(steps, 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const auto c = colourAt(t);
        // colourAt must give fractions from 0 to 1, as fromRgbF expects.
        g.setColorAt(t, QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3])));
    }
    g.setSpread(QGradient::PadSpread);
    painter->fillRect(rect, g);
    painter->restore();
}

QPointF constrainScrollPoint(const QPointF& proposed, const QSizeF& bounds, const QSizeF& document)
{
    // On each axis, bounds larger than the document give a negative, centring offset: bounds 800
    // and document 600 give (600 − 800) / 2 = −100. Otherwise the position is clamped: proposed
    // 950, bounds 400 and document 1000 give 600.
    auto axis = [](qreal p, qreal b, qreal d) {
        if (b > d)
            return std::round((d - b) / 2);
        return std::round(std::clamp<qreal>(p, 0, d - b));
    };
    return QPointF(
        axis(proposed.x(), bounds.width(), document.width()), axis(proposed.y(), bounds.height(), document.height()));
}

KELCenteredClipView::KELCenteredClipView(QWidget* parent)
    : QScrollArea(parent)
{
    // Centre alignment keeps a widget smaller than the viewport in the middle rather than at the
    // top left.
    setAlignment(Qt::AlignCenter);
}

QColor sourceListBackgroundColor(bool activeAndKey)
{
    // When the window is not active and key, the list uses the ordinary viewBackgroundColor().
    return activeAndKey ? QColor::fromRgbF(0.914f, 0.937f, 0.96f, 1.0f) : viewBackgroundColor();
}

std::pair<QColor, QColor> sourceListSelectionColors(bool focused)
{
    if (focused)
        return { QColor::fromRgbF(0.369f, 0.616f, 0.89f), QColor::fromRgbF(0.051f, 0.373f, 0.761f) };
    return { QColor::fromRgbF(0.682f, 0.763f, 0.863f), QColor::fromRgbF(0.502f, 0.576f, 0.745f) };
}

QColor sourceListSelectionTopLineColor(bool firstRowOfBlock, bool focused, bool activeAndKey)
{
    // The first row of a selection block gets a line that follows focus; later rows get one that
    // follows only window activity.
    if (firstRowOfBlock)
        return focused ? QColor::fromRgbF(0.286f, 0.557f, 0.855f) : QColor::fromRgbF(0.631f, 0.682f, 0.812f);
    return activeAndKey ? QColor::fromRgbF(0.84f, 0.895f, 0.95f) : QColor::fromRgbF(0.855f, 0.855f, 0.855f);
}

QString pathDisplayString(const QString& path, bool withArrowSeparator, bool newLineSeparator, int maxComponents)
{
    // SkipEmptyParts drops the empty pieces from leading, trailing or doubled slashes, so "" and
    // "/" give an empty string.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return QString();
    const qsizetype n = components.size();
    // For "/a/b/c/d.app" with maxComponents 2: n = 4 and first = 2, so the result is "c ➞ d". A
    // negative maxComponents keeps every component.
    const qsizetype first = maxComponents >= 0 && n > maxComponents ? n - maxComponents : 0;
    QString out;
    for (qsizetype i = first; i < n; ++i) {
        QString name = components.at(i);
        if (i == n - 1 && name.endsWith(QStringLiteral(".app")))
            name.chop(4);
        out += name;
        // Separators go only between components. With both flags an arrow is followed by a line
        // break, and with neither the names are joined with nothing between them.
        if (i != n - 1) {
            if (withArrowSeparator)
                out += QStringLiteral(" \u279E ");
            if (newLineSeparator)
                out += QLatin1Char('\n');
        }
    }
    return out;
}

QString pathDisplayStringFittingWidth(
    const QString& path, const QFont& font, bool withArrowSeparator, int maxComponents, qreal maxWidth)
{
    const QFontMetricsF fm(font);
    // Components are counted with the same split pathDisplayString uses, so each k asks for
    // exactly k names.
    qsizetype n = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    if (maxComponents >= 0)
        n = std::min<qsizetype>(n, maxComponents);
    // Counts are tried from most to fewest down to 2. One component is the fallback and is never
    // measured, so it may be wider than maxWidth; with 0 or 1 components the loop is skipped.
    for (qsizetype k = n; k >= 2; --k) {
        const QString s = pathDisplayString(path, withArrowSeparator, false, int(k));
        if (fm.horizontalAdvance(s) <= maxWidth - 8)
            return s;
    }
    return pathDisplayString(path, withArrowSeparator, false, 1);
}

QIcon iconForPathOrGeneric(const QString& path)
{
    // Only paths that exist ask UtilityFunctions; a null icon from it also falls through to the
    // generic icons.
    if (QFileInfo::exists(path)) {
        const QIcon icon = UtilityFunctions::iconForPath(path);
        if (!icon.isNull())
            return icon;
    }
    // A dot anywhere in the last non-empty component counts, so "archive.tar" and ".hidden" get
    // the document icon and a name without a dot gets the folder icon.
    const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return last.contains(QLatin1Char('.')) ? QIcon::fromTheme(QStringLiteral("text-x-generic"))
                                           : QIcon::fromTheme(QStringLiteral("folder"));
}

QString menuPathString(const QString& path, bool includeParent)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QString name = parts.last();
    if (name.endsWith(QStringLiteral(".app")))
        name.chop(4);
    // "/x/y/Tool.app" with includeParent gives "Tool — y"; a single component gets no parent part.
    if (includeParent && parts.size() > 1)
        name += QStringLiteral(" \u2014 ") + parts.at(parts.size() - 2);
    return name;
}

KELPreviewImageView::KELPreviewImageView(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
}

void KELPreviewImageView::setImage(const QImage& image)
{
    m_image = image;
    // The image is drawn only by paintEvent below, which does not call QLabel's painting, so text
    // or pixmaps set on the label itself never appear.
    update();
}

void KELPreviewImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400 × 200 image in a 100 × 100 view scales to 100 × 50 and is drawn from y = 25.
    const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, m_image);
}

void KELTableView::setDrawsSourceListBackground(bool on)
{
    // Setting the same value skips the repaint.
    if (m_sourceList == on)
        return;
    m_sourceList = on;
    viewport()->update();
}

void KELTableView::paintEvent(QPaintEvent* event)
{
    if (m_sourceList) {
        QPainter p(viewport());
        // The window counts as active and key when it is the application's active window.
        const bool activeAndKey = QApplication::activeWindow() == window();
        // The background is filled before QTableView paints, so rows and cells are drawn over it.
        p.fillRect(event->rect(), sourceListBackgroundColor(activeAndKey));
    }
    QTableView::paintEvent(event);
}

QProgressBar* makeProgressIndicator(QWidget* parent)
{
    auto* indicator = new QProgressBar(parent);
    indicator->setObjectName(QStringLiteral("progressIndicator"));
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(60);
    QSizePolicy policy = indicator->sizePolicy();
    // Keeping its size while hidden stops the layout from shifting each time the indicator starts
    // or stops.
    policy.setRetainSizeWhenHidden(true);
    indicator->setSizePolicy(policy);
    // The indicator starts stopped, and therefore hidden.
    setProgressIndicatorAnimating(indicator, false);
    return indicator;
}

void setProgressIndicatorAnimating(QProgressBar* indicator, bool animating)
{
    if (!indicator)
        return;
    // A range of 0 to 0 puts QProgressBar into its busy, indeterminate mode; 0 to 1 ends it.
    indicator->setRange(0, animating ? 0 : 1);
    indicator->setVisible(animating);
}

// ---------------------------------------------------------------------------------------------

KELPathLabel::KELPathLabel(QWidget* parent)
    : QWidget(parent)
{
    // Ignored horizontally, the label can shrink below its size hint and shows fewer components
    // instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void KELPathLabel::setPath(const QString& path)
{
    // An unchanged path skips the tooltip, accessible name and repaint updates.
    if (path == m_path)
        return;
    m_path = path;
    setToolTip(path);
    setAccessibleName(path);
    update();
}

void KELPathLabel::setArrowSeparator(bool on)
{
    m_arrows = on;
    update();
}

void KELPathLabel::setMaxComponents(int count)
{
    m_maxComponents = count;
    update();
}

QSize KELPathLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // 200 is a nominal width; the height fits the taller of the text line or the icon, plus 4.
    return QSize(200, std::max(fm.height(), IconSize) + 4);
}

QSize KELPathLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

QString KELPathLabel::separator() const { return m_arrows ? QStringLiteral(" \u279E ") : QStringLiteral(" "); }

QStringList KELPathLabel::components() const
{
    return m_path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Adds the widths paintEvent advances by for the last k components: icon, a space and the name,
// plus a separator between components. It must stay in step with paintEvent, or the count that
// fits will not match what is drawn.
qreal KELPathLabel::widthOfLastComponents(int k) const
{
    const QFontMetricsF fm(font());
    const QStringList parts = components();
    qreal width = 0;
    for (qsizetype i = parts.size() - k; i < parts.size(); ++i) {
        QString name = parts.at(i);
        if (i == parts.size() - 1 && name.endsWith(QStringLiteral(".app")))
            name.chop(4);
        width += IconSize + fm.horizontalAdvance(QLatin1Char(' ')) + fm.horizontalAdvance(name);
        if (i != parts.size() - 1)
            width += fm.horizontalAdvance(separator());
    }
    return width;
}

int KELPathLabel::shownComponentCount() const
{
    const qsizetype all = components().size();
    if (all == 0)
        return 0;
    // The count is capped by m_maxComponents when that is 0 or more.
    int n = int(m_maxComponents >= 0 ? std::min<qsizetype>(all, m_maxComponents) : all);
    // The most whole components that fit, the last one alone when none do.
    for (int k = n; k >= 2; --k)
        if (widthOfLastComponents(k) <= width() - 8)
            return k;
    // Returned without measuring, so a long last name may be clipped at the right edge.
    return 1;
}

QStringList KELPathLabel::shownComponents() const
{
    const QStringList parts = components();
    const int k = shownComponentCount();
    // mid keeps the last k components.
    QStringList shown = parts.mid(parts.size() - k);
    if (!shown.isEmpty() && shown.last().endsWith(QStringLiteral(".app")))
        shown.last().chop(4);
    return shown;
}

QString KELPathLabel::shownText() const { return shownComponents().join(separator()); }

void KELPathLabel::paintEvent(QPaintEvent*)
{
    const QStringList parts = components();
    const int k = shownComponentCount();
    if (k == 0)
        return;
    QPainter painter(this);
    const QFontMetricsF fm(font());
    // The text line is centred vertically, and the baseline follows from the font's ascent.
    const qreal y = (height() - fm.height()) / 2.0;
    const qreal baseline = y + fm.ascent();
    qreal x = 0;
    // The running path of each component shown gives its icon.
    QString running;
    // The components that are hidden still begin the running path, so each icon look-up gets a
    // full slash-joined path such as "/a/b/c" rather than a bare name.
    for (qsizetype i = 0; i < parts.size() - k; ++i)
        running += QLatin1Char('/') + parts.at(i);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    for (qsizetype i = parts.size() - k; i < parts.size(); ++i) {
        running += QLatin1Char('/') + parts.at(i);
        QString name = parts.at(i);
        if (i == parts.size() - 1 && name.endsWith(QStringLiteral(".app")))
            name.chop(4);
        const QIcon icon = iconForPathOrGeneric(running);
        // Icons sit a little below the text's middle, as on a line of text.
        icon.paint(&painter, QRect(int(x), int((height() - IconSize) / 2.0 + 1), IconSize, IconSize));
        x += IconSize + fm.horizontalAdvance(QLatin1Char(' '));
        painter.drawText(QPointF(x, baseline), name);
        x += fm.horizontalAdvance(name);
        if (i != parts.size() - 1) {
            // The separator sits one pixel above the names' baseline.
            painter.drawText(QPointF(x, baseline - 1), separator());
            x += fm.horizontalAdvance(separator());
        }
    }
}

QString readImageForShowing(const QString& path, QImage* image)
{
    const QFileInfo info(path);
    // Directories, missing files and unreadable files all get fileReadError's reason, built with
    // code 0.
    if (!info.isFile() || !info.isReadable())
        return kit::fileReadError(path, 0).localizedFailureReason();
    // An empty file gets its own cause before any reader is tried.
    if (info.size() == 0)
        return QStringLiteral("the file is empty");
    QImageReader reader(path);
    // Auto-transform applies the orientation stored in the file while reading.
    reader.setAutoTransform(true);
    // Asked before the header is read: a handler checks the data's first bytes.
    if (!reader.canRead()) {
        return reader.error() == QImageReader::UnsupportedFormatError
            ? QStringLiteral("it is not a picture in a format the program reads")
            : QStringLiteral("the file is damaged or incomplete");
    }
    const QSize size = reader.size();
    // The reader refuses pictures that would take more memory than its limit allows.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // The check is skipped when the header gives no valid size or when the limit is 0.
    if (size.isValid() && limit > 0 && qint64(size.width()) * qint64(size.height()) * 4 > limit)
        return QStringLiteral("at %1 × %2 pixels it is larger than the %3 MB a picture may take")
            .arg(size.width())
            .arg(size.height())
            .arg(QImageReader::allocationLimit());
    QImage read = reader.read();
    // The reader's own message is added only when it has a specific one.
    if (read.isNull())
        return reader.error() == QImageReader::UnknownError || reader.errorString().isEmpty()
            ? QStringLiteral("the file is damaged or incomplete")
            : QStringLiteral("the file is damaged or incomplete (%1)").arg(reader.errorString());
    // A null image pointer only checks that the picture can be read.
    if (image)
        *image = std::move(read);
    return QString();
}

QLabel* makeFileProblemLabel(const QString& path, const QString& cause, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fileProblem"));
    QString because = cause;
    // The first letter is lowered so the cause reads mid-sentence; causes that begin with "PDF"
    // keep their capital.
    if (!because.isEmpty() && because.front().isUpper() && !because.startsWith(QLatin1String("PDF")))
        because.front() = because.front().toLower();
    if (!because.endsWith(QLatin1Char('.')))
        because += QLatin1Char('.');
    // Path "/x/photo.png" with cause "The file is empty" reads "“photo.png” can’t be shown: the
    // file is empty."
    label->setText(QStringLiteral("“%1” can’t be shown: %2").arg(QFileInfo(path).fileName(), because));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(24);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(label->text());
    return label;
}
