// Refusing paths longer than the Pfad field (see LongPaths.h).
#include "LongPaths.h"

#include "db/DataSet.h"
#include "vcl/Dialogs.h"

bool FitsField(const db::TField *field, const QString &text)
{
    // Any field that is not a text field takes the text as it stands; a text field takes it only
    // when cutting it to the field's size leaves it unchanged.
    return field->DataType() != db::ftString || db::CutText(text, field->Size()) == text;
}

void RefuseLongPaths(const QStringList &paths, int size)
{
    // One path gets the singular wording, any other count the plural one.
    const QString text =
        paths.size() == 1
            ? QStringLiteral("Der Pfad ist länger als die erlaubten %1 Zeichen und wird nicht übernommen:")
            : QStringLiteral("Diese Pfade sind länger als die erlaubten %1 Zeichen und werden nicht übernommen:");
    const QString lineBreak = QStringLiteral("\n\r");
    // The limit goes into the sentence, and each refused path follows on its own line.
    vcl::MessageDlg(text.arg(size) + lineBreak + paths.join(lineBreak), vcl::mtWarning, {vcl::mbOK}, 0);
}
