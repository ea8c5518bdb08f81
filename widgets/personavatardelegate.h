#ifndef ORVEL_PERSONAVATARDELEGATE_H
#define ORVEL_PERSONAVATARDELEGATE_H

#include <Orvel/orvelwidgets_export.h>

#include <QSize>
#include <QStyledItemDelegate>

#include <memory>

namespace Orvel
{
class PersonAvatarDelegatePrivate;

/**
 * An item delegate that draws a row's decoration at one avatar size.
 *
 * PersonsModel::PhotoRole is the decoration role, and a person without a picture answers the
 * 300 x 300 placeholder avatar: Qt's own delegate sizes a row to its pixmap, so a plain
 * QListView or QTreeView over a PersonsModel draws 300-pixel rows. This delegate draws every
 * decoration, picture or placeholder, within avatarSize() (keeping its aspect ratio; a smaller
 * picture keeps its own size) and sizes the rows for it.
 *
 * Screen readers read each row from the model, as Qt's views offer it: Qt::AccessibleTextRole
 * where the model answers it, the person's name (the display role) otherwise. The avatar adds
 * nothing they would miss.
 *
 * @code
 * view->setModel(personsModel);
 * view->setItemDelegate(new Orvel::PersonAvatarDelegate(view));
 * view->setIconSize(QSize(32, 32));
 * @endcode
 */
class ORVELWIDGETS_EXPORT PersonAvatarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    /** A delegate that follows the view's icon size. */
    explicit PersonAvatarDelegate(QObject *parent = nullptr);
    ~PersonAvatarDelegate() override;

    /**
     * The size within which avatars are drawn. An empty size, the default, stands for the
     * view's icon size (QAbstractItemView::iconSize(), or the style's small icon size when the
     * view sets none).
     */
    QSize avatarSize() const;
    /** Draws avatars within @p size from the next paint on; an empty size follows the view. */
    void setAvatarSize(const QSize &size);

protected:
    /** Qt's options for @p index, with the decoration sized to the avatar size. */
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    Q_DISABLE_COPY(PersonAvatarDelegate)
    const std::unique_ptr<PersonAvatarDelegatePrivate> d;
};

}

#endif
