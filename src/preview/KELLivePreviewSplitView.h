#pragma once
// The split view between the editor and the live preview.

#include <QSplitter>

class KELLivePreviewSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit KELLivePreviewSplitView(QWidget* parent = nullptr);
    /// A split view filling a new container widget, its first pane (where the editor
    /// goes while the preview shows) an empty widget for now.
    struct InContainer {
        QWidget* container;
        KELLivePreviewSplitView* splitView;
        QWidget* firstPane;
    };
    static InContainer makeInContainer();

    bool isAdjusting() const { return m_isAdjusting; }
    /// Shares the space evenly between the panes; does nothing while already adjusting.
    void adjustSubviews();
    /// Puts replacement in the place of current (of the first pane when current is none
    /// of them); the pane taken out goes later, unless it is kept (the editor belongs to
    /// its document).
    void replacePane(QWidget* current, QWidget* replacement, const QWidget* kept);

    /// Where the divider position is kept in the user defaults.
    void setAutosaveName(const QString& name);
    QString autosaveName() const { return m_autosaveName; }

private:
    bool m_isAdjusting = false;
    QString m_autosaveName;
};
