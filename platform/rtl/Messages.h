// The class library's own German messages, in one place so that every layer shows the same text.
#pragma once

namespace rtl::msg {

// These are UTF-8 literals, turned into QString with QString::fromUtf8 where they are raised.
// Texts containing %s are templates: Fmt puts its argument in place of the first %s, as
// StrToDateTime does with InvalidDateTime. The others are shown as they stand, such as the encode
// errors of EncodeDate and EncodeTime and the InvalidVarCast of the strict variant reads. Editing
// a text changes it for every caller of that constant.
inline constexpr const char *FieldRequired = "Feld '%s' muß einen Wert haben";
inline constexpr const char *InvalidVarCast = "Ungültige Variant-Typumwandlung";
inline constexpr const char *DateEncodeError = "Ungültiges Argument zum Codieren des Datums";
inline constexpr const char *TimeEncodeError = "Ungültiges Argument zum Codieren der Uhrzeit";
inline constexpr const char *InvalidDateTime = "'%s' ist keine gültige Datums- und Uhrzeitangabe";
inline constexpr const char *InvalidDate = "'%s' ist kein gültiges Datum";
inline constexpr const char *InvalidTime = "'%s' ist keine gültige Uhrzeit";
inline constexpr const char *InvalidInteger = "'%s' ist kein gültiger Integerwert";
inline constexpr const char *DataSetClosed = "Operation bei geschlossener Datenmenge nicht möglich";
inline constexpr const char *NotEditing = "Datenmenge befindet sich nicht im Editier- oder Einfügemodus";
inline constexpr const char *FieldNotFound = "Feld '%s' nicht gefunden";
inline constexpr const char *DataSetReadOnly = "Einer schreibgeschützten Datenmenge kann nichts zugewiesen werden";
inline constexpr const char *IniFileWriteError = "nach %s kann nicht geschrieben werden";
inline constexpr const char *InvalidRegType = "Ungültiger Datentyp für '%s'";
inline constexpr const char *RegSetDataFailed = "Konnte Daten für '%s' nicht setzen";
inline constexpr const char *RegGetDataFailed = "Konnte Daten für '%s' nicht lesen";
inline constexpr const char *DeleteRecordQuestion = "Datensatz löschen?";
inline constexpr const char *ConfirmCaption = "Bestätigung";

} // namespace rtl::msg
