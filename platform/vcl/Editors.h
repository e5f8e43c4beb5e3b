// The editors of the forms: the one-line text editor, the time editor with its validation, their
// shared look (the edit style controller), and the month calendar.
#pragma once

#include "Controls.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPointer>
#include <QTimeEdit>

namespace vcl {

// The editors' invalid-input error: raised when a validation handler refuses an entry.
class EdxEditInvalidInput : public rtl::Exception {
    using Exception::Exception;
};

enum TdxEditBorderStyle { xbsNone, xbsSingle, xbsThick, xbsFlat, xbs3D };

// The look that several editors share: a flat border that lights up under the mouse.
class TdxEditStyleController : public QObject {
public:
    explicit TdxEditStyleController(QObject *owner = nullptr) : QObject(owner) {}
    void SetBorderStyle(TdxEditBorderStyle style);
    void SetHotTrack(bool hotTrack);
    void SetName(const QString &name) { setObjectName(name); }

    // Editors register here to follow the controller's changes.
    void Attach(QWidget *editor);

private:
    void apply();
    TdxEditBorderStyle borderStyle_ = xbsSingle;
    bool hotTrack_ = false;
    std::vector<QPointer<QWidget>> editors_;
};

// One-line text editor; OnChange runs on every change of its text, by the user or by code. An
// error of a handler run by SetText reaches its caller.
class TdxEdit : public TControlOf<QLineEdit> {
public:
    explicit TdxEdit(QWidget *parent);
    QString Text() const { return text(); }
    void SetText(const QString &text);

    TNotifyEvent OnChange;

private:
    ChangeEvents changes_;
};

// Typing into an "hh:mm:ss" time editor as into a masked time field: a digit overwrites the one
// at the caret (stepping over a colon) and the caret moves on; a colon moves to the next part, and
// after a part's first digit makes that digit the whole part; a first digit too high to begin two
// ("7" for hours) is the whole part at once. A digit that makes no time is refused, and so is
// every other printable key. Everything else (arrows, Home, End, steps) stays with the editor.
class TimeFieldKeys {
public:
    // True when the key was taken (or refused); false for the editor's own handling. typed tells
    // whether a digit went into the time.
    bool Key(QTimeEdit *editor, QKeyEvent *event, bool *typed = nullptr);
    void Reset() { loneDigitAt_ = -1; } // the editor got the focus afresh

private:
    int loneDigitAt_ = -1; // where a part's first digit was just typed
};

using TdxEditValidateEvent = std::function<void(TObject *Sender, QString &ErrorText, bool &Accept)>;

// Time editor ("hh:mm:ss"), typed into as a masked field (TimeFieldKeys). When the focus moves
// from it to another control of its window after its text was changed, OnValidate runs with
// Accept preset true; the focus leaving with the window (a pop-up closing) checks nothing. A refusal beeps, puts the editor back to the
// last accepted time, keeps the focus and raises EdxEditInvalidInput with the error text, which
// the application's default handler shows.
class TdxTimeEdit : public TControlOf<QTimeEdit> {
public:
    explicit TdxTimeEdit(QWidget *parent);
    // The time of day the editor shows, as a date-time fraction.
    rtl::TDateTime Time() const;
    void SetTime(rtl::TDateTime value);
    void SetStyleController(TdxEditStyleController *controller);

    TdxEditValidateEvent OnValidate;
    TNotifyEvent OnChange;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void validate();
    TimeFieldKeys keys_;
    QTime accepted_;
    bool validating_ = false;
};

// Month calendar; its date is a whole day (midnight) from 1 January 1 to 31 December 9999. It is
// driven by the mouse and the arrow and page keys; typed digits are refused.
class TMonthCalendar : public TControlOf<QCalendarWidget> {
public:
    explicit TMonthCalendar(QWidget *parent);
    rtl::TDateTime Date() const;
    void SetDate(rtl::TDateTime value);

    TNotifyEvent OnClick;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace vcl
