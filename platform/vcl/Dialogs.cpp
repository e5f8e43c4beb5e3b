// Message boxes (the Windows box, the application's own boxes, the class library's message
// dialog, the plain box) and the open-file dialog, each through its replaceable hook.
#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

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

OpenDialogHook SetOpenDialogHook(OpenDialogHook hook)
{
    OpenDialogHook previous = std::move(openDialogHook());
    openDialogHook() = std::move(hook);
    return previous;
}

QStringList TOpenDialog::NameFilters() const
{
    QStringList result;
    const QStringList parts = info_.Filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*"); // on Windows "*.*" is every file, with or without a dot
        }
        result << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' ')));
    }
    return result;
}

bool TOpenDialog::Execute()
{
    std::optional<QString> chosen;
    if (const OpenDialogHook hook = openDialogHook()) {
        chosen = hook(info_);
    } else {
        QFileDialog dialog(boxParent());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(info_.Options.Contains(ofFileMustExist) ? QFileDialog::ExistingFile
                                                                   : QFileDialog::AnyFile);
        const QStringList filters = NameFilters();
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.value(std::clamp(info_.FilterIndex, 1, int(filters.size())) - 1));
        }
        QString ext = info_.DefaultExt;
        while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        dialog.setDefaultSuffix(ext);
        QString dir = QDir::fromNativeSeparators(info_.InitialDir);
        if (info_.InitialDir.startsWith(QLatin1String("\\\\")) || (!dir.isEmpty() && !QFileInfo(dir).isDir()))
            dir = QDir::homePath();
        if (!dir.isEmpty())
            dialog.setDirectory(dir);
        if (!info_.FileName.isEmpty())
            dialog.selectFile(info_.FileName);
        dialog.setWindowModality(Qt::ApplicationModal);
        KeepOnScreen(&dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen)
        return false;
    info_.FileName = *chosen;
    return true;
}

} // namespace vcl
