/*
 * Shows one image file in a window. makeWindow builds a main window whose centre is a centred
 * scroll area painted in the image background colour. loadDocument then fills that area with
 * either the image at its own pixel size or a label saying why it could not be read. loadDocument
 * does nothing until makeWindow has set the scroll area.
 */
#include "project/KELImageController.h"

#include "support/ColorAdditions.h"
#include "support/InterfaceHelpers.h"
#include "kit/Log.h"

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>

KELImageController::KELImageController(const QUrl& url) : KELReadOnlyDocumentController(url) {}

QWidget* KELImageController::makeWindow()
{
    auto* main = new QMainWindow;
    main->setObjectName(QStringLiteral("ImageWindow"));
    auto* scroll = new KELCenteredClipView(main);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidgetResizable(false);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, imageBackgroundColor());
    scroll->setPalette(palette);
    scroll->setBackgroundRole(QPalette::Window);
    main->setCentralWidget(scroll);
    m_scrollView = scroll;
    main->resize(640, 480);
    return main;
}

void KELImageController::loadDocument()
{
    if (!m_scrollView)
        return;
    QImage image;
    const QString problem = readImageForShowing(documentURL().toLocalFile(), &image);
    if (!problem.isEmpty()) {
        // Said in the window, not left to an empty grey one.
        kit::log(QStringLiteral("Could not show the image %1: %2").arg(documentURL().toLocalFile(), problem));
        // The problem label should fill the visible area, so the scroll area resizes it. The image
        // view below keeps its own size instead.
        m_scrollView->setWidgetResizable(true);
        m_scrollView->setWidget(makeFileProblemLabel(documentURL().toLocalFile(), problem));
        m_imageView = nullptr;
        return;
    }
    m_scrollView->setWidgetResizable(false);
    auto* view = new KELPreviewImageView;
    view->setObjectName(QStringLiteral("imageView"));
    // One image pixel shows as one point: the view is the image's size.
    view->setImage(image);
    view->resize(image.size());
    m_scrollView->setWidget(view);
    m_imageView = view;
}
