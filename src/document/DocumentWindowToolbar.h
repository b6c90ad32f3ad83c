#pragma once
// The toolbar of a window: the items a window kind allows and shows by default, each
// with its image above its label, a configuration the user arranges (from the
// toolbar's context menu or the Customize Toolbar window) and that is kept per
// window kind (document windows under "KELHTMLBar" and the controller's class), and
// the same in every window of that kind. Document windows and the PDF viewer have
// one each.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDialog;
class QMainWindow;
class QMenu;
class QToolBar;

class DocumentWindowToolbar : public QObject {
    Q_OBJECT
public:
    // The items every toolbar has to offer.
    static const QString SeparatorIdentifier;
    static const QString SpaceIdentifier;
    static const QString FlexibleSpaceIdentifier;
    static const QString PrintIdentifier;
    static const QString CustomizeIdentifier;

    struct Item {
        QString identifier;
        QString label;        // under the image ("" for a pop-up)
        QString paletteLabel; // in the lists of items to choose from
        QString toolTip;
        QString image;        // resources/icons/toolbar/<image>.svg; empty for pop-ups and spaces
        QString action;       // the command it sends; empty for spaces
    };
    /// The items a kind of window's toolbar allows, in the order offered, and those it
    /// shows by default.
    struct ItemSet {
        QList<Item> allowed;
        QStringList defaults;
        const Item* find(const QString& identifier) const;
        QStringList allowedIdentifiers() const;
    };
    /// The document windows' items.
    static const ItemSet& documentItemSet();
    /// Every item a document window's toolbar allows, in the order offered.
    static const QList<Item>& allowedItems();
    static const Item* itemWithIdentifier(const QString& identifier);
    static QStringList allowedItemIdentifiers();
    static QStringList defaultItemIdentifiers();
    /// Separators and spaces may stand in the toolbar more than once.
    static bool isRepeatable(const QString& identifier);
    /// The toolbar's image for an image name (see Item::image); a null icon for none.
    static QIcon imageNamed(const QString& name);
    /// The user-defaults key that keeps the configuration of toolbars with the identifier.
    static QString configurationKey(const QString& toolbarIdentifier);

    /// Builds the toolbar of the window with the configuration stored for the
    /// identifier ("KELHTMLBar" and the window controller's class), from the items
    /// of the set (which lives as long as the program).
    DocumentWindowToolbar(const QString& identifier, QMainWindow* window, const ItemSet& items = documentItemSet());
    ~DocumentWindowToolbar() override;

    QString identifier() const { return m_identifier; }
    QToolBar* toolBar() const { return m_bar; }
    /// The identifiers of the items shown, in order.
    QStringList itemIdentifiers() const { return m_items; }
    /// Shows these items (unknown ones left out) in this and every toolbar of the same
    /// identifier, and keeps them for the next windows and the next start.
    void setItemIdentifiers(const QStringList& identifiers);
    /// Back to the default items.
    void useDefaultSet() { setItemIdentifiers(m_set.defaults); }
    const ItemSet& itemSet() const { return m_set; }
    /// The QAction of an item shown (the first of a repeated one); null when not shown.
    QAction* actionForItem(const QString& identifier) const;

    /// The toolbar's context menu: each item to show or hide, the default set and
    /// the Customize Toolbar window.
    QMenu* makeContextMenu(QWidget* parent);
    /// The window in which the items are chosen and put in order.
    QDialog* runCustomizationPalette();
    QDialog* customizationPalette() const { return m_palette; }

Q_SIGNALS:
    void itemsChanged();

private:
    void build();
    void saveConfiguration() const;
    void visibilityChanged();

    QString m_identifier;
    const ItemSet& m_set;
    QPointer<QMainWindow> m_window;
    QPointer<QToolBar> m_bar;
    QStringList m_items;
    QPointer<QDialog> m_palette;
    bool m_building = false;
};
