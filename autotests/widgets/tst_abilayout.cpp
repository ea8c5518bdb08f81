#include <Orvel/abstractfieldwidgetfactory.h>
#include <Orvel/abstractpersonaction.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/defaultcontactmonitor.h>
#include <Orvel/mergedelegate.h>

#include <QTest>

// The public classes that plugins and applications derive from or embed keep their state
// behind one pointer, so that members can be added without changing their size.
class AbiLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each class is its base plus one pointer at most: no data member in the header.
    void classIsBasePlusPrivatePointer_data()
    {
        QTest::addColumn<size_t>("size");
        QTest::addColumn<size_t>("baseSize");
        QTest::addColumn<size_t>("ownSize");

        const size_t pointer = sizeof(void *);
        QTest::newRow("BasePersonsDataSourceV2")
            << sizeof(Orvel::BasePersonsDataSourceV2) << sizeof(Orvel::BasePersonsDataSource) << pointer;
        QTest::newRow("AbstractPersonAction") << sizeof(Orvel::AbstractPersonAction) << sizeof(QObject) << pointer;
        QTest::newRow("AbstractFieldWidgetFactory") << sizeof(Orvel::AbstractFieldWidgetFactory) << sizeof(QObject) << pointer;
        QTest::newRow("DefaultContactMonitor") << sizeof(DefaultContactMonitor) << sizeof(Orvel::ContactMonitor) << pointer;
        QTest::newRow("MergeDelegate, no state of its own")
            << sizeof(MergeDelegate) << sizeof(Orvel::ExtendableItemDelegate) << size_t(0);
    }
    void classIsBasePlusPrivatePointer()
    {
        QFETCH(size_t, size);
        QFETCH(size_t, baseSize);
        QFETCH(size_t, ownSize);

        QCOMPARE(size, baseSize + ownSize);
    }
};

QTEST_GUILESS_MAIN(AbiLayoutTest)

#include "tst_abilayout.moc"
