/*
 * Builds and drives the Go to Line panel, a process-wide object whose dialog is made lazily by
 * window() and reused while it exists. Every entry that touches m_field reaches window() first, so
 * the field is set. Typing is clamped live by controlTextDidChange. Go runs select, which clamps
 * again and asks the test shower, or else the available document source, to show the line. It then
 * either beeps (counted for tests) or announces the line's text to a screen reader.
 */
#include "editor/GoToLineNumber.h"
#include "kit/WindowPlacement.h"

#include "editor/EditorDocument.h"
#include "editor/KELHTMLView.h"
#include "kit/Accessibility.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

GoToLineNumber& GoToLineNumber::shared()
{
    static GoToLineNumber* controller = new GoToLineNumber; // kept for the process
    return *controller;
}

QDialog* GoToLineNumber::window()
{
    // m_window is a QPointer: if the dialog is destroyed elsewhere it reads null and a fresh
    // dialog is built here, and m_field is reset to that dialog's field.
    if (m_window)
        return m_window;
    auto* window = new QDialog(nullptr, Qt::Tool);
    window->setObjectName(QStringLiteral("GoToLineNumber"));
    window->setWindowTitle(tr("Go to Line"));
    kit::keepWindowFrame(window, QStringLiteral("GoToLineNumber"));
    auto* layout = new QVBoxLayout(window);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Line:"), window));
    m_field = new QLineEdit(window);
    m_field->setObjectName(QStringLiteral("lineNumberField"));
    m_field->setAccessibleName(tr("Line"));
    // Digits with an optional sign; the value is clamped as it is typed.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), m_field));
    row->addWidget(m_field);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), window);
    // Cancel is kept from being the auto default so Return in the field presses Go.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(tr("Go"), window);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // textEdited fires only for the user's edits, not for the setText in controlTextDidChange, so
    // rewriting the clamped value does not call the slot again.
    connect(m_field, &QLineEdit::textEdited, this, &GoToLineNumber::controlTextDidChange);
    connect(ok, &QPushButton::clicked, this, &GoToLineNumber::select);
    connect(cancel, &QPushButton::clicked, this, &GoToLineNumber::cancel);
    m_window = window;
    return window;
}

QLineEdit* GoToLineNumber::lineNumberField()
{
    window();
    return m_field;
}

void GoToLineNumber::showWindow()
{
    QDialog* w = window();
    w->show();
    w->raise();
    w->activateWindow();
    m_field->setFocus();
    m_field->selectAll();
}

void GoToLineNumber::controlTextDidChange()
{
    const QString text = m_field->text();
    // An empty field or a lone minus sign is input still being typed and is left as it is.
    if (text.isEmpty() || text == QLatin1String("-"))
        return;
    bool ok = false;
    qint64 value = text.toLongLong(&ok);
    if (!ok) // too many digits for a number: the sign tells which end
        value = text.startsWith(QLatin1Char('-')) ? 0 : MaximumLineNumber;
    // For example "-5" becomes 0, "1234567" becomes 999999, and "007" is rewritten as "7" because
    // its printed form differs from the text.
    const qint64 clamped = qBound<qint64>(0, value, MaximumLineNumber);
    if (QString::number(clamped) != text)
        m_field->setText(QString::number(clamped));
}

void GoToLineNumber::select()
{
    window();
    controlTextDidChange();
    const qint64 line = m_field->text().toLongLong();
    bool hasDocument = false;
    bool shown = false;
    if (m_shower) {
        shown = m_shower(line, &hasDocument);
    } else {
        if (EditorDocumentSource* documents = EditorDocumentSource::available())
            shown = documents->showLineNumberInActiveDocument(line, &hasDocument);
    }
    // A beep when no document could take the line or the line was not shown; only a shown line is
    // announced.
    if (!hasDocument || !shown)
        beep();
    else
        announceLine(line);
}

void GoToLineNumber::announceLine(qint64 line)
{
    // The keyboard stays in the panel: a reader hears the line it went to.
    EditorDocumentSource* documents = EditorDocumentSource::available();
    EditorDocument* document = documents ? documents->activeDocument() : nullptr;
    KELHTMLView* view = document ? document->textView() : nullptr;
    if (!view || !view->textStorage())
        return;
    // A very long line is told by its start, as a reader would read it anyway.
    constexpr qsizetype MaximumSpoken = 500;
    // The view's current selection is what gets spoken as the line's text.
    kit::Range shownRange = view->selectedRange();
    const bool cut = shownRange.length > MaximumSpoken;
    shownRange.length = std::min(shownRange.length, MaximumSpoken);
    QString text = view->textStorage()->substring(shownRange);
    if (cut)
        text += QChar(0x2026);
    // Trailing line and paragraph separators are dropped so only the line's content is spoken; a
    // cut line ends in the ellipsis and keeps its text.
    while (!text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r') || text.back() == QChar(0x2028) || text.back() == QChar(0x2029)))
        text.chop(1);
    if (text.trimmed().isEmpty())
        text = tr("blank");
    // Spoken through the panel while it exists, else through the editor view.
    kit::announceStatus(m_window ? static_cast<QWidget*>(m_window) : view, tr("Line %1: %2").arg(line).arg(text));
}

void GoToLineNumber::cancel()
{
    if (m_window)
        m_window->close();
}

void GoToLineNumber::setLineShowerForTesting(std::function<bool(qint64, bool*)> shower)
{
    m_shower = std::move(shower);
}

void GoToLineNumber::beep()
{
    // The count is what beepCountForTesting reports.
    ++m_beeps;
    QApplication::beep();
}
