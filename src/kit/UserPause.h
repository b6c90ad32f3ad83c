#pragma once
// When the user and the window pause: chores that would get in the way of typing or of
// the window's own work (starting the web engine ahead of need, handing freed memory
// back to the system) wait for one.

#include <QElapsedTimer>
#include <QObject>

namespace kit {

/// When the user last pressed a key, a button or turned the wheel, watched from its
/// construction on (which counts as the last input).
class InputWatch : public QObject {
public:
    InputWatch();
    qint64 idleMilliseconds() const { return m_since.elapsed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_since;
};

/// Work the window does a step a turn of the event loop (a batch of edits, colouring)
/// notes each step; any thread may ask how long ago the last one was.
void noteWindowStep();
qint64 millisecondsSinceWindowStep();

} // namespace kit
