// The program's windows as a user on a small screen sees them: every window the program shows
// (main window, log viewer, help window, countdown, message boxes, file dialog) stays on a
// 640 x 480 screen, a message box is wide enough for its caption, and Qt's own file dialog speaks
// German, as the program does, on a desktop of another language. Real: the main form on real
// tables in a temporary program folder, real (modal) message boxes and file dialogs, the help
// file built with the program, Qt's installed translations. Replaced: the display (Qt's offscreen
// screen, configured small; the window frame is its own 2 px one) and the desktop's language
// (LANG=C.UTF-8, set before the application starts). Nothing is shut down: the countdown is
// cancelled.
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "htmlhelp/HtmlHelp.h"
#include "logviewer/UfrmLog.h"
#include "scheduler/UfrmCountdown.h"
#include "support/Modal.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace wmtest;

namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window with its frame, once it shows.
QRect shownFrame(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    QApplication::processEvents();
    return window->frameGeometry();
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Runs open (which shows a modal window) and notes the modal window's frame; close ends it.
QRect modalFrame(const std::function<void()> &open, const std::function<bool(QWidget *)> &close)
{
    QRect frame;
    ModalDriver driver(
        [&](QWidget *modal) {
            if (!modal->windowHandle() || !modal->windowHandle()->isExposed())
                return false;
            frame = modal->frameGeometry();
            return close(modal);
        },
        50);
    open();
    return frame;
}

// Shows message boxes as real windows for as long as it lives (the fixture answers them otherwise).
class RealBoxes {
public:
    RealBoxes() : previous_(vcl::SetMessageBoxHook(nullptr)) {}
    ~RealBoxes() { vcl::SetMessageBoxHook(std::move(previous_)); }

private:
    vcl::MessageBoxHook previous_;
};

// The main form, shown, on one fixed-time entry whose file is missing; the grid on it.
TfrmKadenzor *startOnAMissingFile(KadenzorStart &s)
{
    QFile::copy(QStringLiteral(WM_BIN_DIR "/Wendelmark.chm"), s.folder.file(QStringLiteral("Wendelmark.chm")));
    storeEntries(s.folder.withSeparator(), {Entry(s.folder.file(QStringLiteral("fehlt.exe")), Now0 + 1)});
    TfrmKadenzor *f = startShownForm(s);
    if (f)
        f->tblTimer->First();
    return f;
}

} // namespace

class TestScreen : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
        QCOMPARE(area(), QRect(0, 0, ScreenWidth, ScreenHeight));
        QVERIFY(QLocale::system().language() != QLocale::German);
    }

    void cleanup()
    {
        htmlhelp::HtmlHelpA(nullptr, nullptr, htmlhelp::HH_CLOSE_ALL, 0);
    }

    // Every window the program places lies inside the screen's available area, frame included,
    // also those designed larger than the screen (the main window, 731 x 479; the help window)
    // or at a place partly outside it (the log viewer at 271, 203, 556 x 480).
    void everyWindowStaysOnTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window") << "main";
        QTest::newRow("log viewer") << "log";
        QTest::newRow("help window") << "help";
        QTest::newRow("countdown") << "countdown";
        QTest::newRow("message box with a long text") << "box";
        QTest::newRow("file dialog") << "file";
    }
    void everyWindowStaysOnTheScreen()
    {
        QFETCH(QString, window);
        FixedClock clock(Now0);
        KadenzorStart s;
        TfrmKadenzor *f = startOnAMissingFile(s);
        QVERIFY(f);
        QRect frame;
        if (window == "main") {
            frame = shownFrame(f);
        } else if (window == "log") {
            f->Button2->Click();
            frame = shownFrame(frmLog);
        } else if (window == "help") {
            QVERIFY(htmlhelp::HelpLibraryLoaded());
            f->btnHelp->Click();
            QCOMPARE(htmlhelp::HelpWindows().size(), 1);
            frame = shownFrame(htmlhelp::HelpWindows().first());
        } else if (window == "countdown") {
            bool answer = true;
            frame = modalFrame([&] { answer = ConfirmShutdown(); },
                               [](QWidget *modal) { return clickButton(modal, QStringLiteral("Abbrechen")); });
            QVERIFY(!answer);
        } else if (window == "box") {
            RealBoxes real;
            const QString text = QStringLiteral("Die Datei wurde nicht gefunden: ") + QString(300, QLatin1Char('x'));
            frame = modalFrame([&] { vcl::ShowMessage(text); },
                               [](QWidget *modal) { return clickButton(modal, QStringLiteral("OK")); });
        } else {
            f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Pfad->Index());
            frame = modalFrame([&] { f->dxDBGrid1->ClickButton(0); },
                               [](QWidget *modal) {
                                   modal->close();
                                   return true;
                               });
        }
        QVERIFY(frame.isValid());
        QVERIFY2(area().contains(frame), qPrintable(describe(frame)));
    }

    // A message box is wide enough for its caption: the caption in a bold title font, and beside
    // it the title bar's icon and three buttons, for which Openbox's Clearlooks title bar takes
    // 105 px at 14 px lines (seven and a half line heights). A box 170 px wide cut "Wendelmark"
    // to "We…mark".
    void aMessageBoxShowsItsWholeCaption_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("caption");
        QTest::newRow("the failure of \"&Starten\"") << "starten" << "Wendelmark";
        QTest::newRow("the grid's delete question") << "delete" << "Confirm";
        QTest::newRow("the navigator's delete question") << "navigator" << "Bestätigung";
    }
    void aMessageBoxShowsItsWholeCaption()
    {
        QFETCH(QString, how);
        QFETCH(QString, caption);
        FixedClock clock(Now0);
        KadenzorStart s;
        TfrmKadenzor *f = startOnAMissingFile(s);
        QVERIFY(f);
        RealBoxes real;
        QString title;
        int width = 0, wanted = 0;
        const QRect box = modalFrame(
            [&] {
                if (how == "starten")
                    f->btnStarten->Click();
                else if (how == "delete")
                    QTest::keyClick(f->dxDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
                else
                    f->DBNavigator1->Button(vcl::nbDelete)->click();
            },
            [&](QWidget *modal) {
                title = modal->windowTitle();
                width = modal->width();
                QFont bold = modal->font();
                bold.setBold(true);
                wanted = QFontMetrics(bold).horizontalAdvance(title) + 15 * QFontMetrics(modal->font()).height() / 2;
                return clickButton(modal, how == "starten" ? QStringLiteral("OK") : QStringLiteral("Cancel")) ||
                       clickButton(modal, QStringLiteral("Abbrechen"));
            });
        QVERIFY(box.isValid());
        QCOMPARE(title, caption);
        QVERIFY2(width >= wanted, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(wanted)));
        QVERIFY(area().contains(box));
        QCOMPARE(f->tblTimer->RecordCount(), 1); // Cancel kept the entry
    }

    // The program's start-up makes Qt's own file dialog German whatever the desktop's language;
    // asked for a language that Qt has no translation for, it is English.
    void qtsFileDialogSpeaksGerman_data()
    {
        QTest::addColumn<QString>("locale"); // empty: as the start-up chooses
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        QTest::newRow("the start-up, on an English desktop") << "" << "Abbrechen" << "Suchen in:";
        QTest::newRow("a language without a translation") << "C" << "Cancel" << "Look in:";
    }
    void qtsFileDialogSpeaksGerman()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        FixedClock clock(Now0);
        KadenzorStart s;
        s.app.Initialize();
        if (!locale.isEmpty())
            s.app.UseQtTranslations(QLocale(locale));
        TfrmKadenzor *f = startOnAMissingFile(s);
        QVERIFY(f);
        QStringList buttons, labels;
        f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Pfad->Index());
        modalFrame([&] { f->dxDBGrid1->ClickButton(0); },
                   [&](QWidget *modal) {
                       if (!qobject_cast<QFileDialog *>(modal))
                           return false;
                       for (QAbstractButton *b : modal->findChildren<QAbstractButton *>())
                           if (b->isVisible() && !b->text().isEmpty())
                               buttons << b->text();
                       for (QLabel *l : modal->findChildren<QLabel *>())
                           if (l->isVisible())
                               labels << l->text();
                       static_cast<QDialog *>(modal)->reject();
                       return true;
                   });
        QVERIFY2(buttons.contains(cancel), qPrintable(buttons.join(QLatin1String(", "))));
        QVERIFY2(labels.contains(lookIn), qPrintable(labels.join(QLatin1String(", "))));
        QCOMPARE(f->tblTimerPfad->AsString(), s.folder.file(QStringLiteral("fehlt.exe"))); // cancelled
    }
};

int main(int argc, char **argv)
{
    // A small screen and a desktop in English, before Qt starts.
    QTemporaryDir config;
    const QString screen = config.filePath(QStringLiteral("screen.json"));
    QFile file(screen);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral(R"({"screens": [{"name": "klein", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                   .arg(ScreenWidth)
                   .arg(ScreenHeight)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen));
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_screen.moc"
