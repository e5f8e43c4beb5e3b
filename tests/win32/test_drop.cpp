// Drop handles as the main form reads them: the count, each name's length, its copy, the release.
#include "win32/Drop.h"

#include <QtTest>

using namespace win32;

class TestDrop : public QObject {
    Q_OBJECT
private slots:
    void readsNamesAsTheFormDoes()
    {
        const QStringList paths{"/home/jürgen/Größe.sh", "/tmp/a", "/tmp/ein etwas längerer Name.txt"};
        const HDROP drop = CreateDropHandle(paths);
        // Counted after the handle exists, so DragFinish must lower the count by exactly one.
        const int before = LiveDropHandles();
        // The index 0xFFFFFFFF asks for the number of names instead of a name.
        QCOMPARE(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), UINT(3));
        QStringList read;
        for (UINT i = 0; i < 3; ++i) {
            const UINT length = DragQueryFileA(drop, i, nullptr, 0); // bytes, without the zero
            // Lengths are UTF-8 bytes: the first path has 21 characters, three of them two bytes
            // each, so 24.
            QCOMPARE(length, UINT(paths[int(i)].toUtf8().size()));
            // Filled with 'x' so that a zero at the end can only have been written by the call.
            QByteArray buffer(int(length) + 1, 'x');
            QCOMPARE(DragQueryFileA(drop, i, buffer.data(), length + 1), length);
            QCOMPARE(buffer.back(), '\0');
            read << QString::fromUtf8(buffer.constData());
        }
        QCOMPARE(read, paths);
        DragFinish(drop);
        QCOMPARE(LiveDropHandles(), before - 1);
        // A released handle reports no names.
        QCOMPARE(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), UINT(0)); // released
    }

    void smallBufferAndBadIndex()
    {
        const HDROP drop = CreateDropHandle({"/tmp/abcdef"});
        char buffer[4];
        // Four bytes hold three of the eleven path bytes plus the zero; the result counts only the
        // bytes copied.
        QCOMPARE(DragQueryFileA(drop, 0, buffer, sizeof buffer), UINT(3));
        QCOMPARE(QByteArray(buffer), QByteArray("/tm"));
        // Index 1 is past the single name, so nothing is copied and 0 comes back.
        QCOMPARE(DragQueryFileA(drop, 1, buffer, sizeof buffer), UINT(0));
        DragFinish(drop);
    }
};

QTEST_GUILESS_MAIN(TestDrop)
#include "test_drop.moc"
