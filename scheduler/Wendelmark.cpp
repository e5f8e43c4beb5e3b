// The program block: sets up the application, creates the main window and runs the message loop
// until the main window closes.
#include "Ukadenzor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendelmark"));
    // Made after Qt's application object and gone before it, so the forms are freed (and their
    // destroy handlers run) while the windows can still be taken down.
    vcl::TApplication application;

    vcl::Application->Initialize();
    vcl::Application->SetTitle(QStringLiteral("Wendelmark"));
    vcl::Application->CreateForm(frmKadenzor);
    vcl::Application->Run();
    return 0;
}
