#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// What Qt Creator and qmllint learn about the module from the build tree's qmldir and the
// qmltypes file it names.
class QmlTypesTest : public QObject
{
    Q_OBJECT

private:
    static QString moduleFile(const QString &name)
    {
        return QStringLiteral(ORVEL_QML_MODULE_DIR "/") + name;
    }

    static QString read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }

private Q_SLOTS:
    // The qmldir names a qmltypes file that lies beside it.
    void qmldirNamesTheTypeInfo()
    {
        const QString qmldir = read(moduleFile(QStringLiteral("qmldir")));
        QVERIFY(!qmldir.isEmpty());
        const QRegularExpressionMatch typeinfo = QRegularExpression(QStringLiteral("^typeinfo (\\S+)$"),
                                                                    QRegularExpression::MultilineOption)
                                                     .match(qmldir);
        QVERIFY2(typeinfo.hasMatch(), qPrintable(qmldir));
        QCOMPARE(typeinfo.captured(1), QStringLiteral("plugins.qmltypes"));
        QVERIFY(QFileInfo(moduleFile(typeinfo.captured(1))).isFile());
    }

    // Every QML name of the module is exported at its version, with the C++ type behind it.
    void exportsEveryType_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("exported");

        QTest::newRow("PersonsModel") << "Orvel::PersonsModel" << "PersonsModel 1.0";
        QTest::newRow("PersonsSortFilterProxyModel") << "Orvel::PersonsSortFilterProxyModel" << "PersonsSortFilterProxyModel 1.0";
        QTest::newRow("PersonActions") << "Orvel::PersonActionsModel" << "PersonActions 1.0";
        QTest::newRow("PersonData") << "DeclarativePersonData" << "PersonData 1.0";
        QTest::newRow("ActionType") << "ActionTypeWrapper" << "ActionType 1.0";
        QTest::newRow("PersonPluginManager") << "DeclarativePersonPluginManager" << "PersonPluginManager 1.0";
        QTest::newRow("Orvel") << "Orvel" << "Orvel 1.0";
        QTest::newRow("PersonAvatar") << "DeclarativeAvatar" << "PersonAvatar 1.1";
        QTest::newRow("DuplicatesModel") << "Orvel::DuplicatesModel" << "DuplicatesModel 1.2";
        QTest::newRow("PersonMerger") << "Orvel::PersonMerger" << "PersonMerger 1.2";
    }

    void exportsEveryType()
    {
        QFETCH(QString, className);
        QFETCH(QString, exported);

        const QString types = read(moduleFile(QStringLiteral("plugins.qmltypes")));
        QVERIFY(!types.isEmpty());
        const QString component = QStringLiteral("name: \"%1\"").arg(className);
        const int at = types.indexOf(component);
        QVERIFY2(at >= 0, qPrintable(component));
        const int next = types.indexOf(QStringLiteral("Component {"), at);
        const QString body = types.mid(at, next < 0 ? -1 : next - at);
        QVERIFY2(body.contains(QStringLiteral("\"org.quendal.orvel/%1\"").arg(exported)), qPrintable(body.left(300)));
    }

    // Property types the module's properties use are described too, so that a tool can check
    // sourceModel: PersonsModel {} and person.name.
    void describesPropertyTypes_data()
    {
        QTest::addColumn<QString>("className");
        QTest::newRow("QAbstractItemModel") << "QAbstractItemModel";
        QTest::newRow("Orvel::PersonData") << "Orvel::PersonData";
    }

    void describesPropertyTypes()
    {
        QFETCH(QString, className);
        const QString types = read(moduleFile(QStringLiteral("plugins.qmltypes")));
        QVERIFY(types.contains(QStringLiteral("name: \"%1\"").arg(className)));
    }

    // The file is installed as it is: it must name no folder of the machine that built it.
    void namesNoBuildFolder()
    {
        const QString types = read(moduleFile(QStringLiteral("plugins.qmltypes")));
        QVERIFY(!types.isEmpty());
        QVERIFY(!types.contains(QStringLiteral(ORVEL_SOURCE_ROOT)));
        QVERIFY(!types.contains(QStringLiteral(ORVEL_BUILD_ROOT)));
    }
};

QTEST_GUILESS_MAIN(QmlTypesTest)

#include "tst_qmltypes.moc"
