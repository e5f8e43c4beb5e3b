// The data source that links data-aware controls to a data set, the link those controls hold, and
// the record navigator. A data source must be destroyed (or given another data set) before its
// data set goes; a form's Free does so, since its components go before its own members.
#pragma once

#include "Controls.h"
#include "db/DataSet.h"

#include <QToolButton>
#include <array>
#include <vector>

namespace vcl {

class TDataSource;

// A data-aware control's link to its data source: the data set's notifications arrive here.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return source_; }
    void SetDataSource(TDataSource *source);
    // The linked data set, or null; DataSetActive tells whether it is open.
    db::TDataSet *LinkedDataSet() const;
    bool DataSetActive() const;

    virtual void ActiveChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled() {}
    virtual void RecordChanged(db::TField *field) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    TDataSource *source_ = nullptr;
};

class TDataSource : public QObject, private db::TDataSetObserver {
public:
    explicit TDataSource(QObject *owner = nullptr) : QObject(owner) {}
    ~TDataSource() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    db::TDataSet *DataSet() const { return dataSet_; }
    void SetDataSet(db::TDataSet *dataSet);
    db::TDataSetState State() const { return dataSet_ ? dataSet_->State() : db::dsInactive; }
    // Typing in a data-aware control puts the row into edit state.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }

    std::function<void(TObject *Sender, db::TField *Field)> OnDataChange;
    TNotifyEvent OnStateChange;

private:
    friend class TDataLink;
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(db::TField *field) override;
    void EditingChanged() override;
    void UpdateData() override;
    template <class F> void toLinks(F f);

    db::TDataSet *dataSet_ = nullptr;
    std::vector<TDataLink *> links_;
    bool autoEdit_ = true;
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TButtonSet = Set<TNavigateBtn>;
inline constexpr TButtonSet AllNavigatorButtons{nbFirst, nbPrior, nbNext, nbLast, nbInsert,
                                                nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};

// The record navigator: up to ten buttons that move through, change and refresh the data set.
// Its delete asks "Datensatz löschen?" (caption "Bestätigung", "OK" and "Abbrechen") and deletes
// on every answer but "Abbrechen".
class TDBNavigator : public TControlOf<QWidget>, public TDataLink {
public:
    explicit TDBNavigator(QWidget *parent);

    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool confirm) { confirmDelete_ = confirm; }
    // The button's hint ("Erster Datensatz", ...).
    QString ButtonHint(TNavigateBtn button) const;
    QToolButton *Button(TNavigateBtn button) const { return buttons_[button]; }
    bool ButtonEnabled(TNavigateBtn button) const { return buttons_[button]->isEnabled(); }
    // As a press of the button.
    void BtnClick(TNavigateBtn button);

    std::function<void(TObject *Sender, TNavigateBtn Button)> OnClick;

    void ActiveChanged() override { updateButtons(); }
    void DataSetChanged() override { updateButtons(); }
    void DataSetScrolled() override { updateButtons(); }
    void EditingChanged() override { updateButtons(); }
    void RecordChanged(db::TField *) override { updateButtons(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateButtons();
    void layoutButtons();
    void act(TNavigateBtn button);
    std::array<QToolButton *, 10> buttons_{};
    TButtonSet visible_ = AllNavigatorButtons;
    bool confirmDelete_ = true;
};

} // namespace vcl
