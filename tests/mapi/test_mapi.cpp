// MAPISendMail: the codes, the MIME mail as sendmail receives it (a recording stand-in for the
// sendmail program), the refusal of line breaks, attachments, the dialog path, and one real mail
// through Debian's msmtp to a small SMTP server. The outbox: mails that go out in turn while the
// sender goes on (a stand-in that waits at a gate the test opens), and its end.
#include "mapi/Mapi.h"

#include "support/OrdinaryUser.h"
#include "support/Sendmail.h"

#include <QtTest>

#include <optional>

using namespace mapi;

namespace {

// Writes the bytes and then sets the permissions. A failed QVERIFY here records the test failure
// and returns from this helper only, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(f.setPermissions(perms));
}

// Exec is for the scripts the tests run as sendmail or as the mail opener. Plain is for data files
// and for the script that must not be runnable.
const QFile::Permissions Exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions Plain = QFile::ReadOwner | QFile::WriteOwner;

// Records its arguments (each ended by a zero byte) and the mail it reads, then exits with
// $WM_SENDMAIL_EXIT.
const QByteArray fakeSendmail = "#!/bin/sh\n"
                                "printf '%s\\0' \"$@\" > \"$WM_MAIL_DIR/args\"\n"
                                "cat > \"$WM_MAIL_DIR/mail\"\n"
                                "exit ${WM_SENDMAIL_EXIT:-0}\n";

// Returns the zero-ended arguments the fake recorded. When the file is absent, it returns the
// single entry "<not run>", which tests compare against to show the program never started.
QByteArrayList readArgs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<not run>"};
    QByteArrayList args = f.readAll().split('\0');
    // Every argument ends with a zero byte, so split leaves one empty entry after the last. For
    // example, "-i\0--\0" splits into {"-i", "--", ""}, and that trailing "" is dropped here.
    args.removeLast();
    return args;
}

// Decodes the encoded words of an unfolded header value.
QString decodeHeader(const QByteArray &raw)
{
    // Only UTF-8 B-encoded words are recognised. Any other encoding stays as literal text in the
    // result.
    static const QRegularExpression word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    for (auto m = word.globalMatch(QString::fromLatin1(raw)); m.hasNext();) {
        const auto match = m.next();
        const QByteArray between = raw.mid(pos, match.capturedStart() - pos);
        // Text between two encoded words that is only blanks is dropped, so the words join
        // directly. In "A =?UTF-8?B?x?= =?UTF-8?B?y?= B", the leading "A " and trailing " B" stay,
        // but the single blank between the words goes.
        if (!(lastWasWord && between.trimmed().isEmpty())) // blanks between two words vanish
            out += QString::fromUtf8(between);
        out += QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
        pos = match.capturedEnd();
        lastWasWord = true;
    }
    // Whatever follows the last encoded word is appended unchanged.
    return out + QString::fromUtf8(raw.mid(pos));
}

// One MIME entity: its headers, its body, and the header block exactly as it came in.
struct Part {
    QMap<QByteArray, QByteArray> headers; // lower-case name -> unfolded value
    QByteArray body;
    // The header block before unfolding, kept so tests can check real line lengths and raw bytes.
    QByteArray rawHead;
};

Part parsePart(QByteArray data)
{
    // CRLF becomes LF first, so the blank line between head and body can be found as "\n\n"
    // whichever line ending sendmail received.
    data.replace("\r\n", "\n");
    Part part;
    const int split = data.indexOf("\n\n");
    part.rawHead = data.left(split);
    part.body = data.mid(split + 2);
    QByteArray head = part.rawHead;
    // Undoes folding for continuation lines that start with a space. Lines continued by a tab are
    // not joined.
    head.replace("\n ", " ");
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        // Lines without a colon, or with the colon first, are skipped. A repeated header name
        // keeps its last value, because QMap::insert replaces.
        if (colon > 0)
            part.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    return part;
}

QList<Part> subParts(const Part &mail)
{
    const QByteArray type = mail.headers.value("content-type");
    const int b = type.indexOf("boundary=\"");
    // Takes the quoted boundary parameter; 10 is the length of boundary=" itself. For content-type
    // multipart/mixed; boundary="abc", the delimiter becomes "--abc".
    const QByteArray boundary = "--" + type.mid(b + 10, type.indexOf('"', b + 10) - b - 10);
    QList<Part> parts;
    const QByteArrayList bodyLines = mail.body.split('\n');
    QByteArray current;
    bool inside = false;
    for (const QByteArray &line : bodyLines) {
        // A line "--abc" closes the part collected so far and opens the next one. A line "--abc--"
        // closes the last part and stops collecting.
        if (line == boundary || line == boundary + "--") {
            if (inside)
                parts << parsePart(current);
            current.clear();
            inside = line == boundary;
            continue;
        }
        // Lines before the first delimiter and after the closing one are not part of any part,
        // because inside is false there.
        if (inside)
            current += line + '\n';
    }
    return parts;
}

// A message with its texts kept alive.
struct Message {
    // The defaults match the scheduler's mail: a computer name for both sender fields, a plain
    // address as recipient, and lines separated by "\n\r".
    QByteArray subject = "Fehler in Wendelmark";
    QByteArray body = "Line one\n\rLine two\n\r";
    QByteArray senderName = "wm-host", senderAddress = "wm-host";
    QByteArray recipName = "ops@example.org", recipAddress = "ops@example.org";
    ULONG recipClass = MAPI_TO;
    QByteArray path, fileName;
    bool withFile = false;
    std::vector<MapiRecipDesc> extra;

    // The MAPI structures hold only const char pointers into the QByteArray fields above. A
    // Message must therefore outlive every use of what build() returns.
    MapiRecipDesc from, to;
    MapiFileDesc file;
    std::vector<MapiRecipDesc> recips;
    MapiMessage message;

    // Rebuilds every structure from the current fields. It must be called after the fields are
    // set, and again after any change. The returned pointer refers into this object.
    const MapiMessage *build()
    {
        from = {0, MAPI_ORIG, senderName.constData(), senderAddress.constData(), 0, nullptr};
        to = {0, recipClass, recipName.constData(), recipAddress.constData(), 0, nullptr};
        // The main recipient always comes first, followed by the extra ones in their given order.
        // Tests rely on this order in sendmail's argument list.
        recips = {to};
        recips.insert(recips.end(), extra.begin(), extra.end());
        file = {0, 0, 0xFFFFFFFFu, path.constData(), fileName.constData(), nullptr};
        message = {};
        message.subject = subject.constData();
        message.noteText = body.constData();
        message.originator = &from;
        message.recipCount = ULONG(recips.size());
        message.recips = recips.data();
        message.fileCount = withFile ? 1 : 0;
        // Without withFile, the message carries no file at all, rather than a file entry with
        // empty texts.
        message.files = withFile ? &file : nullptr;
        return &message;
    }
};

} // namespace

class TestMapi : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the recording sendmail script inside the temporary folder.
    QString fake;
    QString argsFile() const { return dir.filePath("args"); }
    QString mailFile() const { return dir.filePath("mail"); }
    // Reads back the mail the fake wrote. If the fake did not run, the result is an empty Part.
    Part sentMail() const
    {
        QFile f(mailFile());
        return f.open(QIODevice::ReadOnly) ? parsePart(f.readAll()) : Part();
    }

private slots:
    void initTestCase()
    {
        fake = dir.filePath("sendmail");
        writeFile(fake, fakeSendmail, Exec);
        // The fake writes its records into the folder named here. The variable is set once, since
        // every test shares one folder.
        qputenv("WM_MAIL_DIR", QFile::encodeName(dir.path()));
    }
    void init()
    {
        // Removes the previous test's records, so a file found later can only come from this test.
        QFile::remove(argsFile());
        QFile::remove(mailFile());
        // Without this variable, the fake exits with 0.
        qunsetenv("WM_SENDMAIL_EXIT");
        // Several tests point the library at other programs, so each test starts from the fake
        // again.
        SetSendmailPathForTesting(fake);
    }
    void cleanupTestCase() { SetSendmailPathForTesting("/usr/sbin/sendmail"); }

    void withoutClientCode1()
    {
        Message m;
        // The program does not exist at all. Both the plain call and the call with dialog flags
        // report no client.
        SetSendmailPathForTesting(dir.filePath("no-sendmail"));
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::UserAbortOrNoClient);
        QCOMPARE(MAPISendMail(0, 0, m.build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), code::UserAbortOrNoClient);
        // Here the file exists but cannot be executed, and it counts as no client too. The empty
        // record confirms that it was never started.
        writeFile(dir.filePath("not-executable"), fakeSendmail, Plain);
        SetSendmailPathForTesting(dir.filePath("not-executable"));
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::UserAbortOrNoClient);
        QCOMPARE(readArgs(argsFile()), QByteArrayList{"<not run>"});
    }

    void clientStaysLoadedAfterTheFirstSend()
    {
        Message m;
        const QString copy = dir.filePath("sendmail-copy");
        // A copy is used so that removing it leaves the shared fake in place for later tests.
        QFile::copy(fake, copy);
        SetSendmailPathForTesting(copy);
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Success);
        QFile::remove(copy);
        // Not looked for again: the vanished program is a failed send, not a missing client.
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Failure);
    }

    void mailAsTheSchedulerSendsIt()
    {
        Message m;
        // Trailing blanks, "\n\r" separators and a non-ASCII path. The base64 body must carry all
        // of them back unchanged.
        m.body = "Rechner: wm-host\n\rAktion: /opt/tägliche Sicherung.sh  \n\rFehler: Datei nicht gefunden";
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Success);
        // The sender is a computer name, no address: sendmail's own account sends under that name.
        QCOMPARE(readArgs(argsFile()), (QByteArrayList{"-i", "-F", "wm-host", "--", "ops@example.org"}));
        const Part mail = sentMail();
        QVERIFY(!mail.headers.contains("from"));
        QVERIFY(!mail.headers.contains("bcc"));
        // The recipient's name is quoted in the header, even though it equals the address.
        QCOMPARE(mail.headers.value("to"), QByteArray("\"ops@example.org\" <ops@example.org>"));
        QCOMPARE(mail.headers.value("subject"), QByteArray("Fehler in Wendelmark"));
        QCOMPARE(mail.headers.value("mime-version"), QByteArray("1.0"));
        QCOMPARE(mail.headers.value("content-type"), QByteArray("text/plain; charset=UTF-8"));
        QCOMPARE(mail.headers.value("content-transfer-encoding"), QByteArray("base64"));
        QVERIFY(mail.headers.contains("date") && mail.headers.contains("message-id"));
        QCOMPARE(QByteArray::fromBase64(mail.body), m.body); // every byte, "\n\r" and blanks included
    }

    void namesAndSubjectAreEncoded()
    {
        Message m;
        m.subject = "Fehler in Wendelmark: Größe überschritten, Prüfung nötig ✓ and a fairly long tail";
        m.senderName = "Jürgen Müller";
        // The "SMTP:" prefix is removed before the address is used, both for "-f" and in the From
        // header.
        m.senderAddress = "SMTP:jm@example.org";
        m.recipName = "Ops, Team";
        MapiRecipDesc cc{0, MAPI_CC, "Zoë", "zoe@example.org", 0, nullptr};
        MapiRecipDesc bcc{0, MAPI_BCC, "Hidden", "hidden@example.org", 0, nullptr};
        m.extra = {cc, bcc};
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Success);

        const QByteArrayList args = readArgs(argsFile());
        // A sender that has an address is passed with "-f" instead of "-F".
        QCOMPARE(args.mid(0, 3), (QByteArrayList{"-i", "-f", "jm@example.org"}));
        // Cc and Bcc addresses are passed to sendmail after "--" in the order built. The Bcc
        // address therefore reaches the envelope only.
        QCOMPARE(args.mid(args.indexOf("--")),
                 (QByteArrayList{"--", "ops@example.org", "zoe@example.org", "hidden@example.org"}));
        const Part mail = sentMail();
        QCOMPARE(decodeHeader(mail.headers.value("subject")), QString::fromUtf8(m.subject));
        QCOMPARE(decodeHeader(mail.headers.value("from")), QString("Jürgen Müller <jm@example.org>"));
        // A name containing a comma is quoted and not encoded.
        QCOMPARE(mail.headers.value("to"), QByteArray("\"Ops, Team\" <ops@example.org>"));
        QCOMPARE(decodeHeader(mail.headers.value("cc")), QString("Zoë <zoe@example.org>"));
        // Checks the whole raw head, lower case, so the Bcc address cannot appear in any header.
        QVERIFY(!mail.rawHead.contains("hidden"));
        // The long encoded subject must be folded so that no raw header line exceeds 78
        // characters.
        for (const QByteArray &line : mail.rawHead.split('\n'))
            QVERIFY2(line.size() <= 78, line.constData());
        // The UTF-8 forms of ö, ü and ë in these texts begin with this byte, so any unencoded
        // umlaut would show it.
        QVERIFY(!mail.rawHead.contains("\xc3")); // no raw 8-bit byte in any header
    }

    // An address typed with a blank before or after it (as an address field easily holds) is
    // still that address, for the recipient and for the sender.
    void blanksAroundAnAddressAreIgnored()
    {
        Message m;
        // The tab and the blank are trimmed, and so is the "SMTP:" prefix.
        m.senderAddress = " SMTP:jm@example.org\t";
        m.recipName = " ops@example.org ";
        m.recipAddress = " ops@example.org ";
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Success);
        const QByteArrayList args = readArgs(argsFile());
        QCOMPARE(args.mid(0, 3), (QByteArrayList{"-i", "-f", "jm@example.org"}));
        QCOMPARE(args.mid(args.indexOf("--")), (QByteArrayList{"--", "ops@example.org"}));
        // Only the address part is checked here; how the padded name is quoted is not fixed by
        // this test.
        QVERIFY(sentMail().headers.value("to").endsWith("<ops@example.org>"));
    }

    void lineBreaksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("text");
        // Each row puts a CR, an LF or both into one field that ends up in a header or on
        // sendmail's command line.
        QTest::newRow("subject LF") << QByteArray("subject") << QByteArray("Fehler\nBcc: x@evil.example");
        QTest::newRow("subject CR") << QByteArray("subject") << QByteArray("Fehler\rX: y");
        QTest::newRow("recipient address") << QByteArray("recipAddress") << QByteArray("ops@example.org\nBcc: x@evil.example");
        QTest::newRow("recipient name") << QByteArray("recipName") << QByteArray("Ops\r\nBcc: x@evil.example");
        QTest::newRow("sender name") << QByteArray("senderName") << QByteArray("host\n");
        QTest::newRow("sender address") << QByteArray("senderAddress") << QByteArray("a@b.c\rX");
        QTest::newRow("attachment name") << QByteArray("fileName") << QByteArray("a.txt\nX-Evil: 1");
    }
    void lineBreaksAreRefused()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, text);
        Message m;
        // A real file is attached, so the only reason left to refuse is the line break.
        writeFile(dir.filePath("a.txt"), "x", Plain);
        m.path = QFile::encodeName(dir.filePath("a.txt"));
        // Only the attachment-name row sends a file, which makes its name matter.
        m.withFile = field == "fileName";
        (field == "subject" ? m.subject : field == "recipAddress" ? m.recipAddress : field == "recipName" ? m.recipName
         : field == "senderName" ? m.senderName : field == "senderAddress" ? m.senderAddress : m.fileName) = text;
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Failure);
        // The refusal happens before sendmail is started.
        QCOMPARE(readArgs(argsFile()), QByteArrayList{"<not run>"});
    }

    void recipientCodes_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<ULONG>("recipClass");
        QTest::addColumn<ULONG>("expected");
        QTest::newRow("empty address") << QByteArray("") << MAPI_TO << code::UnknownRecipient;
        // With "SMTP:" removed, nothing is left, so this counts as an empty address.
        QTest::newRow("only the prefix") << QByteArray("SMTP:") << MAPI_TO << code::UnknownRecipient;
        QTest::newRow("only blanks") << QByteArray("  ") << MAPI_TO << code::UnknownRecipient;
        // An originator-class entry in the recipient list is rejected as a wrong type, like a
        // number outside the known classes.
        QTest::newRow("originator class") << QByteArray("a@b.c") << MAPI_ORIG << code::BadRecipientType;
        QTest::newRow("unknown class") << QByteArray("a@b.c") << ULONG(9) << code::BadRecipientType;
        // Addresses that are present but could not stand as one address on sendmail's command line
        // give Failure, not UnknownRecipient.
        QTest::newRow("blank in the address") << QByteArray("a b@c.d") << MAPI_TO << code::Failure;
        // An address beginning with "-" is refused, even though "--" precedes the addresses.
        QTest::newRow("an option, not an address") << QByteArray("-oQ/tmp/x") << MAPI_TO << code::Failure;
        QTest::newRow("two addresses in one") << QByteArray("a@b.c,d@e.f") << MAPI_TO << code::Failure;
        // A mail with only a Cc recipient and no To recipient is still sent.
        QTest::newRow("cc only") << QByteArray("a@b.c") << MAPI_CC << code::Success;
    }
    void recipientCodes()
    {
        QFETCH(QByteArray, address);
        QFETCH(ULONG, recipClass);
        QFETCH(ULONG, expected);
        Message m;
        m.recipAddress = address;
        m.recipClass = recipClass;
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), expected);
        // sendmail runs exactly in the success rows.
        QCOMPARE(QFile::exists(argsFile()), expected == code::Success);
    }

    void noMessageOrNoRecipient()
    {
        QCOMPARE(MAPISendMail(0, 0, nullptr, 0, 0), code::Failure);
        Message m;
        // The copy keeps pointing into m, which stays alive for the call.
        MapiMessage noRecipients = *m.build();
        noRecipients.recipCount = 0;
        QCOMPARE(MAPISendMail(0, 0, &noRecipients, 0, 0), code::Failure);
        QVERIFY(!QFile::exists(argsFile()));
    }

    void sendmailExitStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<ULONG>("expected");
        QTest::newRow("0") << QByteArray("0") << code::Success;
        QTest::newRow("1") << QByteArray("1") << code::Failure;
        // Any nonzero exit counts as Failure. Status 75 is not treated as a success of any kind.
        QTest::newRow("75, temporary failure") << QByteArray("75") << code::Failure;
    }
    void sendmailExitStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(ULONG, expected);
        qputenv("WM_SENDMAIL_EXIT", status);
        Message m;
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), expected);
    }

    void attachmentCodes_data()
    {
        QTest::addColumn<QString>("path"); // below the temporary folder
        QTest::addColumn<ULONG>("expected");
        QTest::newRow("missing file") << "missing.txt" << code::AttachmentNotFound;
        QTest::newRow("missing folder") << "nowhere/missing.txt" << code::AttachmentNotFound;
        QTest::newRow("empty path") << "" << code::AttachmentNotFound;
        // A folder exists but cannot be read as a file, which is a different code from a missing
        // path.
        QTest::newRow("a folder cannot be read") << "folder" << code::AttachmentOpenFailure;
        QTest::newRow("no read permission") << "secret.txt" << code::AttachmentOpenFailure;
    }
    void attachmentCodes()
    {
        QFETCH(QString, path);
        QFETCH(ULONG, expected);
        // Created for every row, so the "folder" row finds it; later rows can see it already
        // exists.
        QDir(dir.path()).mkdir("folder");
        std::optional<wmtest::OrdinaryUser> user; // root would read any file
        if (path == "secret.txt") {
            user.emplace(QStringList{dir.path()});
            QVERIFY2(user->isValid(), qPrintable(user->error()));
            // No permission bits at all. Only a process that is not root is then refused, which
            // the ordinary user above provides.
            writeFile(dir.filePath(path), "secret", QFile::Permissions());
        }
        Message m;
        m.withFile = true;
        // The empty row passes a null QByteArray, not an encoded empty path.
        m.path = path.isEmpty() ? QByteArray() : QFile::encodeName(dir.filePath(path));
        m.fileName = "x.txt";
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), expected);
        // No attachment error lets sendmail start.
        QVERIFY(!QFile::exists(argsFile()));
    }

    void attachmentGoesInAsAPart_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("disposition");
        QTest::newRow("name given") << QByteArray("Bericht ä.bin")
                                    << QByteArray("attachment; filename*=UTF-8''Bericht%20%C3%A4.bin");
        // With no name given, the last element of the path is used, in the plain quoted form.
        QTest::newRow("empty name: the path's") << QByteArray("") << QByteArray("attachment; filename=\"data.bin\"");
    }
    void attachmentGoesInAsAPart()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, disposition);
        QByteArray content;
        // The char conversion cuts each i*7 to its low byte. This mixes many byte values,
        // including zero and bytes from 0x80 up.
        for (int i = 0; i < 1000; ++i)
            content += char(i * 7);
        writeFile(dir.filePath("data.bin"), content, Plain);
        Message m;
        m.withFile = true;
        m.path = QFile::encodeName(dir.filePath("data.bin"));
        m.fileName = fileName;
        QCOMPARE(MAPISendMail(0, 0, m.build(), 0, 0), code::Success);
        const Part mail = sentMail();
        QVERIFY(mail.headers.value("content-type").startsWith("multipart/mixed; boundary="));
        const QList<Part> parts = subParts(mail);
        // The text part comes first and the file second, and both are base64.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(QByteArray::fromBase64(parts[0].body), m.body);
        QCOMPARE(parts[1].headers.value("content-disposition"), disposition);
        QCOMPARE(QByteArray::fromBase64(parts[1].body), content);
    }

    void dialogOpensTheUsersMailClient()
    {
        const QString opener = dir.filePath("opener");
        // The opener writes under a temporary name and then renames. The file "opened" therefore
        // appears only with all its arguments in it.
        writeFile(opener, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$WM_MAIL_DIR/opened.part\"\n"
                          "mv \"$WM_MAIL_DIR/opened.part\" \"$WM_MAIL_DIR/opened\"\n", Exec);
        SetMailOpenerForTesting(opener);
        SetSendmailPathForTesting(fake);
        writeFile(dir.filePath("log.txt"), "log", Plain);
        Message m;
        m.withFile = true;
        m.path = QFile::encodeName(dir.filePath("log.txt"));
        // With MAPI_DIALOG, the call returns Success without waiting for the opener. That is why
        // the check below retries for up to 10 s.
        QCOMPARE(MAPISendMail(0, 0, m.build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), code::Success);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("opened")), 10000);
        QCOMPARE(readArgs(dir.filePath("opened")),
                 (QByteArrayList{"--utf8", "--subject", m.subject, "--body", m.body, "--attach", m.path, "ops@example.org"}));
        QVERIFY(!QFile::exists(argsFile())); // nothing went out by itself
        // Resetting the opener keeps it from affecting later tests.
        SetMailOpenerForTesting(QString());
    }

    // ---- the outbox ----

    // Send gives the mail to the outbox and returns; sendmail takes the mails one after the other,
    // in the order given, each once. The message's texts may go as soon as Send returns.
    void anOutboxSendsInTurnWithoutWaiting()
    {
        // A sendmail whose runs wait at a gate that the test opens. started() counts the runs
        // begun, and passed() lists the mails that got through.
        wmtest::GatedSendmail sendmail;
        SetSendmailPathForTesting(sendmail.program());
        const QList<QByteArray> bodies{"eins", "zwei", "drei"};
        {
            MailOutbox outbox;
            for (const QByteArray &body : bodies) {
                // Each Message is destroyed at the end of its loop turn, while its mail is still
                // queued.
                Message m;
                m.body = body;
                QCOMPARE(outbox.Send(0, 0, m.build(), 0, 0), code::Success);
            }
            // MailsUnderWay counts queued mails and mails being sent together, so all three count
            // as soon as Send returns.
            QCOMPARE(MailsUnderWay(), 3);
            QVERIFY(sendmail.waitStarted(1));
            // The first run has started but is held at the gate, so nothing has passed yet.
            QCOMPARE(sendmail.passed().size(), 0);
            QVERIFY(sendmail.letPass(1));
            QVERIFY(sendmail.waitStarted(2));
            QCOMPARE(sendmail.started(), 2); // the third waits for the second
            QVERIFY(sendmail.letPass(2));
            QTRY_COMPARE(MailsUnderWay(), 0);
        }
        QList<QByteArray> sent;
        for (const wmtest::GatedSendmail::Mail &mail : sendmail.passed()) {
            sent << mail.body().toUtf8();
            QCOMPARE(mail.args, (QStringList{"-i", "-F", "wm-host", "--", "ops@example.org"}));
        }
        // The bodies came out in the order they were given, and each one exactly once.
        QCOMPARE(sent, bodies);
    }

    // What cannot go out is refused at once, with MAPISendMail's code, and nothing is queued.
    void anOutboxRefusesAtOnce_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<ULONG>("expected");
        QTest::newRow("no client") << QByteArray("no client") << code::UserAbortOrNoClient;
        QTest::newRow("line break in the subject") << QByteArray("subject") << code::Failure;
        QTest::newRow("recipient without an address") << QByteArray("address") << code::UnknownRecipient;
        QTest::newRow("missing attachment") << QByteArray("attachment") << code::AttachmentNotFound;
    }
    void anOutboxRefusesAtOnce()
    {
        QFETCH(QByteArray, setup);
        QFETCH(ULONG, expected);
        Message m;
        if (setup == "no client")
            SetSendmailPathForTesting(dir.filePath("no-sendmail"));
        else if (setup == "subject")
            m.subject = "Fehler\nBcc: x@evil.example";
        else if (setup == "address")
            m.recipAddress = "";
        else
            m.withFile = true, m.path = QFile::encodeName(dir.filePath("missing.txt"));
        MailOutbox outbox;
        QCOMPARE(outbox.Send(0, 0, m.build(), 0, 0), expected);
        // A refused mail is neither queued nor counted.
        QCOMPARE(MailsUnderWay(), 0);
        QVERIFY(!QFile::exists(argsFile()));
    }

    // The outbox's end (the program's) hands the waiting mail to sendmail at once and leaves the
    // one under way alone: it returns while both still wait for the mail server, and each goes
    // out once.
    void anOutboxsEndHandsOverWhatWaits()
    {
        wmtest::GatedSendmail sendmail;
        SetSendmailPathForTesting(sendmail.program());
        // Held in a unique_ptr, so the test can end the outbox at a chosen point while sendmail
        // stays held.
        auto outbox = std::make_unique<MailOutbox>();
        for (const QByteArray &body : {QByteArray("unterwegs"), QByteArray("wartet")}) {
            Message m;
            m.body = body;
            QCOMPARE(outbox->Send(0, 0, m.build(), 0, 0), code::Success);
        }
        QVERIFY(sendmail.waitStarted(1));
        // Only the first mail is under way; the second waits in the outbox.
        QCOMPARE(sendmail.started(), 1);

        // Ends the outbox. The second mail is started at once, without waiting for the first to
        // pass.
        outbox.reset();
        QVERIFY(sendmail.waitStarted(2)); // handed over, though the first is still under way
        QCOMPARE(sendmail.passed().size(), 0);
        // Both mails are still counted, even though the outbox they came from no longer exists.
        QCOMPARE(MailsUnderWay(), 2);
        QVERIFY(sendmail.letPass(2));
        QTRY_COMPARE(MailsUnderWay(), 0);
        QStringList sent;
        for (const wmtest::GatedSendmail::Mail &mail : sendmail.passed())
            sent << mail.body();
        // After the handover the two mails run side by side, so they are compared without regard
        // to order.
        sent.sort();
        QCOMPARE(sent, (QStringList{"unterwegs", "wartet"}));
    }

    void realMailThroughMsmtp()
    {
        // This path needs the system's sendmail command and msmtp; otherwise the test is skipped,
        // not failed.
        if (!QFileInfo::exists("/usr/sbin/sendmail") || !QFileInfo::exists("/usr/bin/msmtp"))
            QSKIP("msmtp is not installed");
        if (QProcess::execute("/usr/bin/python3", {"-c", "import aiosmtpd"}) != 0)
            QSKIP("python3-aiosmtpd is not installed");

        QTemporaryDir home;
        const QString received = home.filePath("received.json");
        // A small SMTP server that stores the envelope and the raw data as JSON. It writes under a
        // temporary name and then renames, so the file appears complete.
        writeFile(home.filePath("server.py"),
                  "import json, os, socket, sys\n"
                  "from aiosmtpd.controller import Controller\n"
                  "out = sys.argv[1]\n"
                  "class Handler:\n"
                  "    async def handle_DATA(self, server, session, envelope):\n"
                  "        with open(out + '.part', 'w') as f:\n"
                  "            json.dump({'from': envelope.mail_from, 'to': envelope.rcpt_tos,\n"
                  "                       'data': envelope.original_content.decode('latin-1')}, f)\n"
                  "        os.replace(out + '.part', out)\n"
                  "        return '250 OK'\n"
                  "s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()\n"
                  "c = Controller(Handler(), hostname='127.0.0.1', port=port)\n"
                  "c.start()\n"
                  "print(port, flush=True)\n"
                  "sys.stdin.read()\n"
                  "c.stop()\n",
                  Plain);
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start("/usr/bin/python3", {home.filePath("server.py"), received});
        QVERIFY(server.waitForStarted(10000));
        // Waits until the server's first line, the port, can be read, allowing up to 20 s for each
        // wait.
        while (!server.canReadLine())
            QVERIFY2(server.waitForReadyRead(20000), "the SMTP server did not start");
        const QByteArray port = server.readLine().trimmed();

        QDir(home.path()).mkpath("config/msmtp");
        // msmtp reads this file under XDG_CONFIG_HOME. Authentication and TLS are off for the
        // local server, and "from" supplies the envelope sender.
        writeFile(home.filePath("config/msmtp/config"),
                  "defaults\nauth off\ntls off\n"
                  "account default\nhost 127.0.0.1\nport " + port + "\nfrom wendelmark@example.test\n",
                  Plain);
        const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // HOME and XDG_CONFIG_HOME point at the temporary folder only around the single send.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        // Uses the real sendmail program instead of the fake.
        SetSendmailPathForTesting("/usr/sbin/sendmail");

        Message m; // as the scheduler sends it: the computer name as sender
        m.body = "Rechner: wm-host\n\rAktion: /opt/Größe prüfen.sh\n\rFehler: Datei nicht gefunden";
        const ULONG result = MAPISendMail(0, 0, m.build(), 0, 0);

        // The environment is restored before any check, so a failed comparison below cannot leave
        // it changed for later tests.
        qputenv("HOME", savedHome);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
        // Closing the server's input ends its read, which stops it. A mail delivered during the
        // send is already on disk by then.
        server.closeWriteChannel();
        server.waitForFinished(10000);

        QCOMPARE(result, code::Success);
        QFile f(received);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The data was stored as Latin-1 text, so toLatin1 below gives back the exact bytes that
        // were received.
        const QJsonObject got = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(got.value("from").toString(), QString("wendelmark@example.test"));
        QCOMPARE(got.value("to").toArray().toVariantList(), QVariantList{"ops@example.org"});
        const Part mail = parsePart(got.value("data").toString().toLatin1());
        QCOMPARE(decodeHeader(mail.headers.value("subject")), QString("Fehler in Wendelmark"));
        // The From header joins the scheduler's computer name with the address msmtp sends from.
        QCOMPARE(decodeHeader(mail.headers.value("from")), QString("wm-host <wendelmark@example.test>"));
        QVERIFY(mail.headers.value("to").contains("<ops@example.org>"));
        QCOMPARE(QByteArray::fromBase64(mail.body), m.body);
    }
};

// A main function without a GUI application, which these tests do not need.
QTEST_GUILESS_MAIN(TestMapi)
#include "test_mapi.moc"
