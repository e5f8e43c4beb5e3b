// Message boxes (the Windows box, the application's own boxes, the class library's message
// dialog, the plain box) and the open-file dialog, each through its replaceable hook.
#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <algorithm>

namespace vcl {

namespace {
MessageBoxHook &messageBoxHook()
{
    static MessageBoxHook hook;
    return hook;
}

OpenDialogHook &openDialogHook()
{
    static OpenDialogHook hook;
    return hook;
}

QString withoutAccelerator(QString s)
{
    s.replace(QLatin1String("&&"), QString(QChar(0x1)));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(0x1), QLatin1Char('&'));
    return s;
}

// The system's line breaks ("\n\r", "\r\n") as one line break each.
QString displayText(QString s)
{
    s.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QWidget *boxParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// The widest a box may be: the screen's available width less room for the window's frame.
int widestBox(const QWidget *box)
{
    const QScreen *screen = box->screen();
    return screen ? screen->availableGeometry().width() - 2 * QFontMetrics(box->font()).height() : QWIDGETSIZE_MAX;
}

// Qt sizes a box for a long text on a small screen as wide as the screen, its frame forgotten, and
// does so again at every change of its layout: the width is capped after each time.
class MessageBoxWindow : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent *event) override
    {
        const bool done = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            capWidth();
        return done;
    }
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        capWidth();
    }

private:
    void capWidth()
    {
        const int widest = widestBox(this);
        if (width() <= widest)
            return;
        const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(widest)
                                                                      : this->height();
        setFixedSize(widest, height);
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
};

// A box as narrow as a short text cuts its caption in the title bar ("We…mark"): it is made wide
// enough for the caption in a bold title font and, beside it, eight line heights for the title
// bar's icon and buttons (Openbox's Clearlooks title bar takes seven and a half), though never wider
// than the screen.
void keepCaptionWhole(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid || box.windowTitle().isEmpty())
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const int line = QFontMetrics(box.font()).height();
    int wanted = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 8 * line;
    wanted = std::min(wanted, widestBox(&box));
    const QMargins margins = grid->contentsMargins();
    const int inside = wanted - margins.left() - margins.right();
    if (inside > 0)
        grid->addItem(new QSpacerItem(inside, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

int runMessageBox(const MessageBoxInfo &info)
{
    MessageBoxWindow box(boxParent());
    box.setWindowTitle(info.Caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(info.Text));
    switch (info.Icon) {
    case TMsgBoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case TMsgBoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case TMsgBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case TMsgBoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    std::vector<std::pair<QAbstractButton *, int>> answers;
    for (const TMsgBoxButton &b : info.Buttons) {
        const bool escape = info.EscapeAnswer != 0 && b.Answer == info.EscapeAnswer;
        QPushButton *button = box.addButton(b.Caption, escape ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        answers.emplace_back(button, b.Answer);
        if (b.Answer == info.DefaultAnswer)
            box.setDefaultButton(button);
        if (escape)
            box.setEscapeButton(button);
    }
    keepCaptionWhole(box);
    KeepOnScreen(&box);
    box.setWindowModality(Qt::ApplicationModal);
    QObject::connect(Application.get(), &TApplication::terminating, &box, [&box] { box.reject(); });
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, answer] : answers)
        if (button == clicked)
            return answer;
    return info.EscapeAnswer;
}

} // namespace

QStringList MessageBoxInfo::ButtonCaptions() const
{
    QStringList list;
    for (const TMsgBoxButton &b : Buttons)
        list << b.Caption;
    return list;
}

int MessageBoxInfo::AnswerFor(const QString &caption) const
{
    const QString wanted = withoutAccelerator(caption);
    for (const TMsgBoxButton &b : Buttons)
        if (withoutAccelerator(b.Caption) == wanted)
            return b.Answer;
    return 0;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(messageBoxHook());
    messageBoxHook() = std::move(hook);
    return previous;
}

int ShowMessageBox(const MessageBoxInfo &info)
{
    const MessageBoxHook hook = messageBoxHook();
    if (hook)
        return hook(info);
    return runMessageBox(info);
}

MessageBoxInfo WindowsMessageBox(const QString &text, const QString &caption, int flags)
{
    MessageBoxInfo info;
    info.Text = text;
    info.Caption = caption;
    const QString ok = QStringLiteral("OK"), cancel = QStringLiteral("Abbrechen");
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        info.Buttons = {{ok, IDOK}, {cancel, IDCANCEL}};
        info.EscapeAnswer = IDCANCEL;
        break;
    case MB_ABORTRETRYIGNORE:
        info.Buttons = {{QStringLiteral("&Abbrechen"), IDABORT},
                        {QStringLiteral("&Wiederholen"), IDRETRY},
                        {QStringLiteral("&Ignorieren"), IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        info.Buttons = {{QStringLiteral("&Ja"), IDYES}, {QStringLiteral("&Nein"), IDNO}, {cancel, IDCANCEL}};
        info.EscapeAnswer = IDCANCEL;
        break;
    case MB_YESNO:
        info.Buttons = {{QStringLiteral("&Ja"), IDYES}, {QStringLiteral("&Nein"), IDNO}};
        break;
    case MB_RETRYCANCEL:
        info.Buttons = {{QStringLiteral("&Wiederholen"), IDRETRY}, {cancel, IDCANCEL}};
        info.EscapeAnswer = IDCANCEL;
        break;
    default:
        info.Buttons = {{ok, IDOK}};
        info.EscapeAnswer = IDOK;
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONSTOP: info.Icon = TMsgBoxIcon::Stop; break;
    case MB_ICONQUESTION: info.Icon = TMsgBoxIcon::Question; break;
    case MB_ICONWARNING: info.Icon = TMsgBoxIcon::Warning; break;
    case MB_ICONINFORMATION: info.Icon = TMsgBoxIcon::Information; break;
    default: break;
    }
    const size_t defaultIndex = static_cast<size_t>((flags & 0xF00) >> 8);
    info.DefaultAnswer = info.Buttons.at(defaultIndex < info.Buttons.size() ? defaultIndex : 0).Answer;
    return info;
}

int TApplication::MessageBox(const QString &text, const QString &caption, int flags)
{
    return ShowMessageBox(WindowsMessageBox(text, caption, flags));
}

void TApplication::ShowException(const QString &message)
{
    MessageBox(message, title_, MB_OK | MB_ICONSTOP);
}

void ShowMessage(const QString &text)
{
    MessageBoxInfo info;
    info.Text = text;
    info.Caption = Application->Title();
    info.Buttons = {{QStringLiteral("OK"), mrOk}};
    info.DefaultAnswer = mrOk;
    info.EscapeAnswer = mrOk;
    ShowMessageBox(info);
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    MessageBoxInfo info;
    info.Text = text;
    info.HelpContext = helpContext;
    switch (type) {
    case mtWarning:
        info.Caption = QStringLiteral("Warnung");
        info.Icon = TMsgBoxIcon::Warning;
        break;
    case mtError:
        info.Caption = QStringLiteral("Fehler");
        info.Icon = TMsgBoxIcon::Stop;
        break;
    case mtInformation:
        info.Caption = QStringLiteral("Information");
        info.Icon = TMsgBoxIcon::Information;
        break;
    case mtConfirmation:
        info.Caption = QStringLiteral("Bestätigung");
        info.Icon = TMsgBoxIcon::Question;
        break;
    case mtCustom:
        info.Caption = Application->Title();
        break;
    }
    static const std::pair<TMsgDlgBtn, TMsgBoxButton> all[] = {
        {mbYes, {QStringLiteral("&Ja"), mrYes}},
        {mbNo, {QStringLiteral("&Nein"), mrNo}},
        {mbOK, {QStringLiteral("OK"), mrOk}},
        {mbCancel, {QStringLiteral("Abbrechen"), mrCancel}},
        {mbAbort, {QStringLiteral("&Abbrechen"), mrAbort}},
        {mbRetry, {QStringLiteral("&Wiederholen"), mrRetry}},
        {mbIgnore, {QStringLiteral("&Ignorieren"), mrIgnore}},
        {mbAll, {QStringLiteral("&Alle"), mrAll}},
        {mbNoToAll, {QStringLiteral("N&ein für alle"), mrNoToAll}},
        {mbYesToAll, {QStringLiteral("Ja für &alle"), mrYesToAll}},
    };
    for (const auto &[id, button] : all)
        if (buttons.Contains(id))
            info.Buttons.push_back(button);
    if (info.Buttons.empty())
        info.Buttons.push_back({QStringLiteral("OK"), mrOk});
    // The focused button is OK or Yes; Esc and the close box answer Cancel, else No, else OK.
    info.DefaultAnswer = buttons.Contains(mbOK) ? mrOk : buttons.Contains(mbYes) ? mrYes : info.Buttons.front().Answer;
    info.EscapeAnswer = buttons.Contains(mbCancel) ? mrCancel
                        : buttons.Contains(mbNo)   ? mrNo
                        : buttons.Contains(mbOK)   ? mrOk
                                                   : 0;
    return ShowMessageBox(info);
}

// ---------------------------------------------------------------------------------------------
// Open dialog

namespace {

struct NameFilter {
    QString name;
    QStringList patterns; // as Qt writes them
};

// "Name|patterns|Name|patterns", the patterns separated by ";".
QList<NameFilter> parseFilter(const QString &filter)
{
    QList<NameFilter> result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*"); // on Windows "*.*" is every file, with or without a dot
        }
        result.append({parts.at(i), patterns});
    }
    return result;
}

QString qtNameFilter(const QString &name, const QStringList &patterns)
{
    return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

// A filter of nothing but Windows' program extensions stands for the programs. Programs here
// mostly carry no extension: they are the files that may be run.
bool namesPrograms(const QStringList &patterns)
{
    static const QStringList programs{QStringLiteral("*.exe"), QStringLiteral("*.com"), QStringLiteral("*.bat"),
                                      QStringLiteral("*.cmd")};
    return !patterns.isEmpty() && std::all_of(patterns.begin(), patterns.end(), [](const QString &p) {
        return programs.contains(p, Qt::CaseInsensitive);
    });
}

// While a program filter is chosen, shows the folders, the files that may be run and those that
// match the filter's patterns (in any case, as on Windows); the dialog's own name filter lets
// every file through then. Sorting stays with the file system model, which keeps folders first.
class ProgramFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // No patterns: every entry shows.
    void setPatterns(const QStringList &patterns)
    {
        if (patterns == patterns_)
            return;
        patterns_ = patterns;
        invalidateFilter();
    }
    void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (patterns_.isEmpty())
            return true;
        const auto *files = static_cast<const QFileSystemModel *>(sourceModel());
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index))
            return true;
        const QFileInfo info = files->fileInfo(index);
        return info.isExecutable() || QDir::match(patterns_, info.fileName());
    }

private:
    QStringList patterns_;
};

// Qt's own open dialog, set up as the Windows one was asked for and read as a user here expects:
// a program filter also shows the programs without an extension, and the default extension is
// added to a typed name only when no file of that name exists.
class OpenFileDialog : public QFileDialog {
public:
    OpenFileDialog(QWidget *parent, const OpenDialogInfo &info) : QFileDialog(parent)
    {
        setOption(DontUseNativeDialog);
        setOption(HideNameFilterDetails);
        setAcceptMode(AcceptOpen);
        setFileMode(info.Options.Contains(ofFileMustExist) ? ExistingFile : AnyFile);

        auto *programs = new ProgramFilterModel(this);
        setProxyModel(programs);
        QStringList filters;
        for (const NameFilter &f : parseFilter(info.Filter)) {
            const bool forPrograms = namesPrograms(f.patterns);
            filters << qtNameFilter(f.name, forPrograms ? QStringList{QStringLiteral("*")} : f.patterns);
            // Qt names the chosen filter in full or by its name alone, as it shows it.
            if (forPrograms) {
                programPatterns_.insert(filters.constLast(), f.patterns);
                programPatterns_.insert(f.name, f.patterns);
            }
        }
        if (!filters.isEmpty()) {
            setNameFilters(filters);
            selectNameFilter(filters.value(std::clamp(info.FilterIndex, 1, int(filters.size())) - 1));
        }
        const auto followFilter = [this, programs] {
            programs->setPatterns(programPatterns_.value(selectedNameFilter()));
        };
        followFilter();
        connect(this, &QFileDialog::filterSelected, this, followFilter);

        defaultExt_ = info.DefaultExt;
        while (defaultExt_.startsWith(QLatin1Char('*')) || defaultExt_.startsWith(QLatin1Char('.')))
            defaultExt_.remove(0, 1);
        setDefaultSuffix(defaultExt_);
        nameEdit_ = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (nameEdit_) {
            connect(nameEdit_, &QLineEdit::textChanged, this, [this] { weighTypedName(); });
            connect(this, &QFileDialog::directoryEntered, this, [this] { weighTypedName(); });
        }

        QString dir = QDir::fromNativeSeparators(info.InitialDir);
        if (info.InitialDir.startsWith(QLatin1String("\\\\")) || (!dir.isEmpty() && !QFileInfo(dir).isDir()))
            dir = QDir::homePath();
        if (!dir.isEmpty())
            setDirectory(dir);
        if (!info.FileName.isEmpty())
            selectFile(info.FileName);
    }

protected:
    void accept() override
    {
        if (nameEdit_)
            weighTypedName(); // the file may have come or gone since the name was typed
        QFileDialog::accept();
    }

private:
    // The default extension is for a typed name of a file that does not exist ("setup" for
    // "setup.exe"); a name that exists as typed is taken as it is.
    void weighTypedName()
    {
        const QString typed = nameEdit_->text();
        const bool exists = !typed.isEmpty() && QFileInfo::exists(directory().absoluteFilePath(typed));
        const QString suffix = exists ? QString() : defaultExt_;
        if (suffix == defaultSuffix())
            return;
        setDefaultSuffix(suffix);
        setFileMode(fileMode()); // has the dialog weigh the name again for its Open button
    }

    QHash<QString, QStringList> programPatterns_; // a program filter's text and name: its patterns
    QString defaultExt_;
    QPointer<QLineEdit> nameEdit_;
};

} // namespace

OpenDialogHook SetOpenDialogHook(OpenDialogHook hook)
{
    OpenDialogHook previous = std::move(openDialogHook());
    openDialogHook() = std::move(hook);
    return previous;
}

QStringList TOpenDialog::NameFilters() const
{
    QStringList result;
    for (const NameFilter &f : parseFilter(info_.Filter))
        result << qtNameFilter(f.name, f.patterns);
    return result;
}

bool TOpenDialog::Execute()
{
    std::optional<QString> chosen;
    if (const OpenDialogHook hook = openDialogHook()) {
        chosen = hook(info_);
    } else {
        OpenFileDialog dialog(boxParent(), info_);
        dialog.setWindowModality(Qt::ApplicationModal);
        KeepOnScreen(&dialog);
        // The end of the session ends the dialog, as it ends a message box: nothing is chosen.
        QObject::connect(Application.get(), &TApplication::terminating, &dialog, [&dialog] { dialog.reject(); });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen)
        return false;
    info_.FileName = *chosen;
    return true;
}

} // namespace vcl
