#include <Orvel/personavatardelegate.h>

namespace Orvel
{
class PersonAvatarDelegatePrivate
{
public:
    QSize avatarSize;
};

PersonAvatarDelegate::PersonAvatarDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , d(std::make_unique<PersonAvatarDelegatePrivate>())
{
}

PersonAvatarDelegate::~PersonAvatarDelegate() = default;

QSize PersonAvatarDelegate::avatarSize() const
{
    return d->avatarSize;
}

void PersonAvatarDelegate::setAvatarSize(const QSize &size)
{
    d->avatarSize = size;
}

void PersonAvatarDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The view hands in its icon size; Qt's delegate replaces it by the size of a pixmap or
    // image decoration, which is what makes 300-pixel rows.
    const QSize size = d->avatarSize.isEmpty() ? option->decorationSize : d->avatarSize;
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features & QStyleOptionViewItem::HasDecoration) {
        option->decorationSize = size;
    }
}

}
