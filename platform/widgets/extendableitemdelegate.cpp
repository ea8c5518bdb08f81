/*
 * Shows an extra widget in an item view row by making the row taller and laying the widget over
 * the added strip. The list of extensions is the shared state: extendItem() adds to it, sizeHint()
 * adds the recorded height, paint() leaves that strip out, and placeWidgets() moves the widgets
 * onto it. Model changes, scrolling and resizing queue a reposition(), while a paint event places
 * the widgets directly. The extensions belong to one model, so they are dropped when the view
 * turns out to have another.
 */
#include <Orvel/extendableitemdelegate.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

namespace Orvel
{
namespace
{
// Space in pixels on each side of the indicator pixmap.
constexpr int IndicatorMargin = 2;

// An extension belongs to a whole row, so an index in any column is reduced to column 0 before it
// is stored or compared.
QModelIndex rowKey(const QModelIndex &index)
{
    return index.column() == 0 ? index : index.sibling(index.row(), 0);
}

// Size in device-independent pixels: a 32x32 pixmap with a device pixel ratio of 2 takes up 16x16.
QSize logicalSize(const QPixmap &pixmap)
{
    return pixmap.isNull() ? QSize() : pixmap.size() / pixmap.devicePixelRatio();
}
}

// Keeps the extender widgets in step with the view and model. It is a QObject so that it can
// filter viewport events and receive queued calls.
class ExtendableItemDelegatePrivate : public QObject
{
public:
    struct Extension {
        QPersistentModelIndex index; // column 0 of the extended row
        QPointer<QWidget> widget;
        QObject *identity = nullptr; // still comparable once the widget is being destroyed
        // The height last recorded for the row. sizeHint(), paint() and extenderGeometry() all use
        // this value, so row and widget agree even if the widget's own hint has changed since.
        int height = 0;
    };

    ExtendableItemDelegatePrivate(ExtendableItemDelegate *q, QAbstractItemView *view);

    int find(const QModelIndex &index) const;
    QSize indicatorSize() const;
    int extenderHeight(QWidget *widget) const;
    QRect extenderGeometry(const Extension &extension) const;

    void attachModel();
    void detachModel();
    void remove(int i, bool notifyView);
    void removeAll(bool notifyView);
    void scheduleReposition();
    void reposition();
    void placeWidgets();

    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onWidgetDestroyed(QObject *widget);

    bool eventFilter(QObject *watched, QEvent *event) override;

    ExtendableItemDelegate *const q;
    const QPointer<QAbstractItemView> view;
    // The model that the extensions and signal connections belong to. It can differ from
    // view->model() until the next attachModel() or reposition().
    QPointer<QAbstractItemModel> model;
    QVector<Extension> extensions;
    QPixmap extendPixmap;
    QPixmap contractPixmap;
    // True while a queued reposition() has yet to run.
    bool repositionPending = false;
};

ExtendableItemDelegatePrivate::ExtendableItemDelegatePrivate(ExtendableItemDelegate *q, QAbstractItemView *view)
    : q(q)
    , view(view)
{
    if (!view) {
        return;
    }
    // The extenders are children of the viewport, and its paint, resize and layout events tell
    // when they need placing.
    view->viewport()->installEventFilter(this);
    // Scrolling moves the viewport's children along already; this catches the cases where the
    // view relayouts while scrolling (e.g. rows resized at the same time).
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ExtendableItemDelegatePrivate::scheduleReposition);
}

int ExtendableItemDelegatePrivate::find(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return -1;
    }
    const QModelIndex key = rowKey(index);
    for (int i = 0; i < extensions.size(); ++i) {
        if (extensions.at(i).index == key) {
            return i;
        }
    }
    return -1;
}

QSize ExtendableItemDelegatePrivate::indicatorSize() const
{
    // Takes the larger of both pixmaps so that the item's text does not shift when the row is
    // extended or contracted. Pixmaps of 16x16 and 22x22 give 22x22, plus the margins 26x26.
    const QSize size = logicalSize(extendPixmap).expandedTo(logicalSize(contractPixmap));
    if (size.isEmpty()) {
        return QSize();
    }
    return size + QSize(2 * IndicatorMargin, 2 * IndicatorMargin);
}

// A widget whose height depends on its width is measured at the viewport's width. A widget without
// a layout may hint -1, which the lower bound turns into 0 or its minimum height.
int ExtendableItemDelegatePrivate::extenderHeight(QWidget *widget) const
{
    int height = widget->sizeHint().height();
    if (widget->hasHeightForWidth() && view) {
        height = widget->heightForWidth(view->viewport()->width());
    }
    return qMax(qMax(height, widget->minimumHeight()), 0);
}

// Computes the strip at the bottom of the row, in viewport coordinates; the view must exist. A row
// without a visual rectangle, for example below a collapsed parent, gives an invalid rectangle.
QRect ExtendableItemDelegatePrivate::extenderGeometry(const Extension &extension) const
{
    const QRect row = view->visualRect(extension.index);
    if (!row.isValid()) {
        return QRect();
    }
    int indent = 0;
    if (extension.index.data(ExtendableItemDelegate::ShowExtensionIndicatorRole).toBool()) {
        indent = indicatorSize().width();
    }
    const int viewportWidth = view->viewport()->width();
    QRect geometry;
    if (view->layoutDirection() == Qt::RightToLeft) {
        geometry.setLeft(0);
        geometry.setRight(row.right() - indent);
    } else {
        geometry.setLeft(row.left() + indent);
        // The extender reaches the viewport's edge even when the columns end before it.
        geometry.setRight(qMax(row.right(), viewportWidth - 1));
    }
    // bottom() is the last pixel row inside the rectangle, hence the + 1. A row at y 100 with
    // height 60 ends at 159, so an extension of 40 starts at 120 and ends at 159 too.
    geometry.setTop(row.bottom() + 1 - extension.height);
    geometry.setHeight(extension.height);
    return geometry;
}

void ExtendableItemDelegatePrivate::attachModel()
{
    // Called on each extendItem(), because the view may have been given another model since.
    // Extensions of the old model are removed before the new one is connected.
    QAbstractItemModel *current = view ? view->model() : nullptr;
    if (current == model) {
        return;
    }
    detachModel();
    model = current;
    if (!model) {
        return;
    }
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ExtendableItemDelegatePrivate::onRowsAboutToBeRemoved);
    // Runs before the reset, while the persistent indexes are still valid and can be passed on in
    // extenderDestroyed().
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        removeAll(false);
    });
    // Persistent indexes follow inserted, moved and sorted rows; the widgets have to follow them.
    connect(model, &QAbstractItemModel::rowsInserted, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QAbstractItemModel::modelReset, this, &ExtendableItemDelegatePrivate::scheduleReposition);
    connect(model, &QObject::destroyed, this, [this] {
        removeAll(false);
    });
}

void ExtendableItemDelegatePrivate::detachModel()
{
    removeAll(false);
    if (model) {
        // Drops every connection from the old model to this object, so its later changes cannot
        // touch extensions of the next one.
        disconnect(model, nullptr, this, nullptr);
    }
    model = nullptr;
}

// Takes the extension out of the list first, so slots called from here already see the row as not
// extended and sizeHint() returns the plain height.
void ExtendableItemDelegatePrivate::remove(int i, bool notifyView)
{
    const Extension extension = extensions.takeAt(i);
    if (extension.widget) {
        // onWidgetDestroyed() is for widgets deleted from outside; this one is reported here.
        disconnect(extension.widget, &QObject::destroyed, this, &ExtendableItemDelegatePrivate::onWidgetDestroyed);
        Q_EMIT q->extenderDestroyed(extension.widget, extension.index);
        extension.widget->hide();
        // Deletion waits for the event loop, so an extender can contract its own row from one of
        // its signal handlers.
        extension.widget->deleteLater();
    }
    // Not while rows are being removed: the view lays out again once they are gone.
    if (notifyView && extension.index.isValid()) {
        Q_EMIT q->sizeHintChanged(extension.index);
    }
    scheduleReposition();
}

void ExtendableItemDelegatePrivate::removeAll(bool notifyView)
{
    // The size is read anew each round because slots run inside remove() and may change the list.
    while (!extensions.isEmpty()) {
        remove(extensions.size() - 1, notifyView);
    }
}

// Merges requests: ten changes before control returns to the event loop cause one reposition().
// Queuing also lets the view handle the same model signal before its row positions are read.
void ExtendableItemDelegatePrivate::scheduleReposition()
{
    if (repositionPending || extensions.isEmpty()) {
        return;
    }
    repositionPending = true;
    QMetaObject::invokeMethod(this, &ExtendableItemDelegatePrivate::reposition, Qt::QueuedConnection);
}

void ExtendableItemDelegatePrivate::reposition()
{
    // Cleared first, so a request raised during this pass queues another one instead of being
    // lost.
    repositionPending = false;
    if (!view || view->model() != model) {
        detachModel();
        return;
    }
    // Backwards, because remove() takes the entry out and shifts those behind it.
    for (int i = extensions.size() - 1; i >= 0; --i) {
        if (!extensions.at(i).index.isValid() || !extensions.at(i).widget) {
            remove(i, false);
        }
    }
    // A changed height changes the row; lay out first, then place every widget.
    for (Extension &extension : extensions) {
        const int height = extenderHeight(extension.widget);
        // Announced only on a real change, so a pass that finds the same heights asks the view for
        // no new layout.
        if (height != extension.height) {
            extension.height = height;
            Q_EMIT q->sizeHintChanged(extension.index);
        }
    }
    placeWidgets();
}

// Only moves, shows and hides widgets. It changes no recorded height and emits none of the
// delegate's signals, since it also runs while the viewport is being painted. The view must exist.
void ExtendableItemDelegatePrivate::placeWidgets()
{
    for (const Extension &extension : qAsConst(extensions)) {
        if (!extension.widget || !extension.index.isValid()) {
            continue;
        }
        const QRect geometry = extenderGeometry(extension);
        // An extension of height 0 gives an invalid rectangle as well, so its widget is hidden.
        if (geometry.isValid()) {
            extension.widget->setGeometry(geometry);
            extension.widget->show();
        } else {
            extension.widget->hide();
        }
    }
}

void ExtendableItemDelegatePrivate::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    for (int i = extensions.size() - 1; i >= 0; --i) {
        // Climbs from the extended row to the root, since removing a row takes its descendants
        // along. If top-level rows 2 to 4 go, an extension on a child of row 3 does not match
        // itself, but its parent does, and it is removed.
        for (QModelIndex index = extensions.at(i).index; index.isValid(); index = index.parent()) {
            if (index.parent() == parent && index.row() >= first && index.row() <= last) {
                remove(i, false);
                break;
            }
        }
    }
}

// Handles an extender deleted by someone else. The guarded pointer may already be null at this
// point, so the entry is found by its plain address.
void ExtendableItemDelegatePrivate::onWidgetDestroyed(QObject *widget)
{
    for (int i = 0; i < extensions.size(); ++i) {
        if (extensions.at(i).identity == widget) {
            const QPersistentModelIndex index = extensions.takeAt(i).index;
            // The widget is already in its destructor, so receivers can compare this pointer but
            // should not call into it.
            Q_EMIT q->extenderDestroyed(static_cast<QWidget *>(widget), index);
            if (index.isValid()) {
                Q_EMIT q->sizeHintChanged(index);
            }
            return;
        }
    }
}

bool ExtendableItemDelegatePrivate::eventFilter(QObject *watched, QEvent *event)
{
    // Only these matter, and testing them first leaves a view that is being destroyed untouched.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Paint || type == QEvent::Resize || type == QEvent::LayoutRequest) && view && watched == view->viewport() && !extensions.isEmpty()) {
        switch (event->type()) {
        case QEvent::Paint:
            // The view lays its rows out late (after a change, before painting); by now the
            // rows are where they are drawn.
            if (view->model() == model) {
                placeWidgets();
            } else {
                // The view has another model by now. Removing the old extensions is left to the
                // queued reposition() instead of being done in the middle of painting.
                scheduleReposition();
            }
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest: // an extender changed its size hint
            scheduleReposition();
            break;
        default:
            break;
        }
    }
    // The base filter does not consume the event, so the viewport still handles it.
    return QObject::eventFilter(watched, event);
}

// A null view is accepted; extendItem() then does nothing.
ExtendableItemDelegate::ExtendableItemDelegate(QAbstractItemView *parent)
    : QStyledItemDelegate(parent)
    , d(std::make_unique<ExtendableItemDelegatePrivate>(this, parent))
{
}

// The extenders are children of the viewport and would outlive the delegate, so they are hidden
// and deleted here. Unlike remove(), this emits no extenderDestroyed().
ExtendableItemDelegate::~ExtendableItemDelegate()
{
    for (const auto &extension : qAsConst(d->extensions)) {
        if (extension.widget) {
            extension.widget->disconnect(d.get());
            extension.widget->hide();
            extension.widget->deleteLater();
        }
    }
}

// Only stores the pixmap; it requests no repaint or new layout.
void ExtendableItemDelegate::setExtendPixmap(const QPixmap &pixmap)
{
    d->extendPixmap = pixmap;
}

void ExtendableItemDelegate::setContractPixmap(const QPixmap &pixmap)
{
    d->contractPixmap = pixmap;
}

QPixmap ExtendableItemDelegate::extendPixmap() const
{
    return d->extendPixmap;
}

QPixmap ExtendableItemDelegate::contractPixmap() const
{
    return d->contractPixmap;
}

void ExtendableItemDelegate::extendItem(QWidget *extender, const QModelIndex &index)
{
    // An index of another model, such as the source model behind a proxy, is ignored. The extender
    // then stays with the caller and keeps its parent.
    if (!extender || !index.isValid() || !d->view || index.model() != d->view->model()) {
        return;
    }
    // Has to come before the search, so that extensions of a replaced model are gone by then.
    d->attachModel();
    const QModelIndex key = rowKey(index);
    const int existing = d->find(key);
    if (existing >= 0) {
        if (d->extensions.at(existing).widget == extender) {
            // The same widget for the same row is not created again; it only gets measured and
            // placed anew.
            d->scheduleReposition();
            return;
        }
        // The view is not notified here because the new extender's height is announced below.
        d->remove(existing, false);
    }

    // From here on the delegate manages the widget's lifetime and deletes it when the row is
    // contracted. setParent() also hides it until placeWidgets() shows it.
    extender->setParent(d->view->viewport());
    ExtendableItemDelegatePrivate::Extension extension;
    extension.index = key;
    extension.widget = extender;
    extension.identity = extender;
    extension.height = d->extenderHeight(extender);
    d->extensions.append(extension);
    connect(extender, &QObject::destroyed, d.get(), &ExtendableItemDelegatePrivate::onWidgetDestroyed);

    // The extension must be in the list by now, since the view answers this signal by asking
    // sizeHint(), which reads the height from there.
    Q_EMIT sizeHintChanged(key);
    // Called directly, not queued, so the extender has been measured and placed before
    // extenderCreated() goes out.
    d->reposition();
    Q_EMIT extenderCreated(extender, key);
}

// Accepts an index in any column of the row; a row that is not extended is left alone.
void ExtendableItemDelegate::contractItem(const QModelIndex &index)
{
    const int i = d->find(index);
    if (i >= 0) {
        d->remove(i, true);
    }
}

void ExtendableItemDelegate::contractAll()
{
    d->removeAll(true);
}

bool ExtendableItemDelegate::isExtended(const QModelIndex &index) const
{
    return d->find(index) >= 0;
}

QWidget *ExtendableItemDelegate::extender(const QModelIndex &index) const
{
    const int i = d->find(index);
    return i >= 0 ? d->extensions.at(i).widget.data() : nullptr;
}

QSize ExtendableItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(ShowExtensionIndicatorRole).toBool()) {
        const QSize indicator = d->indicatorSize();
        size.rwidth() += indicator.width();
        // The indicator competes with the text for height, and the extension comes on top of both:
        // text 20, indicator 26 and extension 40 give max(20, 26) + 40 = 66.
        size.setHeight(qMax(size.height(), indicator.height()));
    }
    // find() reduces the index to its row, so every column reports the extra height.
    const int i = d->find(index);
    if (i >= 0) {
        size.rheight() += d->extensions.at(i).height;
    }
    return size;
}

void ExtendableItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const int i = d->find(index);
    const bool extended = i >= 0;
    if (extended) {
        // Undoes what sizeHint() added, so the item is drawn in the upper part only: 66 high with
        // an extension of 40 leaves 26.
        opt.rect.setHeight(qMax(0, opt.rect.height() - d->extensions.at(i).height));
    }

    const QSize indicator = d->indicatorSize();
    if (index.data(ShowExtensionIndicatorRole).toBool() && indicator.isValid()) {
        // The indicator sits inside the row's selection/hover panel.
        QStyleOptionViewItem panel(opt);
        initStyleOption(&panel, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

        // alignedRect() mirrors AlignLeft for right-to-left layouts, so the indicator sits on the
        // leading side in both directions.
        const QRect indicatorRect = QStyle::alignedRect(opt.direction, Qt::AlignLeft | Qt::AlignVCenter,
                                                        QSize(indicator.width(), opt.rect.height()), opt.rect);
        const QPixmap &pixmap = extended ? d->contractPixmap : d->extendPixmap;
        if (!pixmap.isNull()) {
            // Centred in the slot, because the slot is sized for the larger pixmap and this one
            // may be smaller.
            const QRect pixmapRect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, logicalSize(pixmap), indicatorRect);
            painter->drawPixmap(pixmapRect, pixmap);
        }
        if (opt.direction == Qt::RightToLeft) {
            opt.rect.setRight(indicatorRect.left() - 1);
        } else {
            // The base class gets the rest of the row: an indicator covering x 0 to 25 lets the
            // item begin at 26.
            opt.rect.setLeft(indicatorRect.right() + 1);
        }
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

}
