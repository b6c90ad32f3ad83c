#include "syntax/KELCodeNavigatorView.h"

#include "syntax/KELCodeNavigatorSearchFieldCell.h"
#include "syntax/KELCodeNavigatorTableView.h"

#include <QKeyEvent>
#include <QResizeEvent>

namespace {
constexpr int SearchFieldX = 4;
constexpr int SearchFieldY = 2;
constexpr int SearchFieldHeight = 19;
// The search field leaves this much of the bar's width for the grab handle.
constexpr int SearchFieldInset = 33;
} // namespace

KELCodeNavigatorView::KELCodeNavigatorView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CodeNavigator"));
    // The search field is made before the list: Tab goes from the field to the list.
    m_gradientBar = new QWidget(this);
    m_gradientBar->setAutoFillBackground(true);
    m_searchField = new KELCodeNavigatorSearchFieldCell(m_gradientBar);
    m_searchField->setGeometry(SearchFieldX, SearchFieldY, 100, SearchFieldHeight);
    // Down in the search field goes on to the list, to the entry it stands on.
    m_searchField->installEventFilter(this);
    m_grabberView = new QWidget(m_gradientBar);
    m_tableView = new KELCodeNavigatorTableView(this);
    m_grabberView->setCursor(Qt::SplitHCursor);
    setMinimumWidth(0);
    resize(200, 300);
    resizeSubviewsWithOldSize(QSize());
}

void KELCodeNavigatorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
}

void KELCodeNavigatorView::resizeSubviewsWithOldSize(const QSize&)
{
    const int W = width();
    const int H = height();
    m_gradientBar->setGeometry(0, -1, W, BarHeight + 1);
    m_tableView->setGeometry(0, BarHeight, W, std::max(0, H - BarHeight));
    const QRect field = m_searchField->geometry();
    m_searchField->setGeometry(field.x(), field.y(), std::max(0, W - SearchFieldInset), field.height());
    const int grabberX = std::min(W, field.x() + std::max(0, W - SearchFieldInset) + 2);
    m_grabberView->setGeometry(grabberX, 0, std::max(0, W - grabberX), BarHeight + 1);
}

bool KELCodeNavigatorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && !(key->modifiers() & ~Qt::KeypadModifier)) {
            QAbstractItemModel* model = m_tableView->model();
            if (!model || model->rowCount() == 0)
                return false;
            // The first entry when none is chosen yet; it is chosen as a click would.
            if (!m_tableView->selectionModel()->hasSelection())
                m_tableView->selectionModel()->setCurrentIndex(model->index(0, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_tableView->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
