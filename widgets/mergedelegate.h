#ifndef ORVEL_MERGEDELEGATE_H
#define ORVEL_MERGEDELEGATE_H

#include <Orvel/orvelwidgets_export.h>

#include <Orvel/extendableitemdelegate.h>

#include <QItemSelection>
#include <QSize>

class QAbstractItemView;

/**
 * Draws the rows of Orvel::MergeDialog: a group's person with, beside it, the photos of the
 * first five persons found to be its duplicates.
 *
 * The selected row carries an extension below it that lists each duplicate with the reasons
 * of the match. The delegate reads the duplicates from the child rows of each row.
 */
class ORVELWIDGETS_EXPORT MergeDelegate : public Orvel::ExtendableItemDelegate
{
    Q_OBJECT
public:
    /** The delegate for @p parent, which is also its parent object. */
    explicit MergeDelegate(QAbstractItemView *parent);
    ~MergeDelegate() override;

    /** The size of the photos: decorationSize(). */
    static QSize pictureSize();

    /** The size of the photos, 35 x 35 unless set otherwise; read at every paint. */
    static QSize decorationSize();
    /** Sets the size of the photos for every delegate of the process. */
    static void setDecorationSize(const QSize &size);
    /** The size of the extend and contract arrows, 15 x 15 unless set otherwise; read when a delegate is built. */
    static QSize arrowSize();
    /** Sets the size of the arrows for the delegates built afterwards. */
    static void setArrowSize(const QSize &size);
    /** Paints the row's person, then the photos of its first five duplicates beside it. */
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

public Q_SLOTS:
    /** Contracts the row of @p parent if it is extended, and extends it otherwise. */
    void onClickContactParent(const QModelIndex &parent);
    /** Contracts the first row of @p old if it is extended and extends the first row of @p now. */
    void onSelectedContactsChanged(const QItemSelection &now, const QItemSelection &old);

private:
    QWidget *buildExtenderForIndex(const QModelIndex &index) const;

    Q_DISABLE_COPY(MergeDelegate)
};

#endif
