#pragma once
// Shows a PDF file with a toolbar (print, previous and next page, zoom out and in),
// with images, which the user arranges as in the document windows.

#include "document/DocumentWindowToolbar.h"
#include "project/KELPDFView.h"
#include "project/KELReadOnlyDocumentController.h"
#include "kit/Responder.h"

#include <QPdfDocument>
#include <QPointer>
#include <memory>

class DocumentWindowToolbar;
class QLabel;
class QStackedWidget;
class QToolBar;

class KELPDFController : public KELReadOnlyDocumentController, public kit::Responder {
    Q_OBJECT
public:
    static inline const QString DefaultsPrefix = QStringLiteral("KELPDFController");

    explicit KELPDFController(const QUrl& url);
    ~KELPDFController() override;

    KELPDFView* pdfView() const { return m_pdfView; }
    QToolBar* toolbar() const;
    DocumentWindowToolbar* windowToolbar() const { return m_toolbar; }
    /// The items the viewer's toolbar allows and shows by default.
    static const DocumentWindowToolbar::ItemSet& toolbarItemSet();
    QPdfDocument* pdfDocument() const { return m_document.get(); }
    /// Why the file is not shown, in the window in place of its pages (none while it is).
    QLabel* problemLabel() const { return m_problemLabel; }
    /// Why a PDF file that loaded with this outcome cannot be shown; empty when it can.
    static QString problemShowing(const QString& path, QPdfDocument::Error error, int pageCount);

    void loadDocument() override;
    void windowDidLoad() override;
    void runPageLayout();
    void printDocument();
    void validateToolbar();
    /// The viewer's commands of the application's menus (display modes, zoom,
    /// actual size, fit, automatic resizing, pages, page setup, print).
    void registerActions();

protected:
    QWidget* makeWindow() override;

private:
    void showProblem(const QString& path, const QString& problem);

    QPointer<QStackedWidget> m_pages;
    QPointer<QLabel> m_problemLabel;
    QPointer<KELPDFView> m_pdfView;
    QPointer<DocumentWindowToolbar> m_toolbar;
    std::unique_ptr<QPdfDocument> m_document;
    std::unique_ptr<QPdfDocument> m_previousDocument;
};
