// A good plugin: its factory makes a Greeter that greets with its arguments.
#include "testinterfaces.h"

#include <Orvel/pluginfactory.h>

#include <QStringList>

class HelloGreeter : public PlatformTest::Greeter
{
    Q_OBJECT
public:
    HelloGreeter(QObject *parent, const QVariantList &args)
        : PlatformTest::Greeter(parent)
    {
        for (const QVariant &arg : args) {
            // A variant that can't become a string adds an empty word, which still gets its
            // separating space in greeting().
            m_words.append(arg.toString());
        }
    }

    QString greeting() const override
    {
        // With no arguments this is just "hello" without a trailing space; "big" and "world" give
        // "hello big world".
        return (QStringList{QStringLiteral("hello")} + m_words).join(QLatin1Char(' '));
    }

private:
    QStringList m_words;
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(HelloGreeterFactory, "hello.json", registerPlugin<HelloGreeter>();)

#include "helloplugin.moc"
