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

    void SetDataSource(TDataSource *source);
    // The linked data set, or null.
    db::TDataSet *LinkedDataSet() const;

    virtual void ActiveChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled() {}
    virtual void RecordChanged(db::TField *field) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void unlink();
    TDataSource *source_ = nullptr;
};

// Typing in a data-aware control puts the row into edit state (every data source here edits so).
class TDataSource : public QObject, private db::TDataSetObserver {
public:
    explicit TDataSource(QObject *owner = nullptr) : QObject(owner) {}
    ~TDataSource() override;

    void SetName(const QString &name) { setObjectName(name); }
    db::TDataSet *DataSet() const { return dataSet_; }
    void SetDataSet(db::TDataSet *dataSet);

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
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TButtonSet = Set<TNavigateBtn>;
inline constexpr TButtonSet AllNavigatorButtons{nbFirst, nbPrior, nbNext, nbLast, nbInsert,
                                                nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};

// The record navigator: up to ten buttons that move through, change and refresh the data set.
// Its delete always asks "Datensatz löschen?" (caption "Bestätigung", "OK" and "Abbrechen") and
// deletes on every answer but "Abbrechen".
class TDBNavigator : public TControlOf<QWidget>, public TDataLink {
public:
    explicit TDBNavigator(QWidget *parent);

    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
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
};

} // namespace vcl
