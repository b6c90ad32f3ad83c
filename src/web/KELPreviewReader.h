#pragma once
// Reading the previewed page with a screen reader's keys.
//
// A reader browses a page in a web browser by its own reading point: the arrows read
// the page line by line, H and K jump to the next heading and link. It does so only in
// programs it knows as browsers, and takes the preview for a plain view of a desktop
// program, where those keys reach the page and only scroll it. While a reader listens,
// the preview answers the same keys itself: it moves a reading point through the page
// and has the reader speak what it reaches. With no reader the keys are the page's.

#include <QObject>
#include <QPointer>

class QWebEngineView;
class QWidget;

class KELPreviewReader : public QObject
{
    Q_OBJECT
public:
    enum class Unit { Line, Heading, Link };
    enum class Step { Next, Previous, First, Last };

    /// Reads `view`'s page; owned by the view.
    explicit KELPreviewReader(QWebEngineView* view);

    /// Moves the reading point to the next (previous, first, last) unit of the page
    /// and announces it, or says there is none. A link reached takes the keyboard, so
    /// Return follows it, and the reader speaks it as it does any focused link.
    void move(Unit unit, Step step);

Q_SIGNALS:
    /// The move is done: what was reached, or why nothing was.
    void reached(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    /// Whether the keyboard is in a field of the page (text, choice, slider), which
    /// takes the arrows and letters itself, as in a browser's form mode.
    bool pageFieldHasKeyboard() const;

    QPointer<QWebEngineView> m_view;
};
