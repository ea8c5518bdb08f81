/*
 * Paints a row of merge candidates with the photos of its child rows, and opens a label below it
 * that gives the reasons for each match. Clicks and selection changes both lead to
 * onSelectedContactsChanged(), which closes the old row before it opens the new one. The label's
 * text is built from the child rows each time a row is opened. The photo and arrow sizes are
 * shared by all delegates.
 */
#include <Orvel/mergedelegate.h>

#include "mergedialog_p.h"

#include <Orvel/match.h>
#include "orveli18n.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QLabel>
#include <QPainter>

namespace
{
QSize s_decorationSize(35, 35);
QSize s_arrowSize(15, 15);

constexpr int MaxPhotos = 5;
constexpr int PhotoSpacing = 5;

struct ArrowIcons {
    QIcon down = QIcon::fromTheme(QStringLiteral("arrow-down"));
    QIcon right = QIcon::fromTheme(QStringLiteral("arrow-right"));
};

const ArrowIcons &arrowIcons()
{
    // Looked up once; never destroyed, so that no icon outlives the application object.
    static const ArrowIcons *const icons = new ArrowIcons;
    return *icons;
}
}

MergeDelegate::MergeDelegate(QAbstractItemView *parent)
    : Orvel::ExtendableItemDelegate(parent)
{
    const ArrowIcons &icons = arrowIcons();
    // The pixmaps are made once, at the size in force now: a later setArrowSize() reaches only
    // delegates constructed after it.
    setContractPixmap(icons.down.pixmap(s_arrowSize, QIcon::Normal, QIcon::Off));
    setExtendPixmap(icons.right.pixmap(s_arrowSize, QIcon::Normal, QIcon::Off));
}

MergeDelegate::~MergeDelegate() = default;

QSize MergeDelegate::pictureSize()
{
    return s_decorationSize;
}

QSize MergeDelegate::decorationSize()
{
    return s_decorationSize;
}

void MergeDelegate::setDecorationSize(const QSize &size)
{
    // Applies to every delegate from its next painting on; nothing here asks a view to repaint or
    // lay out again.
    s_decorationSize = size;
}

QSize MergeDelegate::arrowSize()
{
    return s_arrowSize;
}

void MergeDelegate::setArrowSize(const QSize &size)
{
    s_arrowSize = size;
}

void MergeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base class paints first, so that the photos and the line lie on top of its background.
    ExtendableItemDelegate::paint(painter, QStyleOptionViewItem(option), index);

    const QAbstractItemModel *model = index.model();
    // An invalid index has no model and so gets no photos; children beyond the fifth are not
    // drawn.
    const int photos = model ? qMin(model->rowCount(index), MaxPhotos) : 0;
    // At the default size each photo starts 40 pixels after the one before: 35 for its width and 5
    // for the gap.
    for (int i = 0; i < photos; ++i) {
        const QIcon icon = model->index(i, 0, index).data(Qt::DecorationRole).value<QIcon>();
        const QPixmap pixmap = icon.pixmap(s_decorationSize, QIcon::Normal, QIcon::Off);
        // Measured from the middle of the row's width, not from its left edge.
        const QPoint topLeft(option.rect.width() / 2 + i * (s_decorationSize.width() + PhotoSpacing), option.rect.top());
        painter->drawPixmap(topLeft, pixmap);
    }

    painter->setPen(option.palette.brush(QPalette::Window).color());
    // For a row from 0 with a width of 400 the line stands at 165, which is 35 before the middle.
    // This 35 is fixed and does not follow setDecorationSize().
    const int x = option.rect.left() + option.rect.width() / 2 - 35;
    painter->drawLine(x, option.rect.bottom() - 5, x, option.rect.top() + 5);
}

void MergeDelegate::onClickContactParent(const QModelIndex &parent)
{
    if (isExtended(parent)) {
        contractItem(parent);
    } else {
        // The old selection is passed as empty, so a click opens this row without closing another.
        onSelectedContactsChanged(QItemSelection(parent, parent), QItemSelection());
    }
}

void MergeDelegate::onSelectedContactsChanged(const QItemSelection &now, const QItemSelection &old)
{
    const QModelIndexList oldIndexes = old.indexes();
    // Only the first index of a selection counts, here and for the new one below.
    if (!oldIndexes.isEmpty() && isExtended(oldIndexes.first())) {
        contractItem(oldIndexes.first());
    }
    const QModelIndexList nowIndexes = now.indexes();
    if (!nowIndexes.isEmpty()) {
        const QModelIndex index = nowIndexes.first();
        // extendItem() ignores an index that is not the view's, and the label would be left
        // behind as a hidden child of the view.
        const auto *view = qobject_cast<const QAbstractItemView *>(parent());
        if (index.isValid() && view && index.model() == view->model()) {
            extendItem(buildExtenderForIndex(index), index);
        }
    }
}

QWidget *MergeDelegate::buildExtenderForIndex(const QModelIndex &index) const
{
    QString text;
    QStringList spoken;
    const QAbstractItemModel *model = index.model();
    const int children = model ? model->rowCount(index) : 0;
    for (int i = 0; i < children; ++i) {
        const Orvel::Match match = model->index(i, 0, index).data(Orvel::ItemMatchRole).value<Orvel::Match>();
        // An invalid index gives no data, so the name is then empty.
        const QString name = match.secondIndex.data(Qt::DisplayRole).toString();
        const QString reasons = match.matchReasons().join(Orvel::i18nc("reasons join", ", "));
        // Names come from the data sources: show them as text, never as markup.
        text += Orvel::i18nc("name: merge reasons", "%1: %2", name.toHtmlEscaped(), reasons.toHtmlEscaped()) + QLatin1String("<p/>");
        // Left unescaped because it is not shown as markup: "A & B" would otherwise be read out as
        // "A &amp; B".
        spoken.append(Orvel::i18nc("name: merge reasons", "%1: %2", name, reasons));
    }

    // The view as parent owns the label until something else takes it over. Without child rows the
    // text is empty, but a label is still returned.
    auto *label = new QLabel(text, qobject_cast<QWidget *>(parent()));
    // A screen reader would otherwise read the markup's text run together.
    label->setAccessibleName(spoken.join(QLatin1String("; ")));
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignRight);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return label;
}
