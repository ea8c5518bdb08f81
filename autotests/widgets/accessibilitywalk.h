#ifndef ACCESSIBILITYWALK_H
#define ACCESSIBILITYWALK_H

// Walks the accessibility tree under a widget, as a screen reader would, to find the elements a
// user can operate that give it nothing to read.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace WidgetsTest
{

inline bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
    case QAccessible::Row:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
        return true;
    default:
        return false;
    }
}

inline void collectUnnamed(QAccessibleInterface *element, const QString &path, QStringList *unnamed, int depth)
{
    if (!element || !element->isValid() || depth > 12 || element->state().invisible) {
        return;
    }
    if (isInteractive(element->role()) && element->text(QAccessible::Name).trimmed().isEmpty()) {
        unnamed->append(path + QLatin1Char('/') + QString::number(int(element->role()), 16));
    }
    for (int i = 0; i < element->childCount(); ++i) {
        collectUnnamed(element->child(i), path + QLatin1Char('/') + QString::number(i), unnamed, depth + 1);
    }
}

// The interactive elements under @p root that have no accessible name, each as its path of
// child numbers and its role in hex; empty when every one is named.
inline QStringList unnamedInteractiveElements(QWidget *root)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), QStringLiteral("root"), &unnamed, 0);
    return unnamed;
}

// Every accessible name under @p root, depth first.
inline void collectNames(QAccessibleInterface *element, QStringList *names, int depth = 0)
{
    if (!element || !element->isValid() || depth > 12) {
        return;
    }
    names->append(element->text(QAccessible::Name));
    for (int i = 0; i < element->childCount(); ++i) {
        collectNames(element->child(i), names, depth + 1);
    }
}

inline QStringList accessibleNames(QWidget *root)
{
    QStringList names;
    collectNames(QAccessible::queryAccessibleInterface(root), &names);
    return names;
}

}

#endif
