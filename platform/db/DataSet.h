// The class library's data-set layer: field objects, data-set states and navigation, editing with
// its events, and the notifications that data-aware controls (data source, grid, navigator) follow.
// TDBISAMTable (DBISAM.h) is the one concrete data set; it keeps its rows in a table file.
#pragma once

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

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

// A field object of a data set. Values: ftString holds a QString, ftTime and ftDateTime a double
// (TDateTime), ftAutoInc an int; an empty field holds a null QVariant.
class TField {
public:
    TField(TDataSet *dataSet, QString fieldName, TFieldType type, int size, bool required);

    const QString &FieldName() const { return fieldName_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Index() const;         // position among the data set's field objects
    TDataSet *DataSet() const { return dataSet_; }
    QString DisplayLabel() const { return fieldName_; } // display labels are the field names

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
    QString DisplayText() const { return AsString(); }

private:
    TDataSet *dataSet_;
    QString fieldName_;
    TFieldType type_;
    int size_;
};

// What a data-aware control hears of its data set. Every call comes on the GUI thread, after the
// data set has changed.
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
    using TBookmark = qint64; // identity of a stored record; 0 for none

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // Field objects. Those added before Open are the persistent field objects: they bind to the
    // stored fields by name and keep their own Required flags. Without any, Open makes one per
    // stored field, required as the table's definition says.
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
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    // Navigation; each move first ends a pending edit (CheckBrowseMode) and runs BeforeScroll.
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

    // Editing. Edit takes the current record's lock and rereads the record; on a data set without
    // rows it begins a new row instead; in edit or insert state it does nothing. Insert begins a
    // new row before the current one, Append one after the last. A new row starts empty and
    // unchanged, then AfterInsert runs. Post checks the required field objects in field order,
    // then runs BeforePost, then writes the row in one durable transaction. Cancel drops the
    // pending changes (and a new row). Delete removes the current stored row.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Rereads the rows. A pending edit or insert is posted first when it holds changes and
    // cancelled when it holds none; the current row stays on its record while that still exists.
    void Refresh();
    // Posts a pending row that holds changes, cancels one that holds none. While this data set
    // is inside its own Post (a before-post handler that waits in a message box), a nested
    // CheckBrowseMode or Refresh leaves the row to that post and does nothing, so the row is
    // written once.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }

    TBookmark GetBookmark() const;
    bool GotoBookmark(TBookmark bookmark);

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
    void MoveToRow(int row); // a move like First/Next: CheckBrowseMode, BeforeScroll, AfterScroll

    void AddObserver(TDataSetObserver *observer);
    void RemoveObserver(TDataSetObserver *observer);

protected:
    // What a concrete data set supplies. Values are stored values, normalised as TField does.
    struct StoredRow {
        TBookmark bookmark = 0;
        std::vector<QVariant> values; // by stored field number (0-based)
    };
    struct StoredField {
        QString name;
        TFieldType type = ftUnknown;
        int size = 0;
        bool required = false;
    };

    virtual void DoOpen(std::vector<StoredField> &layout) = 0;  // opens, fills the stored layout
    virtual void DoClose() = 0;
    virtual void DoReadAll(std::vector<StoredRow> &rows) = 0;  // all stored rows, stored order
    virtual bool DoReadRow(TBookmark bookmark, StoredRow &row) = 0; // false: deleted meanwhile
    virtual void DoLockRecord(TBookmark bookmark) = 0;   // with the session's retries, or raise
    virtual void DoUnlockRecord(TBookmark bookmark) = 0;
    virtual void DoUpdateRow(StoredRow &row) = 0;          // one durable transaction
    virtual TBookmark DoInsertRow(StoredRow &row) = 0;     // assigns auto-increment values
    virtual void DoDeleteRow(TBookmark bookmark) = 0;

    // The data set's state, for the concrete class.
    TBookmark CurrentBookmark() const;
    bool HoldsRecordLock() const { return lockedBookmark_ != 0; }
    void CheckActive() const;
    void NotifyDataSetChanged();

private:
    friend class TField;
    void SetFieldValue(TField *field, const QVariant &value);
    QVariant FieldValue(const TField *field) const;
    int StoredIndexOf(const TField *field) const;
    void SetState(TDataSetState state);
    void ReadAll(TBookmark keepOn);
    void CheckRequiredFields();
    void BeginMove();
    void EndMove();
    void ReleaseRecordLock();
    template <typename F> void Notify(F f);

    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<int> fieldToStored_; // field object index -> stored field number
    std::vector<StoredField> layout_;
    std::vector<StoredRow> rows_;
    std::vector<QVariant> buffer_; // pending values of the current row, by stored field number
    std::vector<TDataSetObserver *> observers_;
    TDataSetState state_ = dsInactive;
    int current_ = -1;         // index into rows_ (in insert state: where the new row stands)
    int insertReturnTo_ = -1;  // the row that was current before an insert
    bool eof_ = true;
    bool bof_ = true;
    bool modified_ = false;
    bool persistentFields_ = false;
    bool posting_ = false;
    TBookmark lockedBookmark_ = 0;
};

} // namespace db
