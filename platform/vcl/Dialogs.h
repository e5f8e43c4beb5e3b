// Message boxes and the open-file dialog. Every box of every kind passes through one function,
// ShowMessageBox, and every file dialog through TOpenDialog::Execute; each has a replaceable hook
// so that tests can see and answer them without a display. Without a hook the real modal window is
// shown; its nested event loop keeps timers running.
#pragma once

#include "Classes.h"
#include "Forms.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vcl {

// MessageBox flags and answers, with the Windows numbers.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ABORTRETRYIGNORE = 0x2;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_RETRYCANCEL = 0x5;
inline constexpr int MB_ICONHAND = 0x10;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONASTERISK = 0x40;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class TMsgBoxIcon { None, Stop, Question, Warning, Information };

struct TMsgBoxButton {
    QString Caption; // as shown, "&" marking the accelerator
    int Answer = 0;  // what a press returns: IDOK.., the same numbers as mrOk..
};

// One box as it is about to be shown.
struct MessageBoxInfo {
    QString Text; // unchanged, with its "\n\r" line breaks
    QString Caption;
    TMsgBoxIcon Icon = TMsgBoxIcon::None;
    std::vector<TMsgBoxButton> Buttons;
    int DefaultAnswer = 0; // the button that has the focus
    int EscapeAnswer = 0;  // the answer when the box is closed by Esc or its close box; 0: it cannot be
    int HelpContext = 0;

    QStringList ButtonCaptions() const;
    // The answer of the button with that caption; "&" is ignored on both sides. 0 when none matches.
    int AnswerFor(const QString &caption) const;
};

using MessageBoxHook = std::function<int(const MessageBoxInfo &)>;
// Installs a hook that answers every box in place of the real one; returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// Shows a box (modal, nested event loop) and returns the answer of the pressed button.
int ShowMessageBox(const MessageBoxInfo &info);

// The boxes the forms use.
// The plain box: the text, an OK button, the application's title as caption.
void ShowMessage(const QString &text);

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = Set<TMsgDlgBtn>;
inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
// The class library's message dialog: German captions ("Bestätigung" for a confirmation) and
// buttons ("&Ja", "&Nein", "OK", "Abbrechen", ...); the answer is an mr* value.
int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// The button texts of Windows message boxes (German system).
MessageBoxInfo WindowsMessageBox(const QString &text, const QString &caption, int flags);

// The open-file dialog.
enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing
};
using TOpenOptions = Set<TOpenOption>;

// One dialog as it is about to be shown.
struct OpenDialogInfo {
    QString Filter;  // "Name|patterns|Name|patterns"
    int FilterIndex = 1;
    QString DefaultExt;
    QString InitialDir; // as set; see TOpenDialog::Execute for a folder that does not exist here
    QString FileName;
    TOpenOptions Options;
};
// Returns the chosen file (full path), or nothing when the dialog is cancelled.
using OpenDialogHook = std::function<std::optional<QString>(const OpenDialogInfo &)>;
OpenDialogHook SetOpenDialogHook(OpenDialogHook hook);

class TOpenDialog : public QObject {
public:
    explicit TOpenDialog(QObject *owner = nullptr) : QObject(owner) {}

    void SetFilter(const QString &filter) { info_.Filter = filter; }
    void SetFilterIndex(int index) { info_.FilterIndex = index; }
    void SetDefaultExt(const QString &ext) { info_.DefaultExt = ext; }
    void SetInitialDir(const QString &dir) { info_.InitialDir = dir; }
    void SetOptions(TOpenOptions options) { info_.Options = options; }
    QString FileName() const { return info_.FileName; }

    // Runs the dialog modally; true when the user chose a file, which FileName then holds with its
    // full path. Never changes the process's current folder. An initial folder that does not exist
    // here (a Windows network root such as "\\host") opens the home folder. A filter of Windows'
    // program extensions alone (*.exe, *.com, *.bat, *.cmd) also shows the files that may be run,
    // whatever their name. The default extension is added to a typed name only when no file of
    // that name exists.
    bool Execute();

    // The name filters as Qt writes them ("Ausführbar (*.exe *.bat)"; "*.*" matches every file).
    QStringList NameFilters() const;

private:
    OpenDialogInfo info_;
};

} // namespace vcl
