// Changes that code makes to a check box or a text editor run the control's handler inside the
// setter, and an error of that handler reaches the code that made the change; the same error after
// a change by the user goes to the default error handler.
#include "rtl/Exceptions.h"
#include "support/MessageBoxes.h"
#include "vcl/Editors.h"
#include "vcl/Forms.h"
#include "vcl/StdControls.h"

#include <QtTest>

using namespace vcl;

class TestCodeChanges : public QObject {
    Q_OBJECT
private slots:
    void anErrorOfAHandlerRunBySetterReachesTheCaller_data()
    {
        QTest::addColumn<int>("control");
        QTest::newRow("check box, SetChecked") << 0;
        QTest::newRow("check box, SetState") << 1;
        QTest::newRow("text editor, SetText") << 2;
    }
    void anErrorOfAHandlerRunBySetterReachesTheCaller()
    {
        QFETCH(int, control);
        TApplication app;
        wmtest::MessageBoxRecorder boxes;
        QWidget parent;
        TCheckBox box(&parent);
        TdxEdit edit(&parent);
        int runs = 0;
        const auto failing = [&](TObject *) {
            ++runs;
            throw rtl::Exception(QStringLiteral("nach /x/Wendelmark.ini kann nicht geschrieben werden"));
        };
        box.OnClick = failing;
        edit.OnChange = failing;
        auto change = [&] {
            switch (control) {
            case 0: box.SetChecked(true); break;
            case 1: box.SetState(cbChecked); break;
            default: edit.SetText(QStringLiteral("abc")); break;
            }
        };

        QVERIFY_THROWS_EXCEPTION(rtl::Exception, change());
        QCOMPARE(runs, 1);
        QCOMPARE(boxes.count(), 0); // not shown: the caller decides
        // The control keeps its new state; setting it again changes nothing and runs nothing.
        QVERIFY(control == 2 ? edit.Text() == QStringLiteral("abc") : box.Checked());
        change();
        QCOMPARE(runs, 1);
    }

    void anErrorAfterAChangeByTheUserIsShown()
    {
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        wmtest::MessageBoxRecorder boxes;
        QWidget parent;
        TCheckBox box(&parent);
        TdxEdit edit(&parent);
        box.OnClick = [](TObject *) { throw rtl::Exception(QStringLiteral("Klick")); };
        edit.OnChange = [](TObject *) { throw rtl::Exception(QStringLiteral("Taste")); };
        box.click();
        QTest::keyClick(&edit, Qt::Key_A);
        QVERIFY(box.Checked());
        QCOMPARE(edit.Text(), QStringLiteral("a"));
        QCOMPARE(boxes.texts(), QStringList({QStringLiteral("Klick"), QStringLiteral("Taste")}));
    }

    void aHandlerThatSetsAnotherControlPassesItsErrorOn()
    {
        // The start-up sets a check box whose handler sets a text editor from code.
        TApplication app;
        wmtest::MessageBoxRecorder boxes;
        QWidget parent;
        TCheckBox box(&parent);
        TdxEdit edit(&parent);
        bool boxHandlerWentOn = false;
        edit.OnChange = [](TObject *) { throw rtl::Exception(QStringLiteral("innen")); };
        box.OnClick = [&](TObject *) {
            edit.SetText(QStringLiteral("x"));
            boxHandlerWentOn = true;
        };
        try {
            box.SetChecked(true);
            QFAIL("no error reached the caller");
        } catch (const rtl::Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("innen"));
        }
        QVERIFY(!boxHandlerWentOn);
        QCOMPARE(boxes.count(), 0);
    }
};

QTEST_MAIN(TestCodeChanges)
#include "test_codechanges.moc"
