#ifndef ORVEL_EXTENDABLEITEMDELEGATE_H
#define ORVEL_EXTENDABLEITEMDELEGATE_H

#include <Orvel/orvelplatformwidgets_export.h>

#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;
class QPixmap;

namespace Orvel
{
class ExtendableItemDelegatePrivate;

/**
 * An item delegate whose rows can carry an extra widget, the extender, below them.
 *
 * The extender is shown under the row it was given for, across the view's viewport, and
 * follows that row when the view scrolls or the model moves it. It goes away with its row
 * (removal, model reset) or with contractItem(). Rows whose ShowExtensionIndicatorRole is true
 * show the extend pixmap, or the contract pixmap while they are extended, before their content.
 *
 * Install the delegate on the view it was constructed with.
 */
class ORVELPLATFORMWIDGETS_EXPORT ExtendableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    /** The item role the delegate reads from the model. */
    enum ExtensionRole {
        /** A bool: the row shows the extend/contract indicator. */
        ShowExtensionIndicatorRole = Qt::UserRole + 200,
    };
    Q_ENUM(ExtensionRole)

    /** A delegate for the view @p parent, which also owns it; without indicator pixmaps. */
    explicit ExtendableItemDelegate(QAbstractItemView *parent);
    ~ExtendableItemDelegate() override;

    /** The indicator of a row that can be extended and is not. */
    void setExtendPixmap(const QPixmap &pixmap);
    /** The indicator of a row while it is extended. */
    void setContractPixmap(const QPixmap &pixmap);
    /** See setExtendPixmap(); a null pixmap until one is set. */
    QPixmap extendPixmap() const;
    /** See setContractPixmap(); a null pixmap until one is set. */
    QPixmap contractPixmap() const;

    /**
     * Shows @p extender under the row of @p index and takes ownership of it; an extender the row
     * already had is replaced and deleted. Does nothing for a null extender or an index that is
     * not of the view's model.
     */
    void extendItem(QWidget *extender, const QModelIndex &index);
    /** Removes the extender of the row of @p index and deletes it later. */
    void contractItem(const QModelIndex &index);
    /** Removes every extender. */
    void contractAll();
    /** Whether the row of @p index has an extender. */
    bool isExtended(const QModelIndex &index) const;
    /** The extender of the row of @p index, or null. */
    QWidget *extender(const QModelIndex &index) const;

    /** The base class's size, widened by the indicator and heightened by the row's extender. */
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    /** Paints the indicator, then the row's content above its extender. */
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    /** @p extender is now shown under the row of @p index. */
    void extenderCreated(QWidget *extender, const QModelIndex &index);
    /** @p extender was taken from its row and is about to be deleted. */
    void extenderDestroyed(QWidget *extender, const QModelIndex &index);

private:
    Q_DISABLE_COPY(ExtendableItemDelegate)
    friend class ExtendableItemDelegatePrivate;
    const std::unique_ptr<ExtendableItemDelegatePrivate> d;
};

}

#endif
