#pragma once
// The views of the checker window: the list of checked languages with their
// counts, the list of errors with its cell, and the bar with the refresh button.

#include "kit/AccessibleItems.h"
#include "checker/KELSyntaxCheckResult.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>

class KELErrorCheckerTypeListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 45;

    explicit KELErrorCheckerTypeListView(QWidget* parent = nullptr);

    std::shared_ptr<KELSyntaxCheckResult> syntaxCheckResult() const { return m_result; }
    /// Shows another result; the selected position stays.
    void setSyntaxCheckResult(std::shared_ptr<KELSyntaxCheckResult> result);
    quint64 selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(quint64 index);
    /// The language at the selected position; null when the position is beyond the list.
    const KELSyntaxCheckTypeResult* selectedTypeResult() const;
    int rowCount() const { return int(m_ordered.size()); }

    /// "No Errors", "1 Error", "2 Errors, 1 Warning", "3 Warnings".
    static QString summaryForTypeResult(const KELSyntaxCheckTypeResult& typeResult);

    QSize sizeHint() const override { return QSize(180, 200); }

Q_SIGNALS:
    void selectedTypeResultChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Each row as a screen reader finds it: the language, its summary, selection.
    QList<kit::AccessibleItem> accessibleRows() const;
    std::shared_ptr<KELSyntaxCheckResult> m_result;
    QList<KELSyntaxCheckTypeResult> m_ordered;
    quint64 m_selectedIndex = 0;
};

/// The errors shown in the error list, in the order shown. It reads the lists of a
/// check's result as they are, shared: showing a long list copies nothing.
class KELErrorListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    /// `rows`: the positions in `errors` shown, in order. `documentIndexes`: for each
    /// error of `errors`, its position among the document's errors (-1 or none: none).
    void setErrors(const QList<KELSyntaxCheckError>& errors, const QList<qsizetype>& rows, const QList<qsizetype>& documentIndexes = {});
    qsizetype documentIndexAt(int row) const { return row >= 0 && row < m_rows.size() ? m_documentIndexes.value(m_rows.at(row), -1) : -1; }
    const KELSyntaxCheckError* errorAt(int row) const { return row >= 0 && row < m_rows.size() ? &m_errors.at(m_rows.at(row)) : nullptr; }
    /// The line an error of the document's text now stands on, from its position among
    /// the document's errors (0: unknown, the check's own line is shown; -1: an edit took
    /// its text away, no line is shown).
    using LineLookup = std::function<qsizetype(qsizetype documentIndex, const KELSyntaxCheckError& error)>;
    void setLineLookup(LineLookup lookup) { m_lineLookup = std::move(lookup); }
    /// The line a row shows and says: where its error stands now in the document.
    qsizetype lineNumberAt(int row) const;
    /// Whether an edit took away the text of the row's error: it points nowhere.
    bool textGoneAt(int row) const;
    /// The document's text changed: the rows show and say their lines anew.
    void linesMayHaveMoved();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<KELSyntaxCheckError> m_errors;
    QList<qsizetype> m_rows;
    QList<qsizetype> m_documentIndexes;
    LineLookup m_lineLookup;
};

/// Draws one error: icon, title, line and description.
class KELErrorCheckerErrorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// The height that shows the whole description in the width; estimated from its
    /// length when approximate (long lists).
    static int optimalCellHeightForWidth(const KELSyntaxCheckError* error, int width, bool approximate, const QFont& font);
};

class KELErrorCheckerTableView : public QListView {
    Q_OBJECT
public:
    explicit KELErrorCheckerTableView(QWidget* parent = nullptr);
    const QString& typeName() const { return m_typeName; }
    void setTypeName(const QString& name);
    /// What the list shows in its own place while it has no rows ("No HTML Errors"),
    /// empty when it shows nothing; readers get it as the list's description.
    QString emptyListText() const;
    void setModel(QAbstractItemModel* model) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAccessibleDescription();
    QString m_typeName;
};

class KELErrorCheckerRefreshView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool drawSideBorder() const { return m_drawSideBorder; }
    void setDrawSideBorder(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_drawSideBorder = false;
};

/// The small pictures of the lists: "FileError", "FileWarning", "FileSuccess".
QPixmap checkerIcon(const QString& name, int size = 12);
