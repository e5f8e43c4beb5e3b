// The data-set layer: the rows of a data set in memory, the current row and its pending values,
// the states browse, edit and insert with their events, and the notifications for controls. The
// stored rows come from the concrete data set (TDBISAMTable) in one read; moving is in memory.
#include "DataSet.h"
#include "PackedRow.h"

#include "rtl/Messages.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace db {

namespace {

// The class library's messages that only the data-set layer raises.
constexpr const char *FieldTypeMismatch = "Typ für Feld '%s' stimmt nicht überein";
constexpr const char *DataSetEmpty = "Operation bei einer leeren Datenmenge nicht möglich";
constexpr const char *FieldsWhileOpen = "Operation bei geöffneter Datenmenge nicht möglich";

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Clears a flag when the scope ends, also by an error.
class FlagScope {
public:
    explicit FlagScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &flag_;
};

void fire(const TDataSet::TDataSetNotifyEvent &event, TDataSet *dataSet)
{
    if (event)
        event(dataSet);
}

} // namespace

TDataSet::TDataSet() = default;

// The concrete class closes (CloseSilently) in its own destructor; nothing virtual runs here.
TDataSet::~TDataSet() = default;

template <typename F> void TDataSet::Notify(F f)
{
    if (observers_.empty())
        return;
    // An observer may remove itself (or another) while it is told.
    const std::vector<TDataSetObserver *> copy = observers_;
    for (TDataSetObserver *observer : copy) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            f(observer);
    }
}

void TDataSet::AddObserver(TDataSetObserver *observer)
{
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TDataSet::RemoveObserver(TDataSetObserver *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TDataSet::NotifyDataSetChanged()
{
    Notify([](TDataSetObserver *o) { o->DataSetChanged(); });
}

// ---- field objects ----

TField *TDataSet::AddField(const QString &name, TFieldType type, int size, bool required)
{
    if (Active())
        throw rtl::EDatabaseError(text(FieldsWhileOpen));
    if (!persistentFields_)
        fields_.clear(); // field objects made by an earlier Open give way to the form's own
    persistentFields_ = true;
    auto field = std::make_unique<TField>(this, name, type, size, required);
    field->index_ = static_cast<int>(fields_.size());
    fields_.push_back(std::move(field));
    return fields_.back().get();
}

TField *TDataSet::FindField(const QString &name) const
{
    for (const auto &field : fields_) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        throw rtl::EDatabaseError(rtl::Fmt(text(rtl::msg::FieldNotFound), name));
    return field;
}

int TDataSet::StoredIndexOf(const TField *field) const
{
    return fieldToStored_.at(static_cast<size_t>(field->index_));
}

QVariant TDataSet::FieldValue(const TField *field) const
{
    if (state_ == dsInactive)
        return {};
    const size_t stored = static_cast<size_t>(StoredIndexOf(field));
    if (state_ == dsEdit || state_ == dsInsert)
        return buffer_[stored];
    if (current_ < 0)
        return {};
    return rows_[static_cast<size_t>(current_)].Value(stored, layout_[stored].type);
}

bool TDataSet::FieldIsNull(const TField *field) const
{
    if (state_ == dsInactive)
        return true;
    const size_t stored = static_cast<size_t>(StoredIndexOf(field));
    if (state_ == dsEdit || state_ == dsInsert)
        return buffer_[stored].isNull();
    return current_ < 0 || rows_[static_cast<size_t>(current_)].IsNull(stored);
}

PackedRow TDataSet::Pack(const StoredRow &row) const
{
    PackedRow::Builder builder;
    builder.Begin(layout_.size());
    for (size_t i = 0; i < layout_.size(); ++i)
        builder.AddValue(i < row.values.size() ? row.values[i] : QVariant(), layout_[i].type);
    return builder.Finish(row.bookmark, row.version);
}

void TDataSet::SetFieldValue(TField *field, const QVariant &value)
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        throw rtl::EDatabaseError(text(rtl::msg::NotEditing));
    const int stored = StoredIndexOf(field);
    const StoredField &def = layout_[static_cast<size_t>(stored)];
    // The field object's own size rules what it reads back; the stored size still bounds it.
    int size = field->Size() > 0 ? field->Size() : def.size;
    if (def.size > 0)
        size = std::min(size, def.size);
    buffer_[static_cast<size_t>(stored)] = NormaliseFieldValue(def.type, size, value);
    modified_ = true;
    Notify([field](TDataSetObserver *o) { o->RecordChanged(field); });
}

void TDataSet::BindFields(const std::vector<StoredField> &layout)
{
    auto storedIndex = [&layout](const QString &name) {
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    };
    std::vector<int> map;
    if (persistentFields_) {
        for (const auto &field : fields_) {
            const int at = storedIndex(field->FieldName());
            if (at < 0)
                throw rtl::EDatabaseError(rtl::Fmt(text(rtl::msg::FieldNotFound), field->FieldName()));
            if (layout[static_cast<size_t>(at)].type != field->DataType())
                throw rtl::EDatabaseError(rtl::Fmt(text(FieldTypeMismatch), field->FieldName()));
            map.push_back(at);
        }
    } else {
        // Field objects made at an earlier Open stay (controls may hold them) while they still fit.
        bool same = fields_.size() == layout.size();
        for (size_t i = 0; same && i < layout.size(); ++i) {
            same = fields_[i]->FieldName() == layout[i].name && fields_[i]->DataType() == layout[i].type &&
                   fields_[i]->Size() == layout[i].size;
        }
        if (!same) {
            fields_.clear();
            for (const StoredField &def : layout) {
                auto field = std::make_unique<TField>(this, def.name, def.type, def.size, def.required);
                field->index_ = static_cast<int>(fields_.size());
                fields_.push_back(std::move(field));
            }
        }
        for (size_t i = 0; i < layout.size(); ++i)
            map.push_back(static_cast<int>(i));
    }
    fieldToStored_ = std::move(map);
}

// ---- opening and closing ----

void TDataSet::CheckActive() const
{
    if (state_ == dsInactive)
        throw rtl::EDatabaseError(text(rtl::msg::DataSetClosed));
}

void TDataSet::Open()
{
    if (Active())
        return;
    std::vector<StoredField> layout;
    DoOpen(layout);
    PackedRows rows;
    try {
        BindFields(layout);
        DoReadAll(rows);
    } catch (...) {
        DoClose();
        throw;
    }
    layout_ = std::move(layout);
    rows_ = std::move(rows);
    current_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    state_ = dsBrowse;
    Notify([](TDataSetObserver *o) { o->ActiveChanged(); });
    fire(AfterOpen, this);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    fire(BeforeClose, this);
    CloseSilently();
    Notify([](TDataSetObserver *o) { o->ActiveChanged(); });
}

void TDataSet::CloseSilently()
{
    if (!Active())
        return;
    // A pending row is dropped, as the class library does when a data set closes.
    ReleaseRecordLock();
    DoClose();
    buffer_.clear();
    rows_.clear();
    current_ = -1;
    insertAt_ = -1;
    eof_ = bof_ = true;
    modified_ = false;
    state_ = dsInactive;
}

void TDataSet::SetState(TDataSetState state)
{
    if (state_ == state)
        return;
    state_ = state;
    Notify([](TDataSetObserver *o) { o->EditingChanged(); });
}

// ---- rows ----

int TDataSet::IndexOfBookmark(TBookmark bookmark) const
{
    if (bookmark == 0)
        return -1;
    // Stored order is the order of the bookmarks (a new record gets a higher one than all others).
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), bookmark,
                                     [](const PackedRow &row, TBookmark b) { return row.Bookmark() < b; });
    return at != rows_.end() && at->Bookmark() == bookmark ? static_cast<int>(at - rows_.begin()) : -1;
}

bool TDataSet::ReadAll(TBookmark keepOn)
{
    if (!DoChangedSinceRead())
        return false;
    DoReadAll(rows_);
    const int at = IndexOfBookmark(keepOn);
    if (at < 0 && keepOn != 0) {
        PlaceAfter(keepOn);
        return true;
    }
    bof_ = eof_ = rows_.empty();
    current_ = rows_.empty() ? -1 : std::max(at, 0);
    return true;
}

void TDataSet::PlaceAfter(TBookmark gone)
{
    // The walk goes on after the record's place, never back to a row it passed.
    const PackedRows &rows = rows_; // read only: rows shared with another data set stay shared
    const auto next =
        std::partition_point(rows.begin(), rows.end(), [gone](const PackedRow &row) { return row.Bookmark() < gone; });
    bof_ = rows_.empty();
    eof_ = next == rows.end();
    current_ = rows_.empty() ? -1 : eof_ ? static_cast<int>(rows_.size()) - 1 : static_cast<int>(next - rows.begin());
}

void TDataSet::ClearRows()
{
    ReleaseRecordLock();
    rows_.clear();
    current_ = -1;
    eof_ = bof_ = true;
    ReturnToBrowse(true);
}

TDataSet::TBookmark TDataSet::CurrentBookmark() const
{
    if (state_ == dsInactive || state_ == dsInsert || current_ < 0)
        return 0;
    return rows_[static_cast<size_t>(current_)].Bookmark();
}


bool TDataSet::IsEmpty() const { return RowCount() == 0; }

int TDataSet::RecordCount() const { return static_cast<int>(rows_.size()); }

int TDataSet::RowCount() const
{
    if (state_ == dsInactive)
        return 0;
    return static_cast<int>(rows_.size()) + (state_ == dsInsert ? 1 : 0);
}

int TDataSet::CurrentRow() const
{
    if (state_ == dsInactive)
        return -1;
    return state_ == dsInsert ? insertAt_ : current_;
}

int TDataSet::RecNo() const { return CurrentRow() + 1; }

bool TDataSet::IsPendingRow(int row) const { return state_ == dsInsert && row == insertAt_; }

// The index into rows_ of a view row; -1 for the pending new row or a row out of range.
int TDataSet::StoredIndexOfRow(int row) const
{
    if (row < 0 || row >= RowCount() || IsPendingRow(row))
        return -1;
    return state_ == dsInsert && row > insertAt_ ? row - 1 : row;
}

QVariant TDataSet::RowValue(int row, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    const size_t stored = static_cast<size_t>(fieldToStored_[static_cast<size_t>(fieldIndex)]);
    if (IsPendingRow(row))
        return buffer_[stored];
    const int at = StoredIndexOfRow(row);
    if (at < 0)
        return {};
    if (state_ == dsEdit && at == current_)
        return buffer_[stored];
    return rows_[static_cast<size_t>(at)].Value(stored, layout_[stored].type);
}

TDataSet::TBookmark TDataSet::RowBookmark(int row) const
{
    const int at = StoredIndexOfRow(row);
    return at < 0 ? 0 : rows_[static_cast<size_t>(at)].Bookmark();
}

// ---- navigation ----

bool TDataSet::BeginMove()
{
    CheckActive();
    CheckBrowseMode();
    if (state_ != dsBrowse)
        return false; // inside this data set's own Post: the row belongs to that post
    fire(BeforeScroll, this);
    return true;
}

void TDataSet::EndMove()
{
    Notify([](TDataSetObserver *o) { o->DataSetScrolled(); });
    fire(AfterScroll, this);
}

void TDataSet::MoveTo(int index)
{
    current_ = rows_.empty() ? -1 : std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
}

void TDataSet::First()
{
    if (!BeginMove())
        return;
    MoveTo(0);
    bof_ = true;
    eof_ = rows_.empty();
    EndMove();
}

void TDataSet::Last()
{
    if (!BeginMove())
        return;
    MoveTo(static_cast<int>(rows_.size()) - 1);
    eof_ = true;
    bof_ = rows_.empty();
    EndMove();
}

int TDataSet::MoveBy(int distance)
{
    if (!BeginMove())
        return 0;
    int moved = 0;
    const int last = static_cast<int>(rows_.size()) - 1;
    if (rows_.empty()) {
        eof_ = bof_ = true;
    } else if (distance > 0) {
        eof_ = bof_ = false;
        moved = std::min(distance, last - current_);
        current_ += moved;
        eof_ = moved < distance;
    } else if (distance < 0) {
        eof_ = bof_ = false;
        moved = -std::min(-distance, current_);
        current_ += moved;
        bof_ = moved > distance;
    }
    EndMove();
    return moved;
}

void TDataSet::Next() { MoveBy(1); }

void TDataSet::Prior() { MoveBy(-1); }

bool TDataSet::GotoBookmark(TBookmark bookmark)
{
    CheckActive();
    if (IndexOfBookmark(bookmark) < 0)
        return false;
    if (!BeginMove())
        return false;
    const int at = IndexOfBookmark(bookmark); // ending a pending row may have reread the rows
    if (at < 0) {
        EndMove();
        return false;
    }
    MoveTo(at);
    eof_ = bof_ = false;
    EndMove();
    return true;
}

void TDataSet::MoveToRow(int row)
{
    CheckActive();
    if (row == CurrentRow() || row < 0 || row >= RowCount())
        return;
    GotoBookmark(RowBookmark(row));
}

// ---- editing ----

void TDataSet::ReleaseRecordLock()
{
    if (lockedBookmark_ == 0)
        return;
    const TBookmark bookmark = lockedBookmark_;
    lockedBookmark_ = 0;
    DoUnlockRecord(bookmark);
}

void TDataSet::Edit()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    if (rows_.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit, this);
    const TBookmark bookmark = std::as_const(rows_)[current_].Bookmark();
    DoLockRecord(bookmark);
    lockedBookmark_ = bookmark;
    StoredRow fresh;
    auto release = qScopeGuard([this] { ReleaseRecordLock(); }); // when the read fails
    const TRowRead read = DoReadRow(bookmark, fresh);
    release.dismiss();
    if (read == TRowRead::Deleted) {
        ReleaseRecordLock();
        if (ReadAll(bookmark))
            NotifyDataSetChanged();
        DoRaiseRecordDeleted();
    }
    if (read == TRowRead::Damaged) {
        // A damaged record is neither edited nor shown any longer; the walk goes on after it.
        ReleaseRecordLock();
        rows_.erase(rows_.begin() + current_);
        PlaceAfter(bookmark);
        NotifyDataSetChanged();
        Notify([](TDataSetObserver *o) { o->DataSetScrolled(); });
        DoRaiseRecordDamaged();
    }
    rows_[static_cast<size_t>(current_)] = Pack(fresh);
    buffer_ = std::move(fresh.values);
    modified_ = false;
    SetState(dsEdit);
    Notify([](TDataSetObserver *o) { o->RecordChanged(nullptr); });
    fire(AfterEdit, this);
}

void TDataSet::BeginNewRow(bool atEnd)
{
    CheckActive();
    CheckBrowseMode();
    if (state_ != dsBrowse)
        return;
    fire(BeforeInsert, this);
    fire(BeforeScroll, this);
    insertAt_ = atEnd ? static_cast<int>(rows_.size()) : std::max(current_, 0);
    ++newRowNumber_;
    buffer_.assign(layout_.size(), QVariant());
    SetState(dsInsert);
    NotifyDataSetChanged();
    Notify([](TDataSetObserver *o) { o->DataSetScrolled(); });
    // Default expressions are not applied; the new row counts as unchanged until a write.
    modified_ = false;
    fire(AfterInsert, this);
    fire(AfterScroll, this);
}

void TDataSet::Insert() { BeginNewRow(false); }

void TDataSet::Append() { BeginNewRow(true); }

void TDataSet::CheckRequiredFields() const
{
    for (const auto &field : fields_) {
        if (field->Required && field->DataType() != ftAutoInc && field->IsNull())
            throw rtl::EDatabaseError(rtl::Fmt(text(rtl::msg::FieldRequired), field->FieldName()));
    }
}

void TDataSet::Post()
{
    CheckActive();
    if (posting_)
        return; // a nested post from inside this one's before-post handler
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    refreshAfterPost_ = false;
    PostPendingRow();
    // A refresh that came while the row was being posted rereads now that the row is written.
    if (std::exchange(refreshAfterPost_, false) && state_ == dsBrowse)
        Refresh();
}

void TDataSet::PostPendingRow()
{
    FlagScope posting(posting_);
    Notify([](TDataSetObserver *o) { o->UpdateData(); });
    CheckRequiredFields();
    fire(BeforePost, this);
    if (state_ != dsEdit && state_ != dsInsert)
        return; // the handler ended the row (or closed the data set)

    StoredRow row;
    row.values = buffer_;
    if (state_ == dsEdit) {
        row.bookmark = rows_[static_cast<size_t>(current_)].Bookmark();
        DoUpdateRow(row);
        rows_[static_cast<size_t>(current_)] = Pack(row);
        ReleaseRecordLock();
    } else {
        row.bookmark = DoInsertRow(row);
        postedNewRowNumber_ = newRowNumber_;
        postedNewRowBookmark_ = row.bookmark;
        // A posted new row takes its place at the end of the stored order and stays current.
        rows_.push_back(Pack(row));
        current_ = static_cast<int>(rows_.size()) - 1;
    }
    eof_ = bof_ = false;
    ReturnToBrowse(state_ == dsInsert);
    fire(AfterPost, this);
}

void TDataSet::ReturnToBrowse(bool rowsChanged)
{
    buffer_.clear();
    modified_ = false;
    insertAt_ = -1;
    SetState(dsBrowse);
    if (rowsChanged) {
        NotifyDataSetChanged();
        Notify([](TDataSetObserver *o) { o->DataSetScrolled(); });
    } else {
        Notify([](TDataSetObserver *o) { o->RecordChanged(nullptr); });
    }
}

void TDataSet::Cancel()
{
    CheckActive();
    if (posting_)
        return;
    if (state_ == dsEdit) {
        fire(BeforeCancel, this);
        ReleaseRecordLock();
        ReturnToBrowse(false);
        fire(AfterCancel, this);
    } else if (state_ == dsInsert) {
        fire(BeforeCancel, this);
        fire(BeforeScroll, this);
        MoveTo(current_);
        eof_ = bof_ = rows_.empty();
        ReturnToBrowse(true);
        fire(AfterCancel, this);
        fire(AfterScroll, this);
    }
}

void TDataSet::Delete()
{
    CheckActive();
    if (posting_)
        return;
    if (state_ == dsInsert) {
        Cancel(); // deleting a row that was never stored drops it
        return;
    }
    if (rows_.empty())
        throw rtl::EDatabaseError(text(DataSetEmpty));
    // An edit of this row is dropped: the row goes anyway.
    fire(BeforeDelete, this);
    fire(BeforeScroll, this);
    const TBookmark bookmark = rows_[static_cast<size_t>(current_)].Bookmark();
    const bool hadLock = lockedBookmark_ == bookmark;
    if (!hadLock) {
        ReleaseRecordLock();
        DoLockRecord(bookmark);
        lockedBookmark_ = bookmark;
    }
    {
        // A failed delete leaves the row's lock as it found it.
        auto restore = qScopeGuard([this, hadLock] {
            if (!hadLock)
                ReleaseRecordLock();
        });
        DoDeleteRow(bookmark);
        restore.dismiss();
    }
    ReleaseRecordLock();
    rows_.erase(rows_.begin() + current_);
    MoveTo(current_);
    eof_ = bof_ = rows_.empty();
    ReturnToBrowse(true);
    fire(AfterDelete, this);
    fire(AfterScroll, this);
}

bool TDataSet::DeleteConfirmed(const std::function<bool()> &confirm)
{
    CheckActive();
    const bool newRow = state_ == dsInsert;
    const qint64 number = newRowNumber_;
    TBookmark bookmark = CurrentBookmark();
    if (!confirm() || !Active() || posting_)
        return false;
    if (newRow) {
        if (state_ == dsInsert && newRowNumber_ == number) {
            Delete(); // drops it
            return true;
        }
        if (postedNewRowNumber_ != number)
            return false; // dropped meanwhile
        bookmark = postedNewRowBookmark_;
    }
    if (bookmark == 0 || IndexOfBookmark(bookmark) < 0)
        return false;
    if (CurrentBookmark() != bookmark && !GotoBookmark(bookmark))
        return false;
    Delete();
    return true;
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (posting_)
        return; // the pending row is being written by the Post that is running
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    Notify([](TDataSetObserver *o) { o->UpdateData(); });
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::UpdateRecord()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert)
        Notify([](TDataSetObserver *o) { o->UpdateData(); });
}

void TDataSet::Refresh()
{
    CheckActive();
    if (posting_) {
        refreshAfterPost_ = true;
        return;
    }
    CheckBrowseMode();
    if (state_ != dsBrowse)
        return;
    if (ReadAll(CurrentBookmark())) {
        NotifyDataSetChanged();
        Notify([](TDataSetObserver *o) { o->DataSetScrolled(); });
        DoReportDamage();
    }
}

} // namespace db
