// Paths that do not fit the schedule's Pfad field. A chosen or dropped file whose path is longer
// than the field is refused with a word to the user: stored cut, it would name a file that does
// not exist.
#pragma once

#include <QString>
#include <QStringList>

namespace db {
class TField;
}

// Whether text goes into field as it stands, nothing cut (a text field's size counts characters).
bool FitsField(const db::TField *field, const QString &text);

// Tells the user that these paths are not taken, being longer than size characters.
void RefuseLongPaths(const QStringList &paths, int size);
