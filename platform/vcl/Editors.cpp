// The text and time editors, their style controller and the month calendar.
#include "Editors.h"

#include "Forms.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLocale>
#include <QStyleOptionSpinBox>
#include <QTimer>

namespace vcl {

// ---------------------------------------------------------------------------------------------
// Style controller

void TdxEditStyleController::SetBorderStyle(TdxEditBorderStyle style)
{
    borderStyle_ = style;
    apply();
}

void TdxEditStyleController::SetHotTrack(bool hotTrack)
{
    hotTrack_ = hotTrack;
    apply();
}

void TdxEditStyleController::Attach(QWidget *editor)
{
    editors_.emplace_back(editor);
    apply();
}

void TdxEditStyleController::apply()
{
    // The desktop style's thin frame is the flat border; it lights up under the mouse with
    // hot tracking.
    for (const auto &e : editors_) {
        if (!e)
            continue;
        e->setAttribute(Qt::WA_Hover, hotTrack_);
        if (auto *line = qobject_cast<QLineEdit *>(e.data()))
            line->setFrame(borderStyle_ != xbsNone);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(e.data()))
            spin->setFrame(borderStyle_ != xbsNone);
    }
}

// ---------------------------------------------------------------------------------------------
// TdxEdit

TdxEdit::TdxEdit(QWidget *parent) : TControlOf<QLineEdit>(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString &) { changes_.Notify(this, OnChange, this); });
}

void TdxEdit::SetText(const QString &text)
{
    if (text != this->text())
        changes_.FromCode([&] { setText(text); });
}

void TdxEdit::SetStyleController(TdxEditStyleController *controller)
{
    style_ = controller;
    if (controller)
        controller->Attach(this);
}

// ---------------------------------------------------------------------------------------------
// TdxTimeEdit

TdxTimeEdit::TdxTimeEdit(QWidget *parent) : TControlOf<QTimeEdit>(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
    setTime(QTime(0, 0));
    accepted_ = time();
    connect(this, &QTimeEdit::timeChanged, this, [this](QTime) { Fire(this, OnChange, this); });
}

rtl::TDateTime TdxTimeEdit::Time() const
{
    return rtl::FromQTime(time());
}

void TdxTimeEdit::SetTime(rtl::TDateTime value)
{
    setTime(rtl::ToQTime(rtl::TimeOf(value)));
    accepted_ = time();
}

void TdxTimeEdit::SetStyleController(TdxEditStyleController *controller)
{
    style_ = controller;
    if (controller)
        controller->Attach(this);
}

void TdxTimeEdit::resizeEvent(QResizeEvent *event)
{
    QTimeEdit::resizeEvent(event);
    // The whole time stays readable beside the spin buttons.
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, this);
    const QFont base = parentWidget() ? parentWidget()->font() : QApplication::font();
    const QFont fitted = FitFont(base, QStringLiteral("00:00:00"), field.width() - 8, 70);
    if (fitted != font())
        setFont(fitted);
}

void TdxTimeEdit::focusInEvent(QFocusEvent *event)
{
    QTimeEdit::focusInEvent(event);
    update();
}

void TdxTimeEdit::focusOutEvent(QFocusEvent *event)
{
    QTimeEdit::focusOutEvent(event); // takes the typed text as the time
    update();
    // Only a move to another control of the window counts; switching windows checks nothing.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    validate();
}

void TdxTimeEdit::validate()
{
    if (validating_ || time() == accepted_)
        return;
    validating_ = true;
    QString errorText = QStringLiteral("Ungültige Eingabe");
    bool accept = true;
    if (!Fire(this, OnValidate, this, errorText, accept))
        accept = false, errorText.clear();
    if (accept) {
        accepted_ = time();
    } else {
        QApplication::beep();
        setTime(accepted_);
        setFocus(Qt::OtherFocusReason);
        // The error reaches the default handler once the focus change is over, as an error raised
        // in a window message does.
        if (!errorText.isNull())
            QTimer::singleShot(0, this, [this, errorText] {
                Guarded(this, [&] { throw EdxEditInvalidInput(errorText); });
            });
    }
    validating_ = false;
}

// ---------------------------------------------------------------------------------------------
// TMonthCalendar

TMonthCalendar::TMonthCalendar(QWidget *parent) : TControlOf<QCalendarWidget>(parent)
{
    setLocale(QLocale(QLocale::German, QLocale::Germany));
    setFirstDayOfWeek(Qt::Monday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    connect(this, &QCalendarWidget::clicked, this, [this](QDate) { Fire(this, OnClick, this); });
}

rtl::TDateTime TMonthCalendar::Date() const
{
    return rtl::FromQDate(selectedDate());
}

void TMonthCalendar::resizeEvent(QResizeEvent *event)
{
    QCalendarWidget::resizeEvent(event);
    // Seven day columns share the width; a narrow calendar narrows its font to keep "Mi." whole.
    const QFont base = parentWidget() ? parentWidget()->font() : QApplication::font();
    const QFont fitted = FitFont(base, QStringLiteral("Mo."), std::max(0, (width() - 4) / 7 - 10), 65);
    if (fitted != font())
        setFont(fitted);
}

void TMonthCalendar::SetDate(rtl::TDateTime value)
{
    const QDate date = rtl::ToQDate(rtl::DateOf(value));
    setSelectedDate(date);
    setCurrentPage(date.year(), date.month());
}

} // namespace vcl
