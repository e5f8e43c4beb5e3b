// The main window's start-up in a program folder of the test's own: creating the tables, the
// window's size at two resolutions, the settings and the switch of the scheduler, the grid's
// columns and required fields, repairing damaged tables, and what a step that fails leaves behind.
#include "KadenzorFixture.h"

#include "db/DBISAM.h"
#include "support/LargeSettings.h"
#include "support/Modal.h"
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"
#include "win32/Drop.h"
#include "win32/System.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionButton>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <sys/stat.h>

using namespace vcl;
using Access = TfrmKadenzorTestAccess;

namespace {

// Where the dark pixels (a caption's ink) lie inside area of image; invalid when there are none.
QRect inkExtent(const QImage &image, const QRect &area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && qGray(image.pixel(x, y)) < 110)
                ink = ink.united(QRect(x, y, 1, 1));
    return ink;
}

// The width of the ink of text drawn in font as it is.
int naturalInkWidth(const QFont &font, const QString &text)
{
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 20, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(10, 28, text);
    p.end();
    return inkExtent(image, image.rect()).width();
}

const QString TimerRepair = QStringLiteral("Timertabelle defekt. Es wird versucht die Tabelle zu reparieren.");
const QString LogRepair = QStringLiteral("Logtabelle defekt. Es wird versucht die Tabelle zu reparieren.");

QString hostName()
{
    char buffer[200] = {};
    win32::DWORD size = sizeof buffer;
    return win32::GetComputerNameA(buffer, &size) ? QString::fromLocal8Bit(buffer) : QString();
}

enum class Damage { CutShort, BytesInARecord, BothLayouts, AlteredLayout };

// A table file of the program with 120 long rows, then damaged: cut short (most of its rows can
// still be read by a repair), one byte changed inside the Pfad of entry 7 (the file's structure
// stays sound), both copies of its layout lost (its schema's text and the second copy under
// 100 zeroed bytes each; every row is whole), or the schema's copy altered so that it still reads
// (the required flag of Uhrzeit, in the log of Pfad, turned into another word) while the second
// copy is lost.
void writeDamagedTable(const QString &folder, bool log, Damage damage = Damage::CutShort)
{
    const QString name = log ? QStringLiteral("log.dat") : QStringLiteral("timer.dat");
    log ? CreateLogTable(folder) : CreateTimerTable(folder);
    {
        db::TDBISAMTable table;
        table.TableName = folder + name;
        table.Open();
        for (int n = 1; n <= 120; ++n) {
            table.Append();
            const QString path = QStringLiteral("/programme/%1/").arg(n).leftJustified(log ? 250 : 200, u'x');
            table.FieldByName(QStringLiteral("Pfad"))->SetValue(path);
            if (log) {
                table.FieldByName(QStringLiteral("Fehler"))->SetValue(QStringLiteral("Datei nicht gefunden"));
            } else {
                table.FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Jeden Tag"));
                table.FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.5);
                table.FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("N"));
            }
            table.Post();
        }
    }
    QFile file(folder + name);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (damage == Damage::CutShort) {
        QVERIFY(file.resize(file.size() * 7 / 10 + 100));
        return;
    }
    QByteArray bytes = file.readAll();
    if (damage == Damage::BytesInARecord) {
        const qsizetype at = bytes.indexOf("/programme/7/");
        QVERIFY(at > 0);
        bytes[at + 1] = 'P';
    } else if (damage == Damage::AlteredLayout) {
        const QByteArray flag = QByteArray("\"name\":\"") + (log ? "Pfad" : "Uhrzeit") + "\",\"required\":true";
        const qsizetype at = bytes.indexOf(flag), copy = bytes.indexOf("WMLAYOUT");
        QVERIFY(at > 0 && copy > at);
        bytes[at + flag.indexOf("required") + 5] = 'z'; // "requized"
        bytes.replace(copy, 100, QByteArray(100, '\0'));
    } else {
        for (const char *text : {"CREATE VIEW wm_definition", "WMLAYOUT"}) {
            const qsizetype at = bytes.indexOf(text);
            QVERIFY(at > 0);
            bytes.replace(at, 100, QByteArray(100, '\0'));
        }
    }
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray noise(int size)
{
    QRandomGenerator random(11);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QString tablesOpen(const TfrmKadenzor *form)
{
    QString s;
    for (const db::TDBISAMTable *t : {form->tblTimer, form->tblTimer2, form->tblLog})
        s += t->Active() ? u'1' : u'0';
    return s;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;

private slots:
    void initTestCase()
    {
        // Never the machine's own autostart folder.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
    }

    void firstStartInAnEmptyFolder()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();

        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(s.folder.exists(QStringLiteral("timer.dat")));
        QVERIFY(s.folder.exists(QStringLiteral("log.dat")));
        QCOMPARE(win32::GetPrivateProfileSectionNames(s.settingsFile()), QStringList{QStringLiteral("App")});
        QCOMPARE(s.appKeys(), QStringList{QStringLiteral("mail=1")});

        QCOMPARE(f->Caption(), QStringLiteral("Wendelmark 1.03"));
        QCOMPARE(f->Width(), 731);
        QCOMPARE(f->Height(), 479);
        QVERIFY(!f->chkminimized->Checked());
        QVERIFY(!f->chkAktiviert->Checked());
        QVERIFY(!f->chkAutostart->Checked());
        QVERIFY(f->chkMail->Checked());
        QCOMPARE(f->edMail->Text(), QString());
        // The scheduler is off.
        QVERIFY(!f->Timer->Enabled());
        QCOMPARE(f->Timer->Interval(), 1500);
        QCOMPARE(f->btnAktiv->Caption(), QStringLiteral("In&aktiv"));
        QVERIFY(!f->btnAktiv->Down());
        QVERIFY(!f->btnAktiv->Flat());
        QCOMPARE(f->Tray->IconIndex(), 0);
        QVERIFY(f->Tray->Shown());
        QCOMPARE(f->ImageList1->Count(), 3);
        // The error mark is visible without a picture.
        QVERIFY(f->Image1->Visible());
        QVERIFY(!f->Image1->HasPicture());

        QCOMPARE(tablesOpen(f), QStringLiteral("111"));
        QVERIFY(f->tblLog->Exclusive);
        QCOMPARE(Access::ComputerName(*f), hostName());
        QVERIFY(!Access::ComputerName(*f).isEmpty());
        QVERIFY(HelpHook);
        QCOMPARE(HelpHook->ChmFile(), s.folder.file(QStringLiteral("Wendelmark.chm")));
        QCOMPARE(Application->HintHidePause(), 20000);
        QCOMPARE(f->WindowState(), wsNormal);
    }

    // Flags are whole numbers ("0x" or "$" for hexadecimal); anything else reads as the key's
    // default. A control that changes state writes its value straight back.
    void settingsAsRead_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("aktiviert");
        QTest::addColumn<bool>("mail");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("after"); // section App afterwards
        QTest::newRow("minimized 1") << QByteArray("[App]\nminimized=1\nmail=0\n") << true << false << false << ""
                                     << QStringList{"minimized=1", "mail=0"};
        QTest::newRow("minimized 0x1") << QByteArray("[App]\nminimized=0x1\nmail=0\n") << true << false << false
                                       << "" << QStringList{"minimized=1", "mail=0"};
        QTest::newRow("minimized 5") << QByteArray("[App]\nminimized=5\nmail=0\n") << true << false << false << ""
                                     << QStringList{"minimized=1", "mail=0"};
        QTest::newRow("minimized $10") << QByteArray("[App]\nminimized=$10\nmail=0\n") << true << false << false
                                       << "" << QStringList{"minimized=1", "mail=0"};
        QTest::newRow("minimized ja") << QByteArray("[App]\nminimized=ja\nmail=0\n") << false << false << false
                                      << "" << QStringList{"minimized=ja", "mail=0"};
        QTest::newRow("minimized empty") << QByteArray("[App]\nminimized=\nmail=0\n") << false << false << false
                                         << "" << QStringList{"minimized=", "mail=0"};
        QTest::newRow("minimized 0") << QByteArray("[App]\nminimized=0\nmail=0\n") << false << false << false << ""
                                     << QStringList{"minimized=0", "mail=0"};
        QTest::newRow("mail ja is its default") << QByteArray("[App]\nmail=ja\n") << false << false << true << ""
                                                << QStringList{"mail=1"};
        QTest::newRow("aktiviert 1") << QByteArray("[app]\nAKTIVIERT=1\nmail=1\n") << false << true << true << ""
                                     << QStringList{"AKTIVIERT=1", "mail=1"};
        QTest::newRow("address in quotes") << QByteArray("[App]\nmail=0\nmailadresse =  \" a@b.de \"  \n")
                                           << false << false << false << " a@b.de "
                                           << QStringList{"mail=0", "mailadresse=a@b.de"};
        QTest::newRow("address cut at 2047") << QByteArray("[App]\nmail=0\nmailadresse=" + QByteArray(3000, 'm'))
                                             << false << false << false << QString(2047, u'm')
                                             << QStringList{"mail=0", "mailadresse=" + QString(2047, u'm')};
    }
    void settingsAsRead()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, minimized);
        QFETCH(bool, aktiviert);
        QFETCH(bool, mail);
        QFETCH(QString, address);
        QFETCH(QStringList, after);
        wmtest::KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), ini);
        TfrmKadenzor *f = s.start();

        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->chkminimized->Checked(), minimized);
        QCOMPARE(f->chkAktiviert->Checked(), aktiviert);
        QCOMPARE(f->chkMail->Checked(), mail);
        QCOMPARE(f->edMail->Text(), address);
        QCOMPARE(s.appKeys(), after);
        if (!minimized && !aktiviert && !mail && address.isEmpty())
            QCOMPARE(s.folder.read(QStringLiteral("Wendelmark.ini")), ini); // nothing written at all
        QCOMPARE(f->WindowState(), minimized ? wsMinimized : wsNormal);
        // "aktiviert" decides whether the scheduler starts on.
        QCOMPARE(f->Timer->Enabled(), aktiviert);
        QCOMPARE(f->btnAktiv->Caption(), aktiviert ? QStringLiteral("&Aktiv") : QStringLiteral("In&aktiv"));
        QCOMPARE(f->btnAktiv->Down(), aktiviert);
    }

    // Only the tray icon shows after a minimised start; restoring shows the window at its size.
    void minimisedStartShowsOnlyTheTray()
    {
        wmtest::KadenzorStart s;
        TRzTrayIcon::OverrideSystemTrayAvailable(true);
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\nminimized=1\n");
        TfrmKadenzor *f = s.start();
        QVERIFY(!f->isVisible());
        bool checked = false;
        QTimer::singleShot(0, &s.app, [&] {
            QVERIFY(Application->Minimized());
            QVERIFY(!f->isVisible());
            QVERIFY(f->Tray->Shown());
            f->Tray->RestoreApp();
            QVERIFY(f->isVisible());
            QCOMPARE(f->WindowState(), wsNormal);
            QCOMPARE(f->size(), QSize(731, 479));
            checked = true;
            Application->Terminate();
        });
        s.app.Run();
        QVERIFY(checked);
    }

    // At 120 pixels per inch the window and five columns grow by 120/96, cut to whole pixels.
    // The layout the grid stores at the end is shown as it was left at the next starts, a width
    // the user set included: neither the window nor a column grows from start to start.
    void aStoredLayoutLooksTheSameAtEveryStart()
    {
        wmtest::KadenzorStart s;
        Screen->SetPixelsPerInch(120);
        auto widths = [&s] {
            QList<int> w;
            for (int i = 0; i < s.form()->dxDBGrid1->ColumnCount(); ++i)
                w << s.form()->dxDBGrid1->Columns(i)->Width();
            return w;
        };
        // ID, Wochentag, Zeit/Intervall, Aktion, Parameter, Intervall, Nachholen, Aktiv, Startzeit, WindowState
        QList<int> expected{58, 94, 85, 237, 70, 53, 41, 37, 119, 85};
        for (int start = 1; start <= 3; ++start) {
            TfrmKadenzor *f = s.start();
            QCOMPARE(f->PixelsPerInch(), 120);
            QCOMPARE(QSize(f->Width(), f->Height()), QSize(913, 598));
            QCOMPARE(widths(), expected);
            if (start == 2) { // the user widens "Aktion" by dragging its border
                f->dxDBGrid1->horizontalHeader()->resizeSection(f->dxDBGrid1Pfad->Index(), 300);
                expected[f->dxDBGrid1Pfad->Index()] = 300;
            }
            s.free(); // the grid stores its layout in the current folder
            QVERIFY(s.current.exists(QStringLiteral("wendelmark.ini")));
        }
    }

    // A layout keeps its widths on the screen at another resolution: read there, the stored
    // widths are converted once (as the form scales its designed ones), and stored back with the
    // new resolution, they come back unchanged where they were stored. A layout of an older
    // version, which stores no resolution, is taken as it stands. "Zeit/Intervall" has no stored
    // width and gets its designed one, scaled.
    void aLayoutStoredAtOneResolutionKeepsItsSizeAtAnother_data()
    {
        QTest::addColumn<int>("storedAt"); // 0: no resolution stored
        QTest::addColumn<int>("readAt");
        QTest::addColumn<QList<int>>("stored"); // Wochentag, Aktion, Aktiv
        QTest::addColumn<QList<int>>("shown");  // the same, and Zeit/Intervall
        QTest::newRow("stored at 96, read at 120") << 96 << 120 << QList<int>{80, 200, 40} << QList<int>{100, 250, 50, 85};
        QTest::newRow("stored at 120, read at 96") << 120 << 96 << QList<int>{100, 250, 50} << QList<int>{80, 200, 40, 68};
        QTest::newRow("stored by an older version, read at 120")
            << 0 << 120 << QList<int>{80, 200, 40} << QList<int>{80, 200, 40, 85};
    }
    void aLayoutStoredAtOneResolutionKeepsItsSizeAtAnother()
    {
        QFETCH(int, storedAt);
        QFETCH(int, readAt);
        QFETCH(QList<int>, stored);
        QFETCH(QList<int>, shown);
        wmtest::KadenzorStart s;
        QByteArray layout = "[\\Gitter]\nBandCount=1\n";
        if (storedAt)
            layout += "PixelsPerInch=" + QByteArray::number(storedAt) + "\n";
        const char *columns[] = {"dxDBGrid1Wochentag", "dxDBGrid1Pfad", "dxDBGrid1Aktiv"};
        for (int i = 0; i < 3; ++i)
            layout += QByteArray("[\\Gitter\\Columns\\") + columns[i] + "]\nWidth=" + QByteArray::number(stored[i]) + "\n";
        s.current.write(QStringLiteral("wendelmark.ini"), layout);
        auto widths = [&s] {
            const TfrmKadenzor *f = s.form();
            return QList<int>{f->dxDBGrid1Wochentag->Width(), f->dxDBGrid1Pfad->Width(), f->dxDBGrid1Aktiv->Width(),
                              f->dxDBGrid1Uhrzeit->Width()};
        };
        Screen->SetPixelsPerInch(readAt);
        s.start();
        QCOMPARE(widths(), shown);
        s.free();

        // Back where it was stored (the older version's layout: again where it was read).
        Screen->SetPixelsPerInch(storedAt ? storedAt : readAt);
        s.start();
        QCOMPARE(widths().mid(0, 3), storedAt ? stored : shown.mid(0, 3));
    }

    // Widths stored by hand or by a damaged file may be as large as a whole number can be:
    // converted to another resolution, and added up for the band, they stop at the largest one.
    void hugeStoredWidthsNeverOverflow()
    {
        wmtest::KadenzorStart s;
        s.current.write(QStringLiteral("wendelmark.ini"), "[\\Gitter]\nPixelsPerInch=96\n"
                                                          "[\\Gitter\\Columns\\dxDBGrid1Aktiv]\nWidth=20000000\n"
                                                          "[\\Gitter\\Columns\\dxDBGrid1Pfad]\nWidth=2000000000\n"
                                                          "[\\Gitter\\Columns\\dxDBGrid1Parameter]\nWidth=2000000000\n");
        Screen->SetPixelsPerInch(144);
        TfrmKadenzor *f = s.start();
        QCOMPARE(f->dxDBGrid1Aktiv->Width(), 30000000);
        QCOMPARE(f->dxDBGrid1Pfad->Width(), std::numeric_limits<int>::max());
        QCOMPARE(f->dxDBGrid1Parameter->Width(), std::numeric_limits<int>::max());
        QCOMPARE(QSize(f->Width(), f->Height()), QSize(1096, 718));
        s.free();
        QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("\\Gitter\\Band\\Band0"), QStringLiteral("Width"),
                                                QString(), s.current.file(QStringLiteral("wendelmark.ini"))),
                 QString::number(std::numeric_limits<int>::max()));
    }

    void columnsOfTheGrid()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QStringList headers;
        for (int i = 0; i < f->dxDBGrid1->VisibleColumnCount(); ++i)
            headers << f->dxDBGrid1->VisibleColumns(i)->HeaderText();
        QCOMPARE(headers, (QStringList{"Wochentag", "Zeit/Intervall", "Aktion", "Parameter", "Intervall", "Nachholen",
                                       "Aktiv", "Startzeit", "WindowState"}));
        QVERIFY(!f->dxDBGrid1ID->Visible());
        QCOMPARE(f->dxDBGrid1ID->VisibleIndex(), -1);
        QCOMPARE(f->dxDBGrid1->DataSet(), f->tblTimer);
        QCOMPARE(f->dxDBGrid1Pfad->Buttons().size(), size_t(2));
        QCOMPARE(f->dxDBGrid1Pfad->DefaultButton(), 1);
        QCOMPARE(f->dxDBGrid1Aktiv->ValueChecked(), QStringLiteral("Y"));
    }

    // The captions of the bottom panel share one size: each is drawn at the same share of the
    // width it has in the form's font (the forms' narrow dialog font is matched by one narrowing
    // for all, not by one per caption), and none is cut.
    void thePanelsCaptionsShareOneSize()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        f->Show();
        QMap<QString, double> shares;
        for (QWidget *w : f->Panel1->findChildren<QWidget *>()) {
            QString caption;
            QRect textArea;
            QStyleOptionButton opt;
            opt.initFrom(w);
            if (auto *button = dynamic_cast<TButton *>(w)) {
                caption = button->Caption();
                textArea = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
            } else if (auto *check = dynamic_cast<TCheckBox *>(w)) {
                caption = check->Caption();
                textArea = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
            } else if (auto *label = dynamic_cast<TLabel *>(w)) {
                caption = label->Caption();
                textArea = w->rect();
            }
            caption.remove(QLatin1Char('&'));
            if (caption.size() < 6)
                continue; // too short to tell a narrowing from the glyphs' own rounding
            const QImage shot = w->grab().toImage();
            const QRect ink = inkExtent(shot, textArea);
            QVERIFY2(ink.isValid(), qPrintable(caption));
            QVERIFY2(ink.right() < textArea.right(), qPrintable(caption)); // not cut
            shares.insert(caption, double(ink.width()) / naturalInkWidth(f->Font()->ToQFont(), caption));
        }
        QCOMPARE(shares.size(), 8);
        const auto [least, most] = std::minmax_element(shares.begin(), shares.end());
        QVERIFY2(*most - *least < 0.05, qPrintable(QStringLiteral("%1 at %2, %3 at %4")
                                                       .arg(least.key()).arg(*least).arg(most.key()).arg(*most)));
    }

    // The grid's headers share one font and every one fits its column: none is clipped.
    void theHeadersShareOneFontAndFit()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QHeaderView *header = f->dxDBGrid1->horizontalHeader();
        const QFont first = header->model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < f->dxDBGrid1->ColumnCount(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            const QFont font = header->model()->headerData(i, Qt::Horizontal, Qt::FontRole).value<QFont>();
            QCOMPARE(font, first);
            QVERIFY2(QFontMetrics(font).horizontalAdvance(text) <= header->sectionSize(i) - 2 * margin,
                     qPrintable(text));
        }
    }

    // Only the grid's field objects require "Intervall"; the tick's view and the table accept a
    // row without it.
    void intervallIsRequiredOnTheGridsFieldsOnly()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        auto fill = [](db::TDBISAMTable *t) {
            t->Append();
            t->FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Mo"));
            t->FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.25);
            t->FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("N"));
            t->FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/bin/true"));
            t->FieldByName(QStringLiteral("Intervall"))->Clear();
        };
        fill(f->tblTimer);
        try {
            f->tblTimer->Post();
            QFAIL("the grid's row was posted without Intervall");
        } catch (const rtl::EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Feld 'Intervall' muß einen Wert haben"));
        }
        f->tblTimer->Cancel();
        fill(f->tblTimer2);
        f->tblTimer2->Post();
        db::TDBISAMTable plain;
        plain.TableName = s.folder.file(QStringLiteral("timer.dat"));
        plain.Open();
        fill(&plain);
        plain.Post();
        QCOMPARE(plain.RecordCount(), 2);
    }

    // A table that does not open is copied to "<table name>.bak" (an older copy replaced),
    // repaired and opened; its message comes once. A record whose values were changed fails the
    // open as well, and only that record goes; a file that has lost both copies of its layout, or
    // whose one remaining copy fails its checksum, is read by the layout the program creates it
    // with, and keeps every row.
    void aDamagedTableIsRepaired_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("backup");
        const int cut = int(Damage::CutShort), bytes = int(Damage::BytesInARecord), layouts = int(Damage::BothLayouts),
                  altered = int(Damage::AlteredLayout);
        QTest::newRow("timer.dat") << false << cut << TimerRepair << "Timer.DAT.bak";
        QTest::newRow("log.dat") << true << cut << LogRepair << "log.DAT.bak";
        QTest::newRow("timer.dat, a byte in a record") << false << bytes << TimerRepair << "Timer.DAT.bak";
        QTest::newRow("log.dat, a byte in a record") << true << bytes << LogRepair << "log.DAT.bak";
        QTest::newRow("timer.dat, both layouts lost") << false << layouts << TimerRepair << "Timer.DAT.bak";
        QTest::newRow("log.dat, both layouts lost") << true << layouts << LogRepair << "log.DAT.bak";
        QTest::newRow("timer.dat, a layout altered") << false << altered << TimerRepair << "Timer.DAT.bak";
        QTest::newRow("log.dat, a layout altered") << true << altered << LogRepair << "log.DAT.bak";
    }
    void aDamagedTableIsRepaired()
    {
        QFETCH(bool, log);
        QFETCH(int, damage);
        QFETCH(QString, message);
        QFETCH(QString, backup);
        wmtest::KadenzorStart s;
        writeDamagedTable(s.folder.withSeparator(), log, Damage(damage));
        const QByteArray damaged = s.folder.read(log ? QStringLiteral("log.dat") : QStringLiteral("timer.dat"));
        s.folder.write(backup, "an older copy");
        TfrmKadenzor *f = s.start();

        QCOMPARE(s.boxes.texts(), QStringList{message});
        QCOMPARE(s.boxes.last().Caption, QStringLiteral("Wendelmark"));
        QCOMPARE(s.boxes.last().ButtonCaptions(), QStringList{QStringLiteral("OK")});
        QVERIFY(s.folder.read(backup) == damaged);
        QCOMPARE(tablesOpen(f), QStringLiteral("111"));
        db::TDBISAMTable *repaired = log ? f->tblLog : f->tblTimer;
        if (Damage(damage) == Damage::CutShort) {
            QVERIFY(repaired->RecordCount() > 30);
            QVERIFY(repaired->RecordCount() < 120);
        } else {
            QCOMPARE(repaired->RecordCount(), Damage(damage) == Damage::BytesInARecord ? 119 : 120);
            int previous = 0;
            for (repaired->First(); !repaired->Eof(); repaired->Next()) {
                const QString pfad = repaired->FieldByName(QStringLiteral("Pfad"))->AsString();
                const int n = pfad.section(u'/', 2, 2).toInt();
                QVERIFY2(pfad.startsWith(QStringLiteral("/programme/%1/").arg(n)) && n > previous, qPrintable(pfad));
                previous = n;
            }
            repaired->UpdateFieldDefs();
            const auto &fields = repaired->FieldDefs;
            QCOMPARE(std::count_if(fields.begin(), fields.end(), [log](const db::TFieldDef &field) {
                         return field.Name == QLatin1String(log ? "Pfad" : "Uhrzeit") && field.Required;
                     }), 1);
            QCOMPARE(repaired->GetTableProperties().LanguageID, 1031);
            QCOMPARE(repaired->GetTableProperties().Description, log ? QString() : QStringLiteral("timer"));
        }
        if (!log) {
            QCOMPARE(f->dxDBGrid1->model()->rowCount(), f->tblTimer->RecordCount());
            QCOMPARE(f->tblTimer2->RecordCount(), f->tblTimer->RecordCount());
        }
    }

    void aMissingLogIsCreatedAlone()
    {
        wmtest::KadenzorStart s;
        CreateTimerTable(s.folder.withSeparator());
        {
            db::TDBISAMTable t;
            t.TableName = s.folder.file(QStringLiteral("timer.dat"));
            t.Open();
            t.Append();
            t.FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Jeden Tag"));
            t.FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0);
            t.FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("Y"));
            t.FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/usr/bin/env"));
            t.Post();
        }
        TfrmKadenzor *f = s.start();
        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(s.folder.exists(QStringLiteral("log.dat")));
        QCOMPARE(f->tblTimer->RecordCount(), 1);
        QCOMPARE(f->tblTimerPfad->AsString(), QStringLiteral("/usr/bin/env"));
        QCOMPARE(f->tblLog->RecordCount(), 0);
    }

    // An error that leaves FormCreate is shown by the default handler; the window opens with what
    // was done up to that step.
    void aFailingStepEndsTheStartUp_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("boxes"); // patterns, in order
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<bool>("mail");         // chkMail checked
        QTest::addColumn<bool>("schedulerOff"); // Timer off and "In&aktiv"
        QTest::addColumn<bool>("computerName"); // read
        QTest::addColumn<QString>("tables");    // tblTimer, tblTimer2, tblLog open
        const QString notWritable = QStringLiteral("^nach .*/Wendelmark\\.ini kann nicht geschrieben werden$");
        QTest::newRow("a table cannot be created") << "timer.dat is a folder"
                                                   << QStringList{"^DBISAM Engine Error # "} << false << false
                                                   << false << false << "000";
        QTest::newRow("a FIFO named like a table") << "timer.dat is a FIFO"
                                                   << QStringList{"^DBISAM Engine Error # 13060 .*timer.dat"} << false
                                                   << false << false << false << "000";
        QTest::newRow("settings cannot be written") << "Wendelmark.ini is a folder" << QStringList{notWritable}
                                                    << true << true << false << false << "000";
        QTest::newRow("autostart value of another type")
            << "autostart entry is no desktop entry" << QStringList{"^Ungültiger Datentyp für 'WendelMark'$"} << true
            << false << false << false << "000";
        QTest::newRow("the schedule cannot be repaired")
            << "timer.dat is garbage" << QStringList{QRegularExpression::escape(TimerRepair), "^DBISAM Engine Error # 8965 "}
            << true << true << true << true << "000";
        QTest::newRow("the log cannot be repaired")
            << "log.dat is garbage" << QStringList{QRegularExpression::escape(LogRepair), "^DBISAM Engine Error # 8965 "}
            << true << true << true << true << "110";
    }
    void aFailingStepEndsTheStartUp()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, boxes);
        QFETCH(bool, scaled);
        QFETCH(bool, mail);
        QFETCH(bool, schedulerOff);
        QFETCH(bool, computerName);
        QFETCH(QString, tables);
        wmtest::KadenzorStart s;
        Screen->SetPixelsPerInch(120);
        const QString autostart = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")) + QStringLiteral("/autostart");
        if (setup == QLatin1String("timer.dat is a folder"))
            QVERIFY(QDir().mkpath(s.folder.file(QStringLiteral("timer.dat"))));
        else if (setup == QLatin1String("timer.dat is a FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(s.folder.file(QStringLiteral("timer.dat"))).constData(), 0644), 0);
        else if (setup == QLatin1String("Wendelmark.ini is a folder"))
            QVERIFY(QDir().mkpath(s.settingsFile()));
        else if (setup == QLatin1String("autostart entry is no desktop entry"))
            QVERIFY(QDir().mkpath(autostart + QStringLiteral("/WendelMark.desktop")));
        else if (setup == QLatin1String("timer.dat is garbage"))
            s.folder.write(QStringLiteral("timer.dat"), noise(40000));
        else if (setup == QLatin1String("log.dat is garbage"))
            s.folder.write(QStringLiteral("log.dat"), noise(40000));
        TfrmKadenzor *f = s.start();
        QDir(autostart).removeRecursively();

        QCOMPARE(s.boxes.count(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(QRegularExpression(boxes[i]).match(s.boxes.boxes()[i].Text).hasMatch(),
                     qPrintable(s.boxes.boxes()[i].Text));
        // The error itself comes through the default handler: title as caption, stop icon.
        QCOMPARE(s.boxes.last().Caption, QStringLiteral("Wendelmark"));
        QCOMPARE(s.boxes.last().Icon, TMsgBoxIcon::Stop);

        QCOMPARE(f->Width(), scaled ? 913 : 731);
        QCOMPARE(HelpHook != nullptr, scaled);
        QCOMPARE(AcceptsFiles(f->dxDBGrid1), scaled);
        QCOMPARE(f->chkMail->Checked(), mail);
        QCOMPARE(f->Timer->Enabled(), !schedulerOff);
        QCOMPARE(f->btnAktiv->Caption(), schedulerOff ? QStringLiteral("In&aktiv") : QStringLiteral("&Aktiv"));
        QCOMPARE(!Access::ComputerName(*f).isEmpty(), computerName);
        QCOMPARE(tablesOpen(f), tables);
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), 0);
        // The window still opens.
        f->Show();
        QVERIFY(f->isVisible());
    }

    // The drop hook passes every message on to the grid's own procedure, which releases a drop;
    // the destroy handler gives the grid its procedure back and stops taking files.
    void dropHookInPlaceUntilTheFormIsDestroyed()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QVERIFY(AcceptsFiles(f->dxDBGrid1));
        int passedOn = 0;
        auto &saved = Access::SavedGridWindowProc(*f);
        QVERIFY(saved);
        saved = [&passedOn, own = saved](win32::TMessage &m) {
            ++passedOn;
            own(m);
        };
        f->dxDBGrid1->Perform(win32::WM_DROPFILES, win32::CreateDropHandle({s.folder.file(QStringLiteral("a"))}));
        f->dxDBGrid1->Perform(0x0400);
        QCOMPARE(passedOn, 2);
        QCOMPARE(win32::LiveDropHandles(), 0);

        f->FormDestroy(f);
        QVERIFY(!AcceptsFiles(f->dxDBGrid1));
        f->dxDBGrid1->Perform(win32::WM_DROPFILES, win32::CreateDropHandle({s.folder.file(QStringLiteral("b"))}));
        QCOMPARE(win32::LiveDropHandles(), 0);
    }

    // When the start-up ended before the hook was in place, the destroy handler leaves the grid's
    // own procedure alone, and messages to the grid still work.
    void destroyWithoutTheHookKeepsTheGridWorking()
    {
        wmtest::KadenzorStart s;
        QVERIFY(QDir().mkpath(s.folder.file(QStringLiteral("log.dat"))));
        TfrmKadenzor *f = s.start();
        QCOMPARE(s.boxes.count(), 1);
        QVERIFY(!Access::SavedGridWindowProc(*f));
        f->FormDestroy(f);
        f->dxDBGrid1->Perform(win32::WM_DROPFILES, win32::CreateDropHandle({s.folder.file(QStringLiteral("c"))}));
        QCOMPARE(win32::LiveDropHandles(), 0);
        s.free();
    }

    // Started in its own folder, the program keeps its settings and the grid's layout in one
    // file, "Wendelmark.ini", as the two names meant one file where the forms come from.
    void settingsAndLayoutShareOneFileInTheProgramFolder()
    {
        wmtest::KadenzorStart s;
        wmtest::CurrentFolder inProgramFolder(s.folder.path());
        TfrmKadenzor *f = s.start();
        f->dxDBGrid1->Columns(3)->SetWidth(250);
        s.free();
        QCOMPARE(QDir(s.folder.path()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name),
                 QStringList{"Wendelmark.ini"});
        QCOMPARE(s.appKeys(), QStringList{"mail=1"});
        f = s.start();
        QCOMPARE(f->dxDBGrid1->Columns(3)->Width(), 250);
        s.free();
    }

    // A settings file grown far beyond anything the program writes (30 MB of another tool's
    // sections, then the grid's layout and the program's own keys) is read whole: the start-up
    // takes its settings and the layout from the end of it and goes on, and the program's writes
    // keep every other line.
    void aLargeSettingsFileIsReadWhole()
    {
        const QByteArray bulk = wmtest::ForeignSections(30 << 20);
        const QByteArray ini = bulk + "[\\Gitter\\Columns\\dxDBGrid1Pfad]\nWidth=300\n"
                                      "[App]\naktiviert=1\nmail=0\nmailadresse=ops@example.org\n";
        wmtest::KadenzorStart s;
        wmtest::CurrentFolder inProgramFolder(s.folder.path());
        s.folder.write(QStringLiteral("Wendelmark.ini"), ini);
        TfrmKadenzor *f = s.start();

        QCOMPARE(s.boxes.texts(), QStringList());
        QVERIFY(f->chkAktiviert->Checked());
        QVERIFY(!f->chkMail->Checked());
        QCOMPARE(f->edMail->Text(), QStringLiteral("ops@example.org"));
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(f->dxDBGrid1Pfad->Width(), 300);
        QVERIFY(f->tblTimer->Active() && f->tblTimer2->Active() && f->tblLog->Active());
        QVERIFY(s.folder.read(QStringLiteral("Wendelmark.ini")) == ini); // what was read back stands as it was

        f->chkminimized->SetChecked(true);
        f->dxDBGrid1Pfad->SetWidth(310);
        s.free();
        QVERIFY(s.folder.read(QStringLiteral("Wendelmark.ini")).startsWith(bulk));
        QCOMPARE(s.appKeys(), (QStringList{"aktiviert=1", "mail=0", "mailadresse=ops@example.org", "minimized=1"}));
        QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("\\Gitter\\Columns\\dxDBGrid1Pfad"), QStringLiteral("Width"),
                                                QString(), s.settingsFile()),
                 QStringLiteral("310"));
    }

    // A file chosen in the file dialog does not move the current folder, so the grid's layout is
    // stored where it was read at the start.
    void theFileDialogKeepsTheCurrentFolder()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        f->Show();
        const QString chosen = s.folder.write(QStringLiteral("elsewhere/tool.exe"), "#!/bin/sh\n");
        const QString before = QDir::currentPath();
        QString initialFolder;
        wmtest::ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            initialFolder = dialog->directory().absolutePath();
            dialog->setDirectory(QFileInfo(chosen).absolutePath());
            dialog->selectFile(chosen);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own accept checks the file
            return true;
        });
        QVERIFY(f->OpenDialog->Execute());
        QVERIFY(driver.done());
        QCOMPARE(f->OpenDialog->FileName(), chosen);
        QCOMPARE(initialFolder, QDir::homePath()); // the network root "\\host" does not exist here
        QCOMPARE(QDir::currentPath(), before);

        s.free();
        QVERIFY(s.current.exists(QStringLiteral("wendelmark.ini")));
        QVERIFY(!s.folder.exists(QStringLiteral("elsewhere/wendelmark.ini")));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
