// The class library's data-set layer: field objects, data-set states and navigation, editing with
// its events, and the notifications that data-aware controls (data source, grid, navigator) follow.
// TDBISAMTable (DBISAM.h) is the one concrete data set; it keeps its rows in a table file.
#pragma once

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace db {

using rtl::TDateTime;

enum TFieldType { ftUnknown, ftString, ftTime, ftDateTime, ftAutoInc };

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TDataSet;
class PackedRow; // PackedRow.h: a stored row as a data set keeps it in memory
// The stored rows of a data set. Implicitly shared: a second data set on a file takes the first
// one's rows without copying them, until either changes its own.
using PackedRows = QList<PackedRow>;

// The stored form of a value for a field of this type and size: a text is cut to size characters
// (never inside a character), loses its trailing blanks and becomes null when nothing is left; a
// time keeps only its time of day; date-times and times accept numbers, QDate/QTime/QDateTime and
// texts. Raises rtl::EConvertError for a value that is not of the field's kind.
QVariant NormaliseFieldValue(TFieldType type, int size, const QVariant &value);
// The first size characters of text; a character outside the BMP (a surrogate pair) counts once.
QString CutText(const QString &text, int size);

// A field object of a data set. Values: ftString holds a QString, ftTime and ftDateTime a double
// (TDateTime), ftAutoInc an int; an empty field holds a null QVariant.
class TField {
public:
    TField(TDataSet *dataSet, QString fieldName, TFieldType type, int size, bool required);

    const QString &FieldName() const { return fieldName_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Index() const;         // position among the data set's field objects

    // The field object's own flag: a post is refused while a required field is empty. An
    // auto-increment field counts as filled.
    bool Required = false;
    // Kept as the form describes it; the engine never applies it.
    QString DefaultExpression;

    bool IsNull() const;
    QVariant Value() const; // null QVariant when empty
    // A text longer than Size is cut to Size characters, trailing blanks are dropped and an empty
    // or all-blank text becomes null, so what is read back is what will be stored.
    void SetValue(const QVariant &value);
    void Clear() { SetValue(QVariant()); }

    QString AsString() const; // null: empty text; time: TimeToStr; date-time: DateTimeToStr
    void SetAsString(const QString &text); // time and date-time fields parse the text (EConvertError)
    TDateTime AsDateTime() const;          // null: 0
    void SetAsDateTime(TDateTime value);
    int AsInteger() const; // null: 0
    void SetAsInteger(int value);

private:
    friend class TDataSet;
    TDataSet *dataSet_;
    QString fieldName_;
    TFieldType type_;
    int size_;
    int index_ = -1;
};

// What a data-aware control hears of its data set. Every call comes on the GUI thread, after the
// data set has changed (UpdateData: before Post reads the fields).
//   Open, Close: ActiveChanged.
//   Refresh that found changes, Insert/Append (the pending row appears), Post of a new row, Cancel
//   of a new row, Delete, EmptyTable: DataSetChanged (then DataSetScrolled where the row moved).
//   First/Next/Prior/Last/MoveBy/MoveToRow/GotoBookmark: DataSetScrolled.
//   A field written: RecordChanged(field). Edit (the row was reread), Post or Cancel of an edit:
//   RecordChanged(nullptr).
//   Every change of State() among browse, edit and insert: EditingChanged (before the calls above).
//   Post, CheckBrowseMode and Refresh with a pending row: UpdateData first.
// A data set never calls an observer from its destructor: remove observers before destroying it.
class TDataSetObserver {
public:
    virtual ~TDataSetObserver() = default;
    virtual void ActiveChanged() {}             // opened or closed
    virtual void DataSetChanged() {}            // rows added, removed, reread or reordered
    virtual void DataSetScrolled() {}           // the current row moved
    virtual void RecordChanged(TField *field) {} // a field of the current row changed (null: several)
    virtual void EditingChanged() {}            // the state moved between browse, edit and insert
    virtual void UpdateData() {}                // a post begins: write pending editor text into fields
};

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet *)>;
    // Identity of a stored record; 0 for none. A later record in the stored order has a greater
    // one, so a record's place can be found after it is gone.
    using TBookmark = qint64;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // Field objects. Those added before Open (never while open) are the persistent field objects:
    // they bind to the stored fields by name and keep their own Required flags. Without any, Open
    // makes one per stored field, required as the table's definition says. Writing a field needs
    // edit or insert state; an auto-increment field is filled by the table and cannot be written.
    TField *AddField(const QString &name, TFieldType type, int size = 0, bool required = false);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField *Fields(int index) const { return fields_.at(static_cast<size_t>(index)).get(); }
    TField *FindField(const QString &name) const; // null when missing (names without regard to case)
    TField *FieldByName(const QString &name) const; // EDatabaseError "Feld '%s' nicht gefunden"

    // Opening and closing. A closed data set raises EDatabaseError with the class library's
    // closed-data-set message for every row operation.
    void Open();
    void Close();
    bool Active() const { return state_ != dsInactive; }
    TDataSetState State() const { return state_; }

    // Navigation; each move first ends a pending edit (CheckBrowseMode) and runs BeforeScroll, then
    // AfterScroll. First sets Bof, Last sets Eof; Next on the last row sets Eof, Prior on the first
    // sets Bof, without moving. A move that cannot end the pending row (inside its own Post) does
    // nothing.
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    int RecordCount() const; // stored rows of the current view
    int RecNo() const;       // 1-based position of the current row; 0 when there is none

    // Editing. Edit takes the current record's lock and rereads the record (a record deleted
    // meanwhile is the engine's error); on a data set without rows it begins a new row instead; in
    // edit or insert state it does nothing. Insert begins a new row before the current one, Append
    // one after the last; both first end a pending row (CheckBrowseMode). A new row starts empty
    // and unchanged, then AfterInsert runs. Post tells the observers UpdateData, checks the
    // required field objects in field-object order, runs BeforePost, then writes the row in one
    // durable transaction (the table checks its own required fields there); a posted new row goes
    // to the end of the stored order and stays the current row. Cancel drops the pending changes
    // (and a new row). Delete removes the current stored record (dropping an edit of it) or
    // cancels a new row.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Delete after a question: confirm runs first and may wait in a nested message loop, where
    // the rows can be reread or appended to and the current row can move. When it agrees, the
    // row that was current when it was asked goes: a stored record is deleted (after a move to
    // it), a new row that is still pending is dropped, and one that was posted meanwhile is
    // deleted as stored. When that row is gone by then (deleted, or a new row dropped), nothing
    // is deleted. True when a row went.
    bool DeleteConfirmed(const std::function<bool()> &confirm);
    // Rereads the rows. A pending edit or insert is posted first when it holds changes and
    // cancelled when it holds none; the current row stays on its record while that still exists,
    // and otherwise moves to the first record after its place (Eof when none is left there), so a
    // walk never comes back to a row it has passed. Inside this data set's own Post (a
    // before-post handler that waits in a message box) the row is left to that post, and the
    // rows are reread once it has written the row.
    void Refresh();
    // Posts a pending row that holds changes, cancels one that holds none. While this data set
    // is inside its own Post (a before-post handler that waits in a message box), a nested
    // CheckBrowseMode or Refresh leaves the row to that post and does nothing, so the row is
    // written once.
    void CheckBrowseMode();
    // Tells the observers UpdateData, as a post does first, so that a pending row holds what an
    // open editor shows; nothing else happens. Does nothing unless a row is pending.
    void UpdateRecord();
    bool Modified() const { return modified_; }

    bool GotoBookmark(TBookmark bookmark); // a move; false (and no move) when the record is gone

    // Events, bound by the form that owns the data set.
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost,
        BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, AfterOpen,
        BeforeClose;

    // Row access for data-aware controls, without moving the current row. Rows are numbered from 0
    // in the view: the stored rows in their order, with a pending new row at its place. The
    // current row shows its pending values.
    int RowCount() const;
    int CurrentRow() const; // -1 when there is no row
    bool IsPendingRow(int row) const; // the row being inserted
    QVariant RowValue(int row, int fieldIndex) const;
    TBookmark RowBookmark(int row) const;
    // A move like First/Next: CheckBrowseMode, BeforeScroll, AfterScroll. The row is taken by its
    // record, so it is found even when ending a pending new row reorders the view. Moving to the
    // current row does nothing.
    void MoveToRow(int row);

    void AddObserver(TDataSetObserver *observer);
    void RemoveObserver(TDataSetObserver *observer);

protected:
    // What a concrete data set supplies. Values are stored values, normalised as TField does.
    struct StoredRow {
        TBookmark bookmark = 0;
        qint64 version = 0;           // the record's write count, 0 when not known
        std::vector<QVariant> values; // by stored field number (0-based)
    };
    struct StoredField {
        QString name;
        TFieldType type = ftUnknown;
        int size = 0;
        bool required = false;
    };

    virtual void DoOpen(std::vector<StoredField> &layout) = 0;  // opens, fills the stored layout
    virtual void DoClose() = 0;                                 // never raises
    // All stored rows in stored order (bookmarks ascending), in place of the rows of the last read
    // (empty at Open);
    // rows that nobody changed since may be kept as they are. Records found damaged are left out.
    virtual void DoReadAll(PackedRows &rows) = 0;
    // Raises the error for damaged records that the reads have left out and that it has not
    // raised before; called once a refresh has put the rows in place.
    virtual void DoReportDamage() {}
    // False when nothing was stored by anybody else since the last DoReadAll, so a refresh may
    // keep the rows it has (this data set's own writes are already in them).
    virtual bool DoChangedSinceRead() { return true; }
    enum class TRowRead { Found, Deleted, Damaged };
    virtual TRowRead DoReadRow(TBookmark bookmark, StoredRow &row) = 0;
    [[noreturn]] virtual void DoRaiseRecordDeleted() = 0; // the error for a record deleted meanwhile
    [[noreturn]] virtual void DoRaiseRecordDamaged() = 0; // the error for a damaged record
    virtual void DoLockRecord(TBookmark bookmark) = 0;   // with the session's retries, or raise
    virtual void DoUnlockRecord(TBookmark bookmark) = 0; // never raises
    // One durable transaction each. The row comes back as stored (values normalised to the
    // stored sizes, auto-increment values assigned).
    virtual void DoUpdateRow(StoredRow &row) = 0;
    virtual TBookmark DoInsertRow(StoredRow &row) = 0;
    virtual void DoDeleteRow(TBookmark bookmark) = 0; // raises when the record is gone

    // The data set's state, for the concrete class.
    TBookmark CurrentBookmark() const;
    TBookmark LockedBookmark() const { return lockedBookmark_; }
    bool InsidePost() const { return posting_; }
    void CheckActive() const;
    // The stored rows as this data set holds them (its last read and its own writes since).
    const PackedRows &StoredRows() const { return rows_; }
    // Drops every row and any pending one, as after deleting all records.
    void ClearRows();
    // Closes without events and without telling observers (for the concrete class's destructor).
    void CloseSilently();
    void NotifyDataSetChanged();

private:
    friend class TField;
    void SetFieldValue(TField *field, const QVariant &value);
    QVariant FieldValue(const TField *field) const;
    bool FieldIsNull(const TField *field) const;
    PackedRow Pack(const StoredRow &row) const;
    int StoredIndexOf(const TField *field) const;
    void BindFields(const std::vector<StoredField> &layout);
    void SetState(TDataSetState state);
    bool ReadAll(TBookmark keepOn);
    void CheckRequiredFields() const;
    bool BeginMove();
    void EndMove();
    void MoveTo(int index);
    void BeginNewRow(bool atEnd);
    // Ends a pending row: browse state, and the observers told (rows changed, or the record).
    void ReturnToBrowse(bool rowsChanged);
    void PostPendingRow();
    void ReleaseRecordLock();
    // The current row once the record gone has left the rows: the first after its place, or the
    // last with Eof when none is after it.
    void PlaceAfter(TBookmark gone);
    int IndexOfBookmark(TBookmark bookmark) const;
    int StoredIndexOfRow(int row) const;
    template <typename F> void Notify(F f);

    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<int> fieldToStored_; // field object index -> stored field number
    std::vector<StoredField> layout_;
    PackedRows rows_;
    std::vector<QVariant> buffer_; // pending values of the current row, by stored field number
    std::vector<TDataSetObserver *> observers_;
    TDataSetState state_ = dsInactive;
    int current_ = -1;  // index into rows_ of the current row; in insert state the row to go back to
    int insertAt_ = -1; // in insert state: the view position of the new row
    bool eof_ = true;
    bool bof_ = true;
    bool modified_ = false;
    bool persistentFields_ = false;
    bool posting_ = false;
    bool refreshAfterPost_ = false;
    TBookmark lockedBookmark_ = 0;
    // Each new row gets a number; the last one posted keeps it beside the record it became.
    qint64 newRowNumber_ = 0;
    qint64 postedNewRowNumber_ = 0;
    TBookmark postedNewRowBookmark_ = 0;
};

} // namespace db
