/*
 * Shows one person as a block with photo, presence and name above a form with one row per field
 * factory. The factories are created once, with the view, and sorted into two lists, one for the
 * plain form and one for the readable form. Setting a person, switching the form and the person's
 * dataChanged() all lead to reload(), which refills the upper block in place but throws the rows
 * away and builds them anew. In the readable form an event filter shared by the labels breaks
 * words that are too wide, and recomputes the breaks from the full text kept on each label.
 */
#include <Orvel/persondetailsview.h>

#include <Orvel/abstractfieldwidgetfactory.h>
#include "corefieldsplugin_p.h"
#include "emailfieldsplugin_p.h"
#include "orvelwidgets_debug.h"
#include "phonefieldsplugin_p.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/global.h>
#include <Orvel/orvelconstants.h>
#include "orveli18n.h"
#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace Orvel
{
namespace
{
constexpr int AvatarSize = 96;
constexpr int PresenceIconSize = 32;
// Dynamic property that holds a label's text without break characters. While it is set, update()
// derives the shown text from it; a label without it is left alone.
const char FullTextProperty[] = "orvelFullText";

// Wraps a label's text at any character where a word is wider than the label, so that a long
// name or address never widens the view (and never needs a sideways scroll bar) nor is cut
// off; words that fit wrap at their boundaries as always. What the label holds otherwise, and
// what a screen reader hears, is the text as given.
class WrapAnywhere : public QObject
{
public:
    using QObject::QObject;

    // Can be called again on the same label, as happens to the name label at each reload; the new
    // text replaces the stored one and the breaks are worked out afresh.
    static void apply(QLabel *label, const QString &text)
    {
        // One filter serves every label, since all state for a label lives in its property. It is
        // created at the first call and belongs to the application object, which must exist by
        // then.
        static WrapAnywhere *const filter = new WrapAnywhere(QCoreApplication::instance());
        label->setProperty(FullTextProperty, text);
        label->setAccessibleName(text);
        label->setWordWrap(true);
        // The layout may give it less than its longest word: it breaks that word then.
        label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 4);
        // Taking the filter off first keeps it installed once, however often the label passes
        // here.
        label->removeEventFilter(filter);
        label->installEventFilter(filter);
        update(label);
    }

    // The label shows its text as set from now on.
    static void remove(QLabel *label)
    {
        // An invalid QVariant deletes the dynamic property. The filter stays installed, but
        // update() returns early from then on, so a later resize cannot bring the old text back.
        label->setProperty(FullTextProperty, QVariant());
        label->setAccessibleName(QString());
    }

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // These events change the width available or the width of the text, so breaks computed
        // earlier may no longer fit.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::FontChange) {
            update(static_cast<QLabel *>(watched));
        }
        // The label must still handle the event itself; the filter only reacts to it.
        return false;
    }

    // Rebuilds the shown text from the stored one, never from what the label shows, so breaks do
    // not pile up. For "Ann Smithson" in a label 40 pixels wide, where "Smithson" takes 60, the
    // pieces are "Ann " and "Smithson": the first is copied as it is, the second gets a break
    // chance after each of its 8 letters.
    static void update(QLabel *label)
    {
        const QVariant full = label->property(FullTextProperty);
        if (!full.isValid()) {
            return;
        }
        const QString text = full.toString();
        // A label not yet shown has no width of its own to fit: it breaks once laid out.
        const int width = label->isVisible() ? label->contentsRect().width() : 0;
        const QFontMetrics metrics = label->fontMetrics();
        QString shown;
        // Between the chances a line may break at (after a space, a hyphen...), as the label
        // wraps: a stretch wider than the line gets a break chance after every character.
        QTextBoundaryFinder words(QTextBoundaryFinder::Line, text);
        int start = 0;
        while (start < text.size()) {
            int end = words.toNextBoundary();
            // The finder answers -1 when no boundary is left; the rest of the text is then the
            // last piece, and the loop ends.
            if (end < 0) {
                end = text.size();
            }
            const QString word = text.mid(start, end - start);
            // Trailing space is not measured, so a word that fits by itself is not broken up
            // because of the space after it.
            if (width > 0 && metrics.horizontalAdvance(word.trimmed()) > width) {
                // Stepping by grapheme keeps a base letter with its combining marks, and surrogate
                // pairs whole.
                QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
                int from = 0;
                for (int to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
                    shown += word.mid(from, to - from);
                    shown += QChar(0x200B); // zero-width space: a break chance, nothing to see
                    from = to;
                }
            } else {
                shown += word;
            }
            start = end;
        }
        // Setting the text makes the label ask for a new layout, which can resize it and lead back
        // here; skipping an unchanged text ends that round.
        if (label->text() != shown) {
            label->setText(shown);
        }
    }
};
}

// State of the view. The widgets belong to their Qt parents, the factories to ownedFactories.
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
    void showPresentation(const PersonData &person);
    void showPresence(const PersonData &person);
    void loadFactories();
    QList<AbstractFieldWidgetFactory *> shownFactories() const;
    void addRow(QFormLayout *form, const AbstractFieldWidgetFactory &factory, QWidget *widget) const;

    // Held weakly: the view does not own the person, which may go first.
    QPointer<PersonData> person;
    Presentation presentation;
    // Holds the upper block, mainWidget and a stretching spacer, in this order.
    QVBoxLayout *layout = nullptr;
    // Parent of the current rows; each reload() replaces it with a new widget.
    QWidget *mainWidget = nullptr;
    // Rows of the plain form, as plain pointers into ownedFactories.
    QList<AbstractFieldWidgetFactory *> fieldFactories;
    // The rows of the readable form: labelled name, e-mail and phone rows, then the plugins'.
    QList<AbstractFieldWidgetFactory *> readableFactories;
    // Owns the factories of both lists. Growing the vector moves the unique_ptrs, not the
    // factories, so the pointers in the lists stay valid.
    std::vector<std::unique_ptr<AbstractFieldWidgetFactory>> ownedFactories;
    bool humanReadable = false;
};

// Runs once, from the constructor; later calls only change the contents of these widgets. In the
// grid the photo spans four rows of column 0, presence is in column 1, name and details are in
// column 2, and a spacer in column 3 takes spare width.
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
    // A name that contains markup is shown as typed rather than rendered.
    p.nameLabel->setTextFormat(Qt::PlainText);
    p.gridLayout->addWidget(p.nameLabel, 0, 2, 1, 1);

    p.gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 2, 1, 1);
}

void PersonDetailsViewPrivate::clearPresentation()
{
    Presentation &p = presentation;
    p.avatarPixmapLabel->setPixmap(QPixmap());
    // A QLabel shows either a pixmap or a text, so setting this text also replaces the photo.
    p.avatarPixmapLabel->setText(humanReadable ? i18nc("@info details view without a person", "No person selected") : i18n("Avatar"));
    p.avatarPixmapLabel->setAccessibleName(QString());
    p.presencePixmapLabel->setPixmap(QPixmap());
    p.presencePixmapLabel->setAccessibleName(QString());
    p.presencePixmapLabel->setVisible(!humanReadable);
    WrapAnywhere::remove(p.nameLabel);
    p.nameLabel->clear();
    p.nameLabel->setWordWrap(humanReadable);
    // The empty text needs the room of the name.
    p.avatarPixmapLabel->setMaximumSize(humanReadable ? QWIDGETSIZE_MAX : AvatarSize, AvatarSize);
}

void PersonDetailsViewPrivate::showPresentation(const PersonData &person)
{
    Presentation &p = presentation;
    // clearPresentation() may have lifted the width limit to fit its text; a photo needs it back.
    p.avatarPixmapLabel->setMaximumSize(AvatarSize, AvatarSize);
    // Fits the photo into the square without distorting it: 300 x 150 becomes 96 x 48. Smaller
    // photos are enlarged.
    p.avatarPixmapLabel->setPixmap(person.photo().scaled(AvatarSize, AvatarSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    const QString name = person.name();
    p.avatarPixmapLabel->setAccessibleName(name.isEmpty() ? i18nc("@info:accessible", "Photo")
                                                          : i18nc("@info:accessible", "Photo of %1", name));
    // Long names wrap in the readable form, however long their words, and the block grows with
    // them; the plain form keeps its one line.
    if (humanReadable) {
        WrapAnywhere::apply(p.nameLabel, name);
        p.widget->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // The stored text has to go before the plain one is set, or the next resize would put the
        // old name back.
        WrapAnywhere::remove(p.nameLabel);
        p.nameLabel->setText(name);
        p.nameLabel->setWordWrap(false);
        p.widget->setMaximumHeight(AvatarSize);
    }
    // With a stretch the name column gets the spare width ahead of the spacer, so a long name
    // wraps later.
    p.gridLayout->setColumnStretch(2, humanReadable ? 1 : 0);
    showPresence(person);
}

// The custom property wins over the person's own presence, which is asked only when the property
// is empty. The plain form shows an icon even when both are empty.
void PersonDetailsViewPrivate::showPresence(const PersonData &person)
{
    QLabel *label = presentation.presencePixmapLabel;
    QString presence = person.contactCustomProperty(QStringLiteral("telepathy-presence")).toString();
    if (presence.isEmpty()) {
        presence = person.presence();
    }
    // Address books know nothing of presence: the readable form shows none rather than "offline".
    const bool shown = !humanReadable || !presence.isEmpty();
    label->setVisible(shown);
    // The readable form picks the icon from the string found above, so that icon and accessible
    // name agree; the plain form uses the icon name the person supplies.
    label->setPixmap(shown ? QIcon::fromTheme(humanReadable ? iconNameForPresenceString(presence) : person.presenceIconName())
                                 .pixmap(PresenceIconSize, PresenceIconSize, QIcon::Normal, QIcon::Off)
                           : QPixmap());
    label->setAccessibleName(presence.isEmpty() ? i18nc("@info:accessible", "Presence unknown")
                                                : i18nc("@info:accessible", "Presence: %1", presence));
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
            // Takes ownership of the plugin's factory. One that cannot be loaded is logged and
            // costs only its own rows.
            ownedFactories.emplace_back(result.plugin);
        } else {
            qCDebug(ORVEL_WIDGETS_LOG) << "could not load plugin" << data.fileName() << result.errorText;
        }
    }
    // Has to run before the readable factories are added below, since it puts everything owned so
    // far into the plain form.
    for (const auto &factory : ownedFactories) {
        fieldFactories.append(factory.get());
    }

    ownedFactories.push_back(std::make_unique<CoreFieldsPlugin>(AbstractContact::NameProperty, i18nc("Name field label", "Name")));
    ownedFactories.push_back(std::make_unique<EmailFieldsPlugin>());
    ownedFactories.push_back(std::make_unique<PhoneFieldsPlugin>());
    // Picks the three factories just added. With two plugins there are 3 + 2 + 3 = 8, so this
    // takes indexes 5 to 7; the plugins' factories are then shared by both forms.
    for (std::size_t i = ownedFactories.size() - 3; i < ownedFactories.size(); ++i) {
        readableFactories.append(ownedFactories.at(i).get());
    }
    // fieldFactories holds the three plain rows, then the plugins.
    readableFactories += fieldFactories.mid(3);
}

QList<AbstractFieldWidgetFactory *> PersonDetailsViewPrivate::shownFactories() const
{
    return humanReadable ? readableFactories : fieldFactories;
}

// Expects a widget that already shows its value, because the text to wrap is read from its labels
// here.
void PersonDetailsViewPrivate::addRow(QFormLayout *form, const AbstractFieldWidgetFactory &factory, QWidget *widget) const
{
    const QString label = factory.fieldLabel();
    // The bold font is set before any wrapping, so that widths are measured in the font that is
    // drawn.
    QFont font = widget->font();
    font.setWeight(QFont::Bold);
    widget->setFont(font);
    QList<QLabel *> values = widget->findChildren<QLabel *>();
    if (auto *value = qobject_cast<QLabel *>(widget)) {
        // findChildren() does not return the widget itself, so a field that is just a label is
        // added by hand.
        values.prepend(value);
    }
    for (QLabel *value : qAsConst(values)) {
        value->setAccessibleDescription(label);
        if (humanReadable) {
            WrapAnywhere::apply(value, value->text());
        }
    }
    auto *labelWidget = new QLabel(label + QLatin1Char(':'), widget->parentWidget());
    labelWidget->setBuddy(widget);
    // Adding the row moves both widgets into the form's parent, mainWidget, so they are deleted
    // along with it.
    form->addRow(labelWidget, widget);
}

PersonDetailsView::PersonDetailsView(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<PersonDetailsViewPrivate>())
{
    d->layout = new QVBoxLayout(this);
    d->setupPresentation(this);
    d->layout->addWidget(d->presentation.widget);

    d->mainWidget = new QWidget(this);
    // reload() finds its place by looking up mainWidget in the layout, so it must be in there
    // before the first reload.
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
    // Without this the view would keep reloading for the former person, and setting the same
    // person twice would reload twice per change. A person deleted meanwhile reads as null here.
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
    // Deletes only the layout item; the widget it held is dealt with next.
    delete d->layout->takeAt(position);
    // Deletion waits for the event loop, so the old rows are hidden at once. Deferring it keeps
    // them alive if the reload was started from one of their own signals.
    d->mainWidget->hide();
    d->mainWidget->deleteLater();
    d->mainWidget = new QWidget(this);
    // Reusing the old position keeps the rows between the upper block and the spacer.
    d->layout->insertWidget(position, d->mainWidget);

    auto *form = new QFormLayout(d->mainWidget);
    form->setSpacing(4);

    PersonData *person = d->person;
    if (!person) {
        d->clearPresentation();
        return;
    }

    d->showPresentation(*person);

    const QString personUri = person->personUri();
    const QList<AbstractFieldWidgetFactory *> factories = d->shownFactories();
    for (const AbstractFieldWidgetFactory *factory : factories) {
        QWidget *widget = nullptr;
        {
            // Factories get a person of their own, never the one shown.
            const PersonData fieldPerson(personUri);
            // The person passed in is destroyed right after this call, so a widget must not hold
            // on to it. A factory that returns null gets no row.
            widget = factory->createFieldWidget(fieldPerson, this);
        }
        if (widget) {
            d->addRow(form, *factory, widget);
        }
    }
}

}
