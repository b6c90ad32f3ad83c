/*
 * Keeps one shared color window that pairs an embedded, non-native QColorDialog with a list of
 * named color swatches that can be filtered. A color picked in either one goes through deliver(),
 * which emits colorChanged and calls the target callback while an owner is set. setColor changes
 * the shown color without delivering it, using m_settingColor as a guard, so a color set from code
 * is not sent back to the target. setNamedColors rebuilds the list and applies the current filter
 * text again.
 */
#include "kit/ColorPanel.h"

#include "kit/Accessibility.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

namespace kit {

namespace {
// The pointer lives in a function-local static, so sharedColorPanelExists can check it without
// creating a panel; the panel has no parent and nothing here deletes it.
ColorPanel*& sharedPanel()
{
    static ColorPanel* panel = nullptr;
    return panel;
}
} // namespace

ColorPanel& ColorPanel::sharedColorPanel()
{
    // The panel is created on the first request only.
    if (!sharedPanel())
        sharedPanel() = new ColorPanel;
    return *sharedPanel();
}

bool ColorPanel::sharedColorPanelExists()
{
    return sharedPanel() != nullptr;
}

ColorPanel::ColorPanel()
    : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("ColorPanel"));
    setWindowTitle(tr("Colors"));
    auto* layout = new QHBoxLayout(this);

    // The square, hue slider, channel fields and the screen picker, as one widget.
    m_dialog = new QColorDialog(this);
    // The Qt::Widget flag embeds the dialog as a child instead of a separate window; NoButtons
    // drops OK and Cancel because a pick applies at once.
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_dialog->setCurrentColor(Qt::black);
    layout->addWidget(m_dialog, 1);
    connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        // The guard is set only inside setColor, so only colors the user changes in the dialog
        // reach the target.
        if (!m_settingColor)
            deliver(color);
    });

    auto* side = new QVBoxLayout;
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("colorNameFilter"));
    m_filter->setPlaceholderText(tr("Search names"));
    m_filter->setAccessibleName(tr("Search names"));
    enableNamedClearButton(m_filter);
    connect(m_filter, &QLineEdit::textChanged, this, &ColorPanel::filterNames);
    m_names = new QListWidget(this);
    m_names->setObjectName(QStringLiteral("colorNames"));
    m_names->setMinimumWidth(170);
    connect(m_names, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QColor color = item->data(Qt::UserRole).value<QColor>();
        // The guarded setColor shows the color without delivering it, and deliver then sends it
        // once; without the guard the target would get the click twice.
        setColor(color);
        deliver(color);
    });
    side->addWidget(m_filter);
    side->addWidget(m_names, 1);
    layout->addLayout(side);
}

void ColorPanel::setTarget(QObject* owner, Target target)
{
    m_owner = owner;
    // A null owner also clears the target, so deliver calls nothing until a new target is set.
    m_target = owner ? std::move(target) : Target();
}

QColor ColorPanel::color() const
{
    return m_dialog->currentColor();
}

void ColorPanel::setColor(const QColor& color)
{
    m_settingColor = true;
    m_dialog->setCurrentColor(color);
    m_settingColor = false;
}

void ColorPanel::deliver(const QColor& color)
{
    Q_EMIT colorChanged(color);
    // colorChanged is emitted even with no target; the callback runs only when both owner and
    // target are set.
    if (m_owner && m_target)
        m_target(color);
}

void ColorPanel::setNamedColors(const QList<QPair<QString, QColor>>& colors)
{
    m_names->clear();
    for (const auto& [name, color] : colors) {
        QPixmap swatch(14, 14);
        swatch.fill(color);
        // Each item gets a 14×14 swatch icon, and its color is stored under Qt::UserRole, which
        // the click handler reads back.
        auto* item = new QListWidgetItem(QIcon(swatch), name, m_names);
        item->setData(Qt::UserRole, color);
    }
    // Filtering again keeps a search that is already typed applied to the new items.
    filterNames(m_filter->text());
}

int ColorPanel::namedColorCount() const
{
    return m_names->count();
}

void ColorPanel::filterNames(const QString& text)
{
    for (int row = 0; row < m_names->count(); ++row) {
        QListWidgetItem* item = m_names->item(row);
        // An empty filter shows every item; otherwise the match is a case-insensitive substring,
        // so "re" keeps "Red" and "Green".
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

void ColorPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

} // namespace kit
