// The settings controls of the main window write their own key at once and leave every other
// key and section alone; a write that fails is shown and the control keeps its state. "Autostart"
// writes or deletes the autostart entry, and does nothing where it may not write.
#include "KadenzorFixture.h"

#include "win32/Registry.h"

#include <QtTest>

using namespace vcl;

namespace {

const QString Run = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The autostart value as the start-up reads it; "<none>" when there is none.
QString autostartValue()
{
    win32::TRegistry registry(win32::KEY_READ);
    registry.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(Run, false) || !registry.ValueExists(QStringLiteral("WendelMark")))
        return QStringLiteral("<none>");
    return registry.ReadString(QStringLiteral("WendelMark"));
}

void writeAutostartValue(const QString &value)
{
    win32::TRegistry registry;
    registry.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    QVERIFY(registry.OpenKey(Run, true));
    registry.WriteString(QStringLiteral("WendelMark"), value);
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> xdg;
    QString autostartFolder() const { return xdg->filePath(QStringLiteral("config/autostart")); }

private slots:
    void init()
    {
        // A fresh autostart folder for every test, never the machine's own.
        xdg = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg->filePath(QStringLiteral("config"))));
    }

    void eachBoxWritesItsOwnKey_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::newRow("minimiert starten") << "chkminimized" << "minimized";
        QTest::newRow("Aktiviert starten") << "chkAktiviert" << "aktiviert";
        QTest::newRow("Mail nur beim ersten Fehler") << "chkMail" << "mail";
    }
    void eachBoxWritesItsOwnKey()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        wmtest::KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"),
                       "[Andere]\nx=1\n[App]\nfoo=bar\nmail=1\n[\\Gitter\\Columns\\dxDBGrid1Pfad]\nWidth=300\n");
        TfrmKadenzor *f = s.start();
        auto *check = f->findChild<TCheckBox *>(box);
        QVERIFY(check);
        const bool initially = check->Checked();
        const QString file = s.settingsFile();
        for (const bool ticked : {!initially, initially}) {
            check->click();
            QCOMPARE(check->Checked(), ticked);
            QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("App"), key, QStringLiteral("<none>"), file),
                     ticked ? QStringLiteral("1") : QStringLiteral("0"));
            QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("Andere"), QStringLiteral("x"), {}, file),
                     QStringLiteral("1"));
            QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("App"), QStringLiteral("foo"), {}, file),
                     QStringLiteral("bar"));
            QCOMPARE(win32::GetPrivateProfileString(QStringLiteral("\\Gitter\\Columns\\dxDBGrid1Pfad"),
                                                    QStringLiteral("Width"), {}, file),
                     QStringLiteral("300"));
        }
        QCOMPARE(s.boxes.count(), 0);
        // "Aktiviert starten" is for the next start: the running scheduler stays off.
        QVERIFY(!f->Timer->Enabled());
        QCOMPARE(f->btnAktiv->Caption(), QStringLiteral("In&aktiv"));
    }

    // A settings file from Windows, in its code page: the address reads as written, and the
    // start-up, which writes back what it read, leaves every byte as it was.
    void aSettingsFileInTheWindowsCodePageIsKept()
    {
        wmtest::KadenzorStart s;
        const QByteArray original = "; f\xfcr Wendelmark\r\n[App]\r\nminimized = 0\r\naktiviert=1\r\nmail = 1\r\n"
                                    "mailadresse = m\xfcller@example.org\r\n";
        s.folder.write(QStringLiteral("Wendelmark.ini"), original);
        TfrmKadenzor *f = s.start();
        QCOMPARE(f->edMail->Text(), QStringLiteral("müller@example.org"));
        QVERIFY(f->chkAktiviert->Checked() && f->chkMail->Checked());
        QCOMPARE(s.folder.read(QStringLiteral("Wendelmark.ini")), original);
        QCOMPARE(s.boxes.count(), 0);
    }

    // Every keystroke writes the whole text; an empty field leaves the key with an empty value.
    void theAddressIsWrittenAtEveryKeystroke()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        const QString file = s.settingsFile();
        auto address = [&] {
            return win32::GetPrivateProfileString(QStringLiteral("App"), QStringLiteral("mailadresse"),
                                                  QStringLiteral("<none>"), file);
        };
        QCOMPARE(address(), QStringLiteral("<none>"));
        f->edMail->setFocus();
        QString typed;
        for (const char c : {'a', 'b', 'c'}) {
            QTest::keyClick(f->edMail, c);
            typed += QLatin1Char(c);
            QCOMPARE(address(), typed);
        }
        QTest::keyClick(f->edMail, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f->edMail, Qt::Key_Backspace);
        QCOMPARE(f->edMail->Text(), QString());
        QCOMPARE(address(), QString());
        QCOMPARE(s.appKeys(), (QStringList{"mail=1", "mailadresse="}));
        QCOMPARE(s.boxes.count(), 0);
    }

    // Where the settings file cannot be written, every change shows the class library's error;
    // the control keeps its new state.
    void aWriteThatFailsIsShownAndTheControlKeepsItsState()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QVERIFY(QFile::remove(s.settingsFile()));
        QVERIFY(QDir().mkpath(s.settingsFile()));
        f->chkminimized->click();
        f->edMail->setFocus();
        QTest::keyClicks(f->edMail, QStringLiteral("ab"));

        QVERIFY(f->chkminimized->Checked());
        QCOMPARE(f->edMail->Text(), QStringLiteral("ab"));
        const QString message = QStringLiteral("nach %1 kann nicht geschrieben werden").arg(s.settingsFile());
        QCOMPARE(s.boxes.texts(), QStringList(3, message));
        QCOMPARE(s.boxes.last().Icon, TMsgBoxIcon::Stop);
        QCOMPARE(s.boxes.last().Caption, QStringLiteral("Wendelmark"));
    }

    // Ticking writes the executable's full path in double quotes; clearing deletes the value,
    // also when it is already gone, without a word.
    void autostartOnAndOff()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QVERIFY(!f->chkAutostart->Checked());
        f->chkAutostart->click();
        QCOMPARE(autostartValue(), quoted(ExecutablePath()));
        QVERIFY(QFileInfo(autostartFolder() + QStringLiteral("/WendelMark.desktop")).isFile());
        f->chkAutostart->click();
        QCOMPARE(autostartValue(), QStringLiteral("<none>"));
        f->SetAutostart(ExecutablePath(), QStringLiteral("WendelMark"), false);
        QCOMPARE(autostartValue(), QStringLiteral("<none>"));

        // A path with blanks is stored whole inside the quotes.
        const QString spaced = QStringLiteral("/opt/mein programm/Wendel mark");
        f->SetAutostart(spaced, QStringLiteral("WendelMark"), true);
        QCOMPARE(autostartValue(), quoted(spaced));
        QCOMPARE(s.boxes.count(), 0);
    }

    // A regular file where the autostart folder belongs: the key can be neither opened nor
    // created, so nothing is written or deleted and nothing is shown; the box keeps its state.
    void autostartWithoutWriteAccess()
    {
        const QString blocker = autostartFolder();
        QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kein Ordner");
        }
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QVERIFY(!f->chkAutostart->Checked());
        f->chkAutostart->click();
        QVERIFY(f->chkAutostart->Checked());
        f->chkAutostart->click();
        QVERIFY(!f->chkAutostart->Checked());
        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(QFileInfo(blocker).isFile());
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kein Ordner"));
    }

    // A value found at the start ticks the box, and its handler stores the path of the program
    // that runs now. What a desktop's settings added to the entry stays: an autostart switched
    // off there stays off.
    void theStartUpMovesTheAutostartPathToTheRunningProgram()
    {
        writeAutostartValue(QStringLiteral("/old/place/Wendelmark"));
        const QString entry = autostartFolder() + QStringLiteral("/WendelMark.desktop");
        QFile file(entry);
        QVERIFY(file.open(QIODevice::Append));
        file.write("X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n");
        file.close();
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();
        QVERIFY(f->chkAutostart->Checked());
        QCOMPARE(autostartValue(), quoted(ExecutablePath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=30\n"));
        QCOMPARE(s.boxes.count(), 0);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
