// The help hook and the help viewer on the real Wendelmark.chm of the build: the context map,
// the topics shown, links inside the file, release and closing, and the "not installed" path.
#include "htmlhelp/HtmlHelp.h"

#include "support/MessageBoxes.h"

#include <QtTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <cstdio>

using namespace htmlhelp;

namespace {

// The help file built into the build's binary folder; initTestCase fails early if it is missing,
// so no later test runs against a file that is not there.
const QString Chm = QStringLiteral(WM_BIN_DIR "/Wendelmark.chm");

// Returns the help window only when exactly one is open and it is a QTextBrowser, so a second
// window or none makes the caller's QVERIFY fail.
QTextBrowser *onlyWindow()
{
    const QList<HWND> windows = HelpWindows();
    return windows.size() == 1 ? qobject_cast<QTextBrowser *>(windows.first()) : nullptr;
}

// Walks every fragment of every block and collects each distinct anchor target once, in the order
// it first appears.
QStringList linksOf(const QTextDocument *doc)
{
    QStringList links;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QString href = it.fragment().charFormat().anchorHref(); !href.isEmpty() && !links.contains(href))
                links << href;
    return links;
}

} // namespace

class TestHtmlHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(Chm), "the help file is built with the target wm_help");
        QVERIFY(HelpLibraryLoaded()); // loaded when the unit initialised
    }
    // Closes every help window and reloads the help library after each test, so windows and a
    // library swapped in by one test do not carry over into the next.
    void cleanup()
    {
        HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0);
        ReloadHelpLibraryForTesting(QString());
    }

    void contextMap_data()
    {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("topic");
        QTest::newRow("1: main window, grid, Hilfe") << 1 << "/hauptfenster.html";
        QTest::newRow("1001: Aktiviert starten") << 1001 << "/aktiviert-starten.html";
        // A context the file does not map gives an empty topic.
        QTest::newRow("unknown context") << 2 << "";
    }
    void contextMap()
    {
        QFETCH(int, context);
        QFETCH(QString, topic);
        QCOMPARE(ContextTopic(Chm, context), topic);
    }

    void helpRequestsShowTheirTopics()
    {
        THookHelpSystem hook(Chm, QString(), THelpMode::HtmlHelpApi);
        QVERIFY(rtl::InvokeHelp(1));
        QTextBrowser *window = onlyWindow();
        QVERIFY(window);
        QCOMPARE(HelpWindowTopic(window), QString("/hauptfenster.html"));
        QVERIFY(window->toPlainText().contains("Das Hauptfenster"));
        QVERIFY(window->windowTitle().contains("Wendelmark Hilfe"));

        // A second request reuses the window.
        QVERIFY(rtl::InvokeHelp(1001));
        // The same pointer shows that the second request reused the window instead of opening
        // another.
        QCOMPARE(onlyWindow(), window);
        QCOMPARE(HelpWindowTopic(window), QString("/aktiviert-starten.html"));
        QVERIFY(window->toPlainText().contains("Aktiviert starten"));

        // A context the file does not map shows its default topic.
        QVERIFY(rtl::InvokeHelp(4711));
        // Context 4711 is unmapped, and the file's default topic is the main window's page.
        QCOMPARE(HelpWindowTopic(window), QString("/hauptfenster.html"));
    }

    void linksInsideTheFileWork()
    {
        THookHelpSystem hook(Chm, QString(), THelpMode::HtmlHelpApi);
        QVERIFY(rtl::InvokeHelp(1));
        QTextBrowser *window = onlyWindow();
        QVERIFY(window);
        const QStringList links = linksOf(window->document());
        QVERIFY(links.contains("zeitplan.html") && links.contains("protokoll.html") && links.contains("einstellungen.html"));
        // Each link starts again from topic 1, because following the previous link moved the
        // window away from the main page; the emitted anchorClicked stands for the user's click,
        // and the topic becomes "/" plus the link.
        for (const QString &link : links) {
            rtl::InvokeHelp(1);
            emit window->anchorClicked(QUrl(link));
            QCOMPARE(HelpWindowTopic(window), "/" + link);
            QVERIFY2(!window->documentTitle().isEmpty() && window->toPlainText().size() > 100, qPrintable(link));
            // Every topic leads back to the main window.
            QVERIFY(linksOf(window->document()).contains("hauptfenster.html") || link == "hauptfenster.html");
        }
    }

    void displayTopicByName()
    {
        // The name joins the help file's path, "::" and the topic path, followed by ">main".
        const QByteArray file = QFile::encodeName(Chm) + "::/zeitplan.html>main";
        HWND window = HtmlHelpA(nullptr, file.constData(), HH_DISPLAY_TOPIC, 0);
        QVERIFY(window);
        QCOMPARE(HelpWindowTopic(window), QString("/zeitplan.html"));
    }

    void releaseRestoresTheHandlerAndClosesItsWindows()
    {
        QList<int> earlier;
        // This earlier handler must not be called while the hook lives; after the hook is released
        // it receives context 7.
        rtl::SetHelpHandler([&](int context) {
            earlier << context;
            return true;
        });
        auto hook = std::make_unique<THookHelpSystem>(Chm, QString(), THelpMode::HtmlHelpApi);
        QVERIFY(rtl::InvokeHelp(1));
        QCOMPARE(HelpWindows().size(), 1);
        QVERIFY(earlier.isEmpty());
        // Releasing the hook closes its windows and hands help requests back to the earlier
        // handler.
        hook.reset();
        QVERIFY(HelpWindows().isEmpty());
        QVERIFY(rtl::InvokeHelp(7));
        QCOMPARE(earlier, QList<int>{7});
        // Clears the handler so it does not outlive the local list it captures.
        rtl::SetHelpHandler(nullptr);
    }

    void closeAllClosesEveryHelpWindow()
    {
        THookHelpSystem hook(Chm, QString(), THelpMode::HtmlHelpApi);
        QVERIFY(rtl::InvokeHelp(1));
        // HH_CLOSE_ALL returns no window, and afterwards none is left open.
        QCOMPARE(HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
        QVERIFY(HelpWindows().isEmpty());
    }

    void missingHelpFile()
    {
        wmtest::MessageBoxRecorder boxes;
        QTemporaryDir dir;
        THookHelpSystem hook(dir.filePath("Wendelmark.chm"), QString(), THelpMode::HtmlHelpApi);
        // With no file at that path, the request fails and one message box names the path.
        QVERIFY(!rtl::InvokeHelp(1));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Text, "Die Hilfedatei " + dir.filePath("Wendelmark.chm") + " kann nicht geöffnet werden.");
        QVERIFY(HelpWindows().isEmpty());
    }

    void withoutTheHelpLibrary()
    {
        // Naming a library that does not exist leaves the help support unloaded until cleanup
        // reloads it.
        ReloadHelpLibraryForTesting("libwendelmark-no-such-help-library.so.1");
        QVERIFY(!HelpLibraryLoaded());
        wmtest::MessageBoxRecorder boxes;
        {
            THookHelpSystem hook(Chm, QString(), THelpMode::HtmlHelpApi);
            QVERIFY(!rtl::InvokeHelp(1));
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.last().Text, QString("MS Html Help is not installed on this PC."));
            QCOMPARE(boxes.last().ButtonCaptions(), QStringList{"OK"});
            QVERIFY(HelpWindows().isEmpty());
            // Without the library the API calls return null and the context map yields an empty
            // topic.
            QCOMPARE(HtmlHelpA(nullptr, QFile::encodeName(Chm).constData(), HH_HELP_CONTEXT, 1), nullptr);
            QCOMPARE(HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
            QCOMPARE(ContextTopic(Chm, 1), QString());
        } // releasing the hook without the library goes quietly
        // Still the one box from the request: releasing the hook showed none.
        QCOMPARE(boxes.count(), 1);
        QVERIFY(!rtl::InvokeHelp(1));
    }

    void environmentNamesTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QByteArray>("loaded");
        QTest::newRow("missing library") << QByteArray("libwendelmark-no-such-help-library.so.1") << QByteArray("0");
        QTest::newRow("the usual one") << QByteArray("libchm.so.1") << QByteArray("1");
    }
    // The library is chosen when the unit initialises, so each case starts this test program again
    // as a child with WENDELMARK_HTMLHELP_LIBRARY set, and reads back the 1 or 0 it prints.
    void environmentNamesTheLibrary()
    {
        QFETCH(QByteArray, library);
        QFETCH(QByteArray, loaded);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WENDELMARK_HTMLHELP_LIBRARY", QString::fromLatin1(library));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--report-help-library"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), loaded);
    }
};

int main(int argc, char **argv)
{
    // In the child run, this prints whether the library loaded and exits before any application
    // object or test is created.
    if (argc == 2 && qstrcmp(argv[1], "--report-help-library") == 0) {
        std::printf("%d\n", HelpLibraryLoaded() ? 1 : 0);
        return 0;
    }
    QApplication app(argc, argv);
    TestHtmlHelp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_htmlhelp.moc"
