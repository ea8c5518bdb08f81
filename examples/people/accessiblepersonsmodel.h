#ifndef ORVEL_EXAMPLE_ACCESSIBLEPERSONSMODEL_H
#define ORVEL_EXAMPLE_ACCESSIBLEPERSONSMODEL_H

#include <QIdentityProxyModel>

// The list of persons as a screen reader reads it: each row's accessible text is the name and
// the number of contacts ("Alice Smith, 2 contacts"), its description the e-mail address and
// the phone number. Everything else passes through unchanged.
class AccessiblePersonsModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit AccessiblePersonsModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString accessibleText(const QModelIndex &index) const;
    QString accessibleDescription(const QModelIndex &index) const;
};

#endif
