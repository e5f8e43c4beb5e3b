// What the tests of the main window share: access to the form's private fields, and a start of
// the main form inside the test process on a program folder and a current folder of its own,
// with every message box recorded and answered.
#pragma once

#include "scheduler/ProgramFolder.h"
#include "scheduler/Ukadenzor.h"

#include "htmlhelp/HtmlHelp.h"
#include "support/Folders.h"
#include "support/MessageBoxes.h"
#include "vcl/Forms.h"
#include "vcl/TrayIcon.h"
#include "win32/IniFiles.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

// The form's private fields, for tests only.
struct TfrmKadenzorTestAccess {
    static QString ComputerName(const TfrmKadenzor &form) { return form.ComputerName; }
    static bool &SessionEnding(TfrmKadenzor &form) { return form.SessionEnding; }
    static std::uint8_t &ErrorFlag(TfrmKadenzor &form) { return form.ErrorFlag; }
    static vcl::TWindowProcedure &SavedGridWindowProc(TfrmKadenzor &form) { return form.SavedGridWindowProc; }
};

namespace wmtest {

// One start of the main form: the application object (title "Wendelmark"), the program folder,
// the current folder (where the grid keeps its layout) and the recorded boxes. The screen reads
// 96 pixels per inch unless a test sets another resolution before start().
class KadenzorStart {
public:
    KadenzorStart() : cwd_(current.path())
    {
        app.SetTitle(QStringLiteral("Wendelmark"));
        vcl::Screen->SetPixelsPerInch(96);
        SetProgramFolderForTesting(folder.path());
    }
    ~KadenzorStart()
    {
        free();
        vcl::Screen->SetPixelsPerInch(0);
        vcl::TRzTrayIcon::OverrideSystemTrayAvailable(std::nullopt);
        SetProgramFolderForTesting(QString());
    }
    KadenzorStart(const KadenzorStart &) = delete;
    KadenzorStart &operator=(const KadenzorStart &) = delete;

    // Creates the main form as the program block does; FormCreate has run when this returns.
    TfrmKadenzor *start()
    {
        app.CreateForm(frmKadenzor);
        form_ = frmKadenzor;
        return frmKadenzor;
    }

    // Destroys the form (its destroy handler runs and the grid stores its layout) and releases
    // the help hook that the start-up made.
    void free()
    {
        if (form_)
            form_->Free();
        delete HelpHook;
        HelpHook = nullptr;
    }

    TfrmKadenzor *form() const { return form_; }
    QString settingsFile() const { return folder.file(QStringLiteral("Wendelmark.ini")); }
    // The keys of section "App" in file order, as "key=value".
    QStringList appKeys() const
    {
        QStringList result;
        const QString file = settingsFile();
        for (const QString &key : win32::GetPrivateProfileSectionKeys(QStringLiteral("App"), file))
            result << key + QLatin1Char('=')
                          + win32::GetPrivateProfileString(QStringLiteral("App"), key, QString(), file);
        return result;
    }

    TempFolder folder;  // the program folder
    TempFolder current; // the current folder of the start

private:
    CurrentFolder cwd_;

public:
    vcl::TApplication app;
    MessageBoxRecorder boxes;

private:
    QPointer<TfrmKadenzor> form_;
};

} // namespace wmtest
