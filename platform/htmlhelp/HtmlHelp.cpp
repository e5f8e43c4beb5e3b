// The help library (chmlib, loaded at run time), the context map of a .chm file, the help viewer
// (a QTextBrowser that reads its pages, pictures and links from the file) and the help hook.
#include "HtmlHelp.h"

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <chm_lib.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>

#include <dlfcn.h>
#include <memory>
#include <optional>

namespace htmlhelp {

namespace {

// Used when the environment variable read in library() is unset or empty;
// ReloadHelpLibraryForTesting falls back to it too when given an empty name.
const char *const DefaultLibrary = "libchm.so.1";
const char *const NotInstalled = "MS Html Help is not installed on this PC.";

// ---- the library ----

struct ChmLibrary {
    // The four entry points the archive code calls, each taken by dlsym from the loaded library;
    // their types come from the library's own header, so a mismatch fails at compile time.
    decltype(&::chm_open) open = nullptr;
    decltype(&::chm_close) close = nullptr;
    decltype(&::chm_resolve_object) resolve = nullptr;
    decltype(&::chm_retrieve_object) retrieve = nullptr;
    bool loaded() const { return open && close && resolve && retrieve; }
};

// Loads soname and resolves all four entry points. If the library opens but any symbol is missing,
// the whole struct is reset, so a partly usable library counts as not loaded instead of crashing
// on a null pointer later.
ChmLibrary load(const QByteArray &soname)
{
    ChmLibrary lib;
    // The handle stays open for the life of the process, as the help units keep the library.
    void *handle = ::dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return lib;
    lib.open = reinterpret_cast<decltype(lib.open)>(::dlsym(handle, "chm_open"));
    lib.close = reinterpret_cast<decltype(lib.close)>(::dlsym(handle, "chm_close"));
    lib.resolve = reinterpret_cast<decltype(lib.resolve)>(::dlsym(handle, "chm_resolve_object"));
    lib.retrieve = reinterpret_cast<decltype(lib.retrieve)>(::dlsym(handle, "chm_retrieve_object"));
    if (!lib.loaded())
        lib = ChmLibrary();
    return lib;
}

ChmLibrary &library()
{
    // The lambda runs once, on the first call; every later call, including those from the help
    // hook, gets the same struct until ReloadHelpLibraryForTesting assigns over it.
    static ChmLibrary lib = [] {
        const QByteArray chosen = qgetenv("WENDELMARK_HTMLHELP_LIBRARY");
        return load(chosen.isEmpty() ? QByteArray(DefaultLibrary) : chosen);
    }();
    return lib;
}

// The help unit's initialisation loads the library, before the program's own code runs.
const bool libraryLoadedAtStart = library().loaded();

// ---- one help file ----

class ChmArchive {
public:
    // Gives null when the library is not loaded, when fileName is not an existing regular file, or
    // when the library cannot open it. The result is shared because a viewer keeps the archive
    // open while its pages are read.
    static std::shared_ptr<ChmArchive> open(const QString &fileName)
    {
        const ChmLibrary &lib = library();
        if (!lib.loaded() || !QFileInfo(fileName).isFile())
            return nullptr;
        chmFile *file = lib.open(QFile::encodeName(fileName).constData());
        return file ? std::shared_ptr<ChmArchive>(new ChmArchive(lib, file)) : nullptr;
    }
    // Closes through the copied entry points in lib_, so an archive opened before a reload of the
    // library still closes with the library that opened it.
    ~ChmArchive() { lib_.close(file_); }

    // Resolves path inside the archive, then retrieves the object whole from offset 0. A short
    // retrieve gives nullopt; an object of length 0 gives an empty array, not nullopt.
    std::optional<QByteArray> read(const QString &path) const
    {
        chmUnitInfo info;
        if (lib_.resolve(file_, path.toUtf8().constData(), &info) != CHM_RESOLVE_SUCCESS)
            return std::nullopt;
        QByteArray data(qsizetype(info.length), Qt::Uninitialized);
        if (info.length > 0
            && lib_.retrieve(file_, &info, reinterpret_cast<unsigned char *>(data.data()), 0,
                             LONGINT64(info.length)) != LONGINT64(info.length))
            return std::nullopt;
        return data;
    }

    // The file inside the archive that a stored topic name means. Compilers store the name as
    // written ("a.html") or with the source folder in front ("/home/x/help/a.html"); the
    // longest tail of the name that the archive holds wins.
    QString topicPath(const QString &stored) const
    {
        // Backslashes become slashes first. Example: "C:\src\help\a.html" gives the parts C:, src,
        // help and a.html, tried as "/C:/src/help/a.html", then "/src/help/a.html",
        // "/help/a.html", "/a.html". An empty name has no parts and gives an empty string.
        const QStringList parts = QString(stored).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        for (qsizetype first = 0; first < parts.size(); ++first) {
            const QString path = u'/' + parts.mid(first).join(u'/');
            chmUnitInfo info;
            if (lib_.resolve(file_, path.toUtf8().constData(), &info) == CHM_RESOLVE_SUCCESS)
                return path;
        }
        return QString();
    }

    QString contextTopic(int context) const
    {
        // #IVB: the byte length of the pairs, then pairs of (context, offset into #STRINGS).
        const std::optional<QByteArray> ivb = read(QStringLiteral("/#IVB"));
        const std::optional<QByteArray> strings = read(QStringLiteral("/#STRINGS"));
        if (!ivb || !strings || ivb->size() < 4)
            return QString();
        // The stored length is capped at the data actually read. Example: a first dword of 16 in a
        // 100-byte #IVB gives pairsEnd 20, so only the pairs at offsets 4 and 12 are looked at.
        const qsizetype pairsEnd = qMin<qsizetype>(ivb->size(), 4 + qsizetype(dword(*ivb, 0)));
        for (qsizetype at = 4; at + 8 <= pairsEnd; at += 8) {
            if (qint32(dword(*ivb, at)) != context)
                continue;
            const quint32 offset = dword(*ivb, at + 4);
            // An offset past the end of #STRINGS ends the search with no topic instead of reading
            // out of range.
            if (offset >= quint32(strings->size()))
                return QString();
            const qsizetype end = strings->indexOf('\0', offset);
            // The name runs to the next NUL, or to the end of #STRINGS when none follows.
            return topicPath(QString::fromUtf8(strings->mid(offset, end < 0 ? -1 : end - offset)));
        }
        return QString();
    }

    // #SYSTEM: a version, then records of (code, length, data); code 2 is the default topic and
    // code 3 the title.
    QString systemEntry(quint16 code) const
    {
        const std::optional<QByteArray> system = read(QStringLiteral("/#SYSTEM"));
        if (!system)
            return QString();
        // The first four bytes, the version, are skipped. Each record's header is a 16-bit code
        // and a 16-bit length, so the next record begins 4 + length bytes on.
        for (qsizetype at = 4; at + 4 <= system->size();) {
            const quint16 c = word(*system, at), length = word(*system, at + 2);
            if (c == code) {
                const QByteArray data = system->mid(at + 4, length);
                // The data is cut at its first NUL; a length past the end of #SYSTEM gives just
                // the bytes that are there.
                return QString::fromUtf8(data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0')));
            }
            at += 4 + length;
        }
        return QString();
    }
    // The default topic goes through topicPath like any other stored name, so a name stored with
    // its source folder still resolves.
    QString defaultTopic() const { return topicPath(systemEntry(2)); }
    QString title() const { return systemEntry(3); }

private:
    ChmArchive(const ChmLibrary &lib, chmFile *file) : lib_(lib), file_(file) {}
    static quint32 dword(const QByteArray &b, qsizetype at)
    {
        // Reads a little-endian 32-bit value; callers check the bounds first, as the loop in
        // contextTopic does with at + 8 <= pairsEnd.
        return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
               | quint32(uchar(b[at + 3])) << 24;
    }
    static quint16 word(const QByteArray &b, qsizetype at)
    {
        return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
    }

    ChmLibrary lib_;
    chmFile *file_;
};

// ---- the viewer ----

QUrl topicUrl(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("chm"));
    url.setPath(path);
    return url;
}

class HelpViewer : public QTextBrowser {
public:
    // Takes the archive's title once; page titles are joined to it as pages change.
    HelpViewer(std::shared_ptr<ChmArchive> archive, const QString &file)
        : archive_(std::move(archive)), file_(file), title_(archive_->title())
    {
        // Closing the window deletes it, which nulls its QPointer in viewers().
        setAttribute(Qt::WA_DeleteOnClose);
        // Links are not followed by QTextBrowser itself but reach follow through anchorClicked, so
        // only chm links stay in the viewer.
        setOpenLinks(false);
        resize(720, 560);
        vcl::KeepOnScreen(this);
        connect(this, &QTextBrowser::anchorClicked, this, &HelpViewer::follow);
        connect(this, &QTextBrowser::sourceChanged, this, [this] {
            const QString page = documentTitle();
            // Example: page "Intro" in a file titled "Manual" gives "Intro - Manual"; when one of
            // the two is empty, the other stands alone.
            setWindowTitle(page.isEmpty() ? title_ : title_.isEmpty() ? page : page + QStringLiteral(" - ") + title_);
        });
    }

    const QString &file() const { return file_; }
    QString topic() const { return source().path(); }
    void showTopic(const QString &path) { setSource(topicUrl(path), QTextDocument::HtmlResource); }

protected:
    // Pages, pictures and style sheets with the chm scheme come from the archive; other schemes go
    // to QTextBrowser. A missing object gives an empty QVariant.
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme() != u"chm")
            return QTextBrowser::loadResource(type, name);
        const std::optional<QByteArray> data = archive_->read(name.path());
        if (!data)
            return QVariant();
        if (type == QTextDocument::HtmlResource) {
            // The decoder is chosen from a byte-order mark or a charset declared in the page;
            // without a valid one, the bytes are taken as UTF-8.
            QStringDecoder decoder = QStringDecoder::decoderForHtml(*data);
            return decoder.isValid() ? QString(decoder.decode(*data)) : QString::fromUtf8(*data);
        }
        return *data;
    }

private:
    void follow(const QUrl &link)
    {
        // Relative links are resolved against the current page, so "b.html" on "chm:/help/a.html"
        // opens "chm:/help/b.html".
        const QUrl target = source().resolved(link);
        if (target.scheme() == u"chm")
            setSource(target, QTextDocument::HtmlResource);
        else
            QDesktopServices::openUrl(target); // a web page or mail address named in a topic
    }

    std::shared_ptr<ChmArchive> archive_;
    QString file_;
    QString title_;
};

QList<QPointer<HelpViewer>> &viewers()
{
    // Each call drops the entries whose viewers were deleted on close, so callers see only live or
    // pending windows.
    static QList<QPointer<HelpViewer>> list;
    list.removeAll(nullptr);
    return list;
}

void warn(const QString &text)
{
    vcl::ShowMessageBox(vcl::WindowsMessageBox(text, vcl::Application->Title(), vcl::MB_OK | vcl::MB_ICONWARNING));
}

void closeAll()
{
    // The null check still matters: viewers() prunes only when called, not while the loop runs.
    for (const QPointer<HelpViewer> &v : viewers())
        if (v)
            v->close();
}

// Splits "file.chm::/topic.html>window" into its parts.
void splitFileArgument(QString argument, QString &file, QString &topic)
{
    // The window name after the last '>' is dropped; example: "help.chm::/a.html>main" gives file
    // "help.chm" and topic "/a.html".
    const qsizetype window = argument.lastIndexOf(u'>');
    if (window >= 0)
        argument.truncate(window);
    const qsizetype inner = argument.indexOf(QStringLiteral("::"));
    file = inner < 0 ? argument : argument.left(inner);
    topic = inner < 0 ? QString() : argument.mid(inner + 2);
}

HelpViewer *show(const QString &file, const QString &topic, std::optional<int> context)
{
    // An open viewer is reused only when it is visible and shows the same file by canonical path;
    // a file that does not exist has an empty canonical path and never matches.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    HelpViewer *viewer = nullptr;
    for (const QPointer<HelpViewer> &v : viewers())
        if (v && !canonical.isEmpty() && v->file() == canonical && v->isVisible())
            viewer = v;
    // The archive is opened even when a viewer is reused, and the topic is looked up in it; the
    // reused viewer keeps its own archive.
    std::shared_ptr<ChmArchive> archive = ChmArchive::open(file);
    if (!archive) {
        warn(QStringLiteral("Die Hilfedatei %1 kann nicht geöffnet werden.").arg(QFileInfo(file).absoluteFilePath()));
        return nullptr;
    }
    QString path = context ? archive->contextTopic(*context) : archive->topicPath(topic);
    if (path.isEmpty())
        path = archive->defaultTopic(); // a context or topic the file does not know
    if (path.isEmpty())
        return nullptr;
    if (!viewer) {
        viewer = new HelpViewer(archive, canonical);
        viewers().append(viewer);
    }
    viewer->showTopic(path);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

} // namespace

HWND HtmlHelpA(HWND, const char *file, UINT command, DWORD_PTR data)
{
    // Without the library every command gives null, before the file argument is looked at.
    if (!library().loaded())
        return nullptr;
    QString fileName, topic;
    splitFileArgument(file ? QString::fromUtf8(file) : QString(), fileName, topic);
    switch (command) {
    case HH_CLOSE_ALL:
        closeAll();
        return nullptr;
    case HH_HELP_CONTEXT:
        // The context number travels in data, cast to int.
        return show(fileName, QString(), int(data));
    case HH_DISPLAY_TOPIC:
        // A topic passed in data replaces one given after "::" in the file argument.
        if (data)
            topic = QString::fromUtf8(reinterpret_cast<const char *>(data));
        return show(fileName, topic, std::nullopt);
    default:
        return nullptr;
    }
}

bool HelpLibraryLoaded()
{
    return library().loaded();
}

THookHelpSystem::THookHelpSystem(const QString &chmFile, const QString &windowDefinition, THelpMode)
    : chmFile_(chmFile), windowDefinition_(windowDefinition)
{
    // The handler captures this, and the previous handler is kept so the destructor can put it
    // back.
    previous_ = rtl::SetHelpHandler([this](int context) { return HelpContext(context); });
}

THookHelpSystem::~THookHelpSystem()
{
    // The previous handler is put back before any viewer is closed, so no help request reaches
    // this object while it is being destroyed.
    rtl::SetHelpHandler(std::move(previous_));
    if (library().loaded())
        for (const QPointer<HelpViewer> &v : viewers())
            if (v && v->file() == QFileInfo(chmFile_).canonicalFilePath())
                v->close();
}

// Only a call that shows a viewer gives true. The window definition is added after '>' in the form
// that splitFileArgument strips again.
bool THookHelpSystem::HelpContext(int context)
{
    if (!library().loaded()) {
        warn(QString::fromLatin1(NotInstalled));
        return false;
    }
    QString file = chmFile_;
    if (!windowDefinition_.isEmpty())
        file += u'>' + windowDefinition_;
    return HtmlHelpA(nullptr, file.toUtf8().constData(), HH_HELP_CONTEXT, DWORD_PTR(context)) != nullptr;
}

QString ContextTopic(const QString &chmFile, int context)
{
    // Opens the file anew on each call and gives an empty string when the file or the context is
    // unknown.
    const std::shared_ptr<ChmArchive> archive = ChmArchive::open(chmFile);
    return archive ? archive->contextTopic(context) : QString();
}

QList<HWND> HelpWindows()
{
    // Only visible viewers are listed; each one is given as its own pointer.
    QList<HWND> windows;
    for (const QPointer<HelpViewer> &v : viewers())
        if (v && v->isVisible())
            windows << v.data();
    return windows;
}

QString HelpWindowTopic(HWND window)
{
    for (const QPointer<HelpViewer> &v : viewers())
        if (v && v.data() == window)
            return v->topic();
    return QString();
}

void ReloadHelpLibraryForTesting(const QString &soname)
{
    // Viewers are closed first, since their archives were opened through the library about to be
    // replaced. An empty soname selects the default name, not the environment variable.
    closeAll();
    library() = load(soname.isEmpty() ? QByteArray(DefaultLibrary) : QFile::encodeName(soname));
}

} // namespace htmlhelp
