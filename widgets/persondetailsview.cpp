#include <Orvel/persondetailsview.h>

#include <Orvel/abstractfieldwidgetfactory.h>
#include "corefieldsplugin_p.h"
#include "emailfieldsplugin_p.h"
#include "orvelwidgets_debug.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/orvelconstants.h>
#include "orveli18n.h"
#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace Orvel
{
namespace
{
constexpr int AvatarSize = 96;
constexpr int PresenceIconSize = 32;
}

class PersonDetailsViewPrivate
{
public:
    // The fixed upper block.
    struct Presentation {
        QWidget *widget = nullptr;
        QGridLayout *gridLayout = nullptr;
        QLabel *detailsLabel = nullptr;
        QLabel *avatarPixmapLabel = nullptr;
        QLabel *presencePixmapLabel = nullptr;
        QLabel *nameLabel = nullptr;
    };

    void setupPresentation(QWidget *view);
    void clearPresentation();
    void loadFactories();

    // Held weakly: the view does not own the person, which may go first.
    QPointer<PersonData> person;
    Presentation presentation;
    QVBoxLayout *layout = nullptr;
    QWidget *mainWidget = nullptr;
    QList<AbstractFieldWidgetFactory *> fieldFactories;
    std::vector<std::unique_ptr<AbstractFieldWidgetFactory>> ownedFactories;
    bool humanReadable = false;
};

void PersonDetailsViewPrivate::setupPresentation(QWidget *view)
{
    Presentation &p = presentation;
    p.widget = new QWidget(view);
    p.widget->setObjectName(QStringLiteral("PersonDetailsPresentation"));
    p.widget->setMaximumSize(16777215, AvatarSize);

    p.gridLayout = new QGridLayout(p.widget);
    p.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    p.gridLayout->setContentsMargins(0, 0, 0, 0);

    p.detailsLabel = new QLabel(p.widget);
    p.detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
    p.gridLayout->addWidget(p.detailsLabel, 1, 2, 1, 1);

    p.avatarPixmapLabel = new QLabel(p.widget);
    p.avatarPixmapLabel->setObjectName(QStringLiteral("avatarPixmapLabel"));
    QSizePolicy avatarPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    avatarPolicy.setHorizontalStretch(0);
    avatarPolicy.setVerticalStretch(0);
    p.avatarPixmapLabel->setSizePolicy(avatarPolicy);
    p.avatarPixmapLabel->setMinimumSize(0, 0);
    p.avatarPixmapLabel->setMaximumSize(AvatarSize, AvatarSize);
    p.avatarPixmapLabel->setText(i18n("Avatar"));
    p.gridLayout->addWidget(p.avatarPixmapLabel, 0, 0, 4, 1);

    p.gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3, 1, 1);

    p.presencePixmapLabel = new QLabel(p.widget);
    p.presencePixmapLabel->setObjectName(QStringLiteral("presencePixmapLabel"));
    p.presencePixmapLabel->setMaximumSize(64, 64);
    p.gridLayout->addWidget(p.presencePixmapLabel, 0, 1, 1, 1);

    p.nameLabel = new QLabel(p.widget);
    p.nameLabel->setObjectName(QStringLiteral("nameLabel"));
    p.nameLabel->setTextFormat(Qt::PlainText);
    p.gridLayout->addWidget(p.nameLabel, 0, 2, 1, 1);

    p.gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 2, 1, 1);
}

void PersonDetailsViewPrivate::clearPresentation()
{
    presentation.avatarPixmapLabel->setPixmap(QPixmap());
    presentation.avatarPixmapLabel->setText(i18n("Avatar"));
    presentation.presencePixmapLabel->setPixmap(QPixmap());
    presentation.nameLabel->clear();
}

void PersonDetailsViewPrivate::loadFactories()
{
    ownedFactories.push_back(std::make_unique<CoreFieldsPlugin>(AbstractContact::NameProperty));
    ownedFactories.push_back(std::make_unique<CoreFieldsPlugin>(AbstractContact::AllEmailsProperty));
    ownedFactories.push_back(std::make_unique<EmailFieldsPlugin>());

    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QLatin1String(FieldWidgetPluginNamespace));
    for (const PluginMetaData &data : plugins) {
        const auto result = PluginFactory::instantiatePlugin<AbstractFieldWidgetFactory>(data, nullptr, {});
        if (result.plugin) {
            ownedFactories.emplace_back(result.plugin);
        } else {
            qCDebug(ORVEL_WIDGETS_LOG) << "could not load plugin" << data.fileName() << result.errorText;
        }
    }
    for (const auto &factory : ownedFactories) {
        fieldFactories.append(factory.get());
    }
}

PersonDetailsView::PersonDetailsView(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<PersonDetailsViewPrivate>())
{
    d->layout = new QVBoxLayout(this);
    d->setupPresentation(this);
    d->layout->addWidget(d->presentation.widget);

    d->mainWidget = new QWidget(this);
    d->layout->addWidget(d->mainWidget);
    d->layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));

    d->loadFactories();
}

PersonDetailsView::~PersonDetailsView() = default;

void PersonDetailsView::setHumanReadable(bool humanReadable)
{
    d->humanReadable = humanReadable;
    reload();
}

bool PersonDetailsView::isHumanReadable() const
{
    return d->humanReadable;
}

void PersonDetailsView::setPerson(PersonData *person)
{
    if (d->person) {
        disconnect(d->person, &PersonData::dataChanged, this, &PersonDetailsView::reload);
    }
    d->person = person;
    if (person) {
        connect(person, &PersonData::dataChanged, this, &PersonDetailsView::reload);
    }
    reload();
}

void PersonDetailsView::reload()
{
    const int position = d->layout->indexOf(d->mainWidget);
    delete d->layout->takeAt(position);
    d->mainWidget->hide();
    d->mainWidget->deleteLater();
    d->mainWidget = new QWidget(this);
    d->layout->insertWidget(position, d->mainWidget);

    auto *form = new QFormLayout(d->mainWidget);
    form->setSpacing(4);

    PersonData *person = d->person;
    if (!person) {
        d->clearPresentation();
        return;
    }

    d->presentation.avatarPixmapLabel->setPixmap(
        person->photo().scaled(AvatarSize, AvatarSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    d->presentation.presencePixmapLabel->setPixmap(
        QIcon::fromTheme(person->presenceIconName()).pixmap(PresenceIconSize, PresenceIconSize, QIcon::Normal, QIcon::Off));
    d->presentation.nameLabel->setText(person->name());

    const QString personUri = person->personUri();
    for (const AbstractFieldWidgetFactory *factory : qAsConst(d->fieldFactories)) {
        const QString text = factory->fieldLabel() + QLatin1Char(':');
        QWidget *widget = nullptr;
        {
            // Factories get a person of their own, never the one shown.
            const PersonData fieldPerson(personUri);
            widget = factory->createFieldWidget(fieldPerson, this);
        }
        if (!widget) {
            continue;
        }
        QFont font = widget->font();
        font.setWeight(QFont::Bold);
        widget->setFont(font);
        form->addRow(new QLabel(text, this), widget);
    }
}

}
