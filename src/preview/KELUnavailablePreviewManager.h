#pragma once
// The live preview when there are no web views (their module is missing or failed
// to load): the editor stays, and the page's pane says why there is no page.

#include "preview/KELPreviewManager.h"

#include <QPointer>
#include <QString>

class KELLivePreviewSplitView;
class QLabel;

class KELUnavailablePreviewManager : public KELPreviewManager
{
public:
    KELUnavailablePreviewManager(QWidget* editorView, const QString& reason);
    ~KELUnavailablePreviewManager() override;

    QWidget* livePreviewView() override { return m_livePreviewView; }
    void showLivePreview() override;
    void hideLivePreview() override;
    void clearPreview() override { }
    void refresh(QObject*) override { }
    void setShouldRefresh(bool) override { }

    /// The text shown where the page would be.
    QString message() const;

private:
    QPointer<QWidget> m_editorView;
    QPointer<QWidget> m_livePreviewView;
    KELLivePreviewSplitView* m_splitView = nullptr;
    QLabel* m_message = nullptr;
    QPointer<QWidget> m_currentContentView;
};
