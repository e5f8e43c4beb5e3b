// Files dropped on the schedule grid of the main form: real drop events on the grid's viewport
// with file URLs, real files and folders in a temporary program folder, the schedule read back
// from timer.dat; the clock is fixed. Also the grid's own rows dragged over the grid and the
// bottom panel, and the window after its destroy handler.
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "db/DBISAM.h"
#include "rtl/DateTime.h"
#include "win32/Drop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QSysInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Tuesday 12 March 2024, and the midnight that follows it.
constexpr rtl::TDateTime Tuesday = 45363.0;
constexpr rtl::TDateTime Wednesday = 45364.0;
constexpr double Minute = 1.0 / 1440;

// A stored schedule entry, every field as the table holds it.
struct Stored {
    int id;
    QVariant wochentag, uhrzeit, pfad, aktiv, startzeit, intervall, windowState, paramter, operation,
        nacholen;
};

QList<Stored> storedEntries(const QString &folder)
{
    db::TDBISAMSession session(QStringLiteral("check"));
    db::TDBISAMTable table;
    table.TableName = folder + QStringLiteral("timer.dat");
    table.SessionName = QStringLiteral("check");
    table.Open();
    QList<Stored> rows;
    auto value = [&](const char *name) { return table.FieldByName(QLatin1String(name))->Value(); };
    for (table.First(); !table.Eof(); table.Next())
        rows << Stored{table.FieldByName(QStringLiteral("ID"))->AsInteger(),
                       value("Wochentag"),
                       value("Uhrzeit"),
                       value("Pfad"),
                       value("Aktiv"),
                       value("Startzeit"),
                       value("Intervall"),
                       value("WindowState"),
                       value("Paramter"),
                       value("operation"),
                       value("nacholen")};
    return rows;
}

QStringList storedPaths(const QString &folder)
{
    QStringList paths;
    for (const Stored &row : storedEntries(folder))
        paths << row.pfad.toString();
    return paths;
}

// What the grid answered to one drag: entering, moving over it, and letting go.
struct DragAnswer {
    bool enter = false, move = false, drop = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags data onto target at point and lets it go there, as the window system delivers a drag
// that the source offers with the possible actions (Shift held: a move is proposed).
DragAnswer drag(QWidget *target, QPoint at, QMimeData *data, Qt::DropActions possible = Qt::CopyAction,
                Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    DragAnswer answer;
    QDragEnterEvent enter(at, possible, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &enter);
    answer.enter = enter.isAccepted();
    QDragMoveEvent move(at, possible, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &move);
    answer.move = move.isAccepted();
    QDropEvent drop(at, possible, data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &drop);
    answer.drop = drop.isAccepted();
    answer.action = drop.dropAction();
    return answer;
}

// Drops URLs on the middle of the grid, as a file manager does.
DragAnswer dropUrls(TfrmKadenzor *f, const QList<QUrl> &urls, Qt::DropActions possible = Qt::CopyAction,
                    Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    QMimeData data;
    data.setUrls(urls);
    return drag(f->dxDBGrid1->viewport(), f->dxDBGrid1->viewport()->rect().center(), &data, possible, keys);
}

DragAnswer dropFiles(TfrmKadenzor *f, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return dropUrls(f, urls);
}

// A path below folder of exactly length characters, made of fill, ending in ".txt"; its folders
// are created and the file is written.
QString fileOfLength(const wmtest::TempFolder &folder, int length, QChar fill)
{
    QString path = folder.path();
    while (length - path.size() - 5 > 100)
        path += QLatin1Char('/') + QString(100, fill);
    path += QLatin1Char('/') + QString(length - path.size() - 5, fill) + QStringLiteral(".txt");
    return folder.write(path.mid(folder.path().size() + 1));
}

TfrmKadenzor *startShown(wmtest::KadenzorStart &s)
{
    TfrmKadenzor *f = s.start();
    f->Show();
    return f;
}

} // namespace

class TestDrop : public QObject {
    Q_OBJECT

    int liveDrops = 0;

private slots:
    void init() { liveDrops = win32::LiveDropHandles(); }
    // Every drop is released, also one that an error ended.
    void cleanup() { QCOMPARE(win32::LiveDropHandles(), liveDrops); }

    // ---- dropped files become entries ----

    // Every existing file of a drop, in the order of the drop, becomes an inactive entry for every
    // day at 00:00 that starts at the coming midnight; folders and missing names are passed over.
    void droppedFilesBecomeInactiveDailyEntries_data()
    {
        QTest::addColumn<rtl::TDateTime>("now");
        QTest::newRow("Tuesday 14:00") << Tuesday + 14.0 / 24;
        QTest::newRow("Tuesday 23:59") << Tuesday + 23.0 / 24 + 59 * Minute;
    }
    void droppedFilesBecomeInactiveDailyEntries()
    {
        QFETCH(rtl::TDateTime, now);
        wmtest::FixedClock clock(now);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QString program = s.folder.write(QStringLiteral("Programme/sichern.sh"));
        const QString folder = s.folder.file(QStringLiteral("Programme"));
        const QString document = s.folder.write(QStringLiteral("Berichte/Monatsbericht März.odt"));
        const QString missing = s.folder.file(QStringLiteral("gelöscht.txt"));
        const QString script = s.folder.write(QStringLiteral("a.sh"));

        const DragAnswer answer = dropFiles(f, {program, folder, document, missing, script});
        QVERIFY(answer.enter && answer.drop);
        QCOMPARE(s.boxes.texts(), QStringList());
        const QList<Stored> rows = storedEntries(s.folder.withSeparator());
        QCOMPARE(storedPaths(s.folder.withSeparator()), (QStringList{program, document, script}));
        for (const Stored &row : rows) {
            QCOMPARE(row.wochentag.toString(), QStringLiteral("Jeden Tag"));
            QCOMPARE(row.uhrzeit.toDouble(), 0.0);
            QCOMPARE(row.aktiv.toString(), QStringLiteral("N"));
            QCOMPARE(row.startzeit.toDouble(), Wednesday);
            QCOMPARE(row.intervall.toString(), QStringLiteral("N"));
            QCOMPARE(row.windowState.toString(), QStringLiteral("Standard"));
            QVERIFY(row.paramter.isNull() && row.operation.isNull() && row.nacholen.isNull());
        }
        QVERIFY(rows[0].id < rows[1].id && rows[1].id < rows[2].id);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), 3);
    }

    // The full path as dropped, counted in characters (200 umlauts are 400 bytes). A path longer
    // than the field is refused with a message that names it and the limit, nothing is stored
    // cut, and the drop's other files, before and after it, are still added.
    void pathsAreStoredAsDropped_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QChar>("fill");
        QTest::addColumn<int>("longOnes"); // files of that length in the drop
        QTest::newRow("200 characters") << 200 << QChar(u'd') << 1;
        QTest::newRow("201 characters") << 201 << QChar(u'd') << 1;
        QTest::newRow("250 characters") << 250 << QChar(u'd') << 1;
        QTest::newRow("200 umlauts, 400 bytes") << 200 << QChar(u'ä') << 1;
        QTest::newRow("230 umlauts") << 230 << QChar(u'ö') << 1;
        QTest::newRow("40 characters beyond Latin") << 40 << QChar(u'日') << 1;
        QTest::newRow("two of 201 characters") << 201 << QChar(u'd') << 2;
    }
    void pathsAreStoredAsDropped()
    {
        QFETCH(int, length);
        QFETCH(QChar, fill);
        QFETCH(int, longOnes);
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        QStringList paths;
        for (int i = 0; i < longOnes; ++i)
            paths << fileOfLength(s.folder, length, QChar(fill.unicode() + i));
        QCOMPARE(paths[0].size(), length);
        QVERIFY(QFileInfo(paths[0]).isFile());
        const QString before = s.folder.write(QStringLiteral("davor.txt"));
        const QString after = s.folder.write(QStringLiteral("danach.txt"));

        dropFiles(f, QStringList{before} + paths + QStringList{after});
        if (length <= 200) {
            QCOMPARE(s.boxes.texts(), QStringList());
            QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList{before} + paths + QStringList{after});
            return;
        }
        const QString text =
            longOnes == 1
                ? QStringLiteral("Der Pfad ist länger als die erlaubten 200 Zeichen und wird nicht übernommen:")
                : QStringLiteral("Diese Pfade sind länger als die erlaubten 200 Zeichen und werden nicht übernommen:");
        QCOMPARE(s.boxes.texts(), QStringList{text + QStringLiteral("\n\r") + paths.join(QStringLiteral("\n\r"))});
        QCOMPARE(s.boxes.boxes()[0].Icon, vcl::TMsgBoxIcon::Warning);
        QCOMPARE(storedPaths(s.folder.withSeparator()), (QStringList{before, after}));
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
    }

    // Only local files with a full path are files: other schemes, a file on another computer and
    // a name relative to some folder are not. A drop of nothing else is refused.
    void onlyLocalFilesWithAFullPathAreDropped()
    {
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QString local = s.folder.write(QStringLiteral("lokal.txt"));
        s.current.write(QStringLiteral("relativ.txt"));

        // The same file as another computer's (file://tmp/... is "tmp"'s /...): the local system
        // would read the network path "//tmp/..." as its own "/tmp/...".
        const QString firstFolder = local.section(QLatin1Char('/'), 1, 1);
        QUrl remote;
        remote.setScheme(QStringLiteral("file"));
        remote.setHost(firstFolder);
        remote.setPath(local.mid(firstFolder.size() + 1));
        QVERIFY2(QFileInfo(remote.toLocalFile()).isFile(), qPrintable(remote.toString()));
        const QList<QUrl> notLocal{QUrl(QStringLiteral("https://example.org/lokal.txt")),
                                   QUrl(QStringLiteral("smb://server/freigabe/lokal.txt")),
                                   QUrl(QStringLiteral("sftp://server") + local), remote,
                                   QUrl(QStringLiteral("file:relativ.txt"))};
        for (const QUrl &url : notLocal) {
            const DragAnswer answer = dropUrls(f, {url});
            QVERIFY2(!answer.enter && !answer.move && !answer.drop, qPrintable(url.toString()));
        }
        QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList());

        // Among other URLs, only the local files count; "localhost" and this computer's own name
        // are local.
        QList<QUrl> urls = notLocal;
        QStringList expected;
        for (const QString &host : {QString(), QStringLiteral("localhost"), QSysInfo::machineHostName()}) {
            QUrl url = QUrl::fromLocalFile(local);
            url.setHost(host);
            if (url.isValid()) {
                urls << url;
                expected << local;
            }
        }
        QVERIFY(dropUrls(f, urls).drop);
        QCOMPARE(s.boxes.texts(), QStringList());
        QCOMPARE(storedPaths(s.folder.withSeparator()), expected);
    }

    // A link counts as what it points to; a pipe is no file to start.
    void linksCountAsTheirTargets()
    {
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QString file = s.folder.write(QStringLiteral("ziel.txt"));
        const QString toFile = s.folder.file(QStringLiteral("verweis.txt"));
        const QString toFolder = s.folder.file(QStringLiteral("verweis-ordner"));
        const QString dangling = s.folder.file(QStringLiteral("verweis-ins-leere"));
        const QString pipe = s.folder.file(QStringLiteral("rohr"));
        QVERIFY(QFile::link(file, toFile));
        QVERIFY(QFile::link(s.folder.path(), toFolder));
        QVERIFY(QFile::link(s.folder.file(QStringLiteral("fehlt")), dangling));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        dropFiles(f, {toFolder, dangling, pipe, toFile, QStringLiteral("/dev/null")});
        QCOMPARE(s.boxes.texts(), QStringList());
        QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList{toFile});
    }

    // The drop copies names: a file manager that offers a move must not delete the file once the
    // drop is done, so the drop answers "copy" and refuses a drag that can only move.
    void aDropIsACopyNeverAMove()
    {
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QString file = s.folder.write(QStringLiteral("datei.txt"));
        const QList<QUrl> urls{QUrl::fromLocalFile(file)};

        DragAnswer answer =
            dropUrls(f, urls, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier);
        QVERIFY(answer.enter && answer.move && answer.drop);
        QCOMPARE(answer.action, Qt::CopyAction);
        answer = dropUrls(f, urls, Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier);
        QVERIFY(answer.drop);
        QCOMPARE(answer.action, Qt::LinkAction);
        answer = dropUrls(f, urls, Qt::MoveAction);
        QVERIFY(!answer.enter && !answer.move && !answer.drop);
        QCOMPARE(storedPaths(s.folder.withSeparator()), (QStringList{file, file}));
    }

    // ---- the grid's pending row ----

    // A changed row is posted first (with its own start moved on), an edit without changes is
    // dropped; then the files are added.
    void theGridsPendingRowIsEndedFirst_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed in the open cell editor") << true;
        QTest::newRow("edit without changes") << false;
    }
    void theGridsPendingRowIsEndedFirst()
    {
        QFETCH(bool, changed);
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        const QString old = s.folder.write(QStringLiteral("alt.sh"));
        wmtest::storeEntries(s.folder.withSeparator(), {wmtest::Entry(old, Tuesday - 0.5)}); // Monday 12:00
        TfrmKadenzor *f = startShown(s);
        const QString file = s.folder.write(QStringLiteral("neu.sh"));
        QVERIFY(QTest::qWaitForWindowActive(f));
        f->dxDBGrid1->setFocus();
        f->dxDBGrid1->setCurrentIndex(f->dxDBGrid1->model()->index(0, f->dxDBGrid1Parameter->Index()));
        if (changed) {
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Minus); // opens the cell editor with it
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V);
        } else {
            f->tblTimer->Edit();
        }
        QCOMPARE(f->tblTimer->State(), db::dsEdit);

        dropFiles(f, {file});
        QCOMPARE(s.boxes.texts(), QStringList());
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        const QList<Stored> rows = storedEntries(s.folder.withSeparator());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].pfad.toString(), old);
        QCOMPARE(rows[0].paramter, changed ? QVariant(QStringLiteral("-v")) : QVariant());
        // Posted with the check before every post: its past start moved on to Wednesday 12:00.
        QCOMPARE(rows[0].startzeit.toDouble(), changed ? Wednesday + 0.5 : Tuesday - 0.5);
        QCOMPARE(rows[1].pfad.toString(), file);
        QCOMPARE(rows[1].startzeit.toDouble(), Wednesday);
    }

    // A new row that cannot be posted yet ends a drop of files with the required-field error: no
    // entry is made from the drop, and the new row stays as the user left it.
    void aNewRowThatCannotBePostedEndsTheDrop()
    {
        wmtest::FixedClock clock(Tuesday + 14.0 / 24);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QStringList files{s.folder.write(QStringLiteral("eins.sh")),
                                s.folder.write(QStringLiteral("zwei.sh"))};
        f->tblTimer->Append();
        f->tblTimerWochentag->SetAsString(QStringLiteral("Mo"));
        f->tblTimerUhrzeit->SetAsDateTime(0.25);

        // Folders alone leave the row alone.
        QVERIFY(dropFiles(f, {s.folder.path(), s.current.path()}).drop);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->tblTimer->State(), db::dsInsert);

        const DragAnswer answer = dropFiles(f, files);
        QVERIFY(answer.drop);
        QCOMPARE(s.boxes.texts(), QStringList{QStringLiteral("Feld 'Pfad' muß einen Wert haben")});
        QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList());
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        QCOMPARE(f->tblTimerWochentag->AsString(), QStringLiteral("Mo"));
        QCOMPARE(f->tblTimerUhrzeit->AsDateTime(), 0.25);
        QVERIFY(f->tblTimerPfad->IsNull());
        QCOMPARE(f->tblTimerAktiv->AsString(), QStringLiteral("Y"));

        // Completed, the row is posted by the next drop, which then adds its files.
        f->tblTimerPfad->SetAsString(QStringLiteral("herunterfahren"));
        dropFiles(f, files);
        QCOMPARE(s.boxes.count(), 1);
        QCOMPARE(storedPaths(s.folder.withSeparator()),
                 (QStringList{QStringLiteral("herunterfahren"), files[0], files[1]}));
    }

    // ---- dragging the grid's own rows ----

    // A row dragged from the grid may be let go over the grid and over the bottom panel itself,
    // not over the panel's controls; letting it go changes nothing.
    void rowsCanBeDraggedOverTheGridAndThePanel()
    {
        wmtest::KadenzorStart s;
        wmtest::storeEntries(s.folder.withSeparator(),
                             {wmtest::Entry(QStringLiteral("/bin/true"), QVariant())});
        TfrmKadenzor *f = startShown(s);
        std::unique_ptr<QMimeData> data(vcl::NewControlDragData(f->dxDBGrid1));
        QWidget *viewport = f->dxDBGrid1->viewport();

        DragAnswer answer = drag(viewport, viewport->rect().center(), data.get(), Qt::MoveAction);
        QVERIFY(answer.enter && answer.move && answer.drop);
        const QPoint free(f->Panel1->width() - 2, f->Panel1->height() / 2); // right of "Aktiv"
        QVERIFY(!f->Panel1->childAt(free));
        answer = drag(f->Panel1, free, data.get(), Qt::MoveAction);
        QVERIFY(answer.enter && answer.move && answer.drop);
        const QPoint onButton = f->btnStarten->geometry().center();
        answer = drag(f->Panel1, onButton, data.get(), Qt::MoveAction);
        QVERIFY(!answer.move);

        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList{QStringLiteral("/bin/true")});
        QCOMPARE(s.boxes.count(), 0);
    }

    // ---- the end of the window ----

    void noDropIsTakenAfterTheDestroyHandler()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        const QString file = s.folder.write(QStringLiteral("datei.txt"));
        f->FormDestroy(f);

        const DragAnswer answer = dropFiles(f, {file});
        QVERIFY(!answer.enter && !answer.move && !answer.drop);
        // A drop message that still arrives is not the form's any more.
        f->dxDBGrid1->Perform(win32::WM_DROPFILES, win32::CreateDropHandle({file}));
        QCOMPARE(storedPaths(s.folder.withSeparator()), QStringList());
        QCOMPARE(s.boxes.count(), 0);
    }
};

QTEST_MAIN(TestDrop)
#include "test_drop.moc"
