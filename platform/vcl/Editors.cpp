// The text and time editors, their style controller and the month calendar.
#include "Editors.h"

#include "Forms.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <algorithm>
#include <utility>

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

// ---------------------------------------------------------------------------------------------
// Typing a time

bool TimeFieldKeys::Key(QTimeEdit *editor, QKeyEvent *event, bool *typed)
{
    if (typed)
        *typed = false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QString key = event->text();
    auto *line = editor->findChild<QLineEdit *>();
    if (key.size() != 1 || !key.at(0).isPrint() || mods != Qt::NoModifier || !line || editor->isReadOnly()) {
        loneDigitAt_ = -1;
        return false;
    }
    const QChar c = key.at(0);
    const int loneDigitAt = std::exchange(loneDigitAt_, -1);
    if (!c.isDigit() && c != u':')
        return true; // a mask takes nothing else

    const QString format = QStringLiteral("HH:mm:ss");
    QString text = editor->time().toString(format);
    int pos = std::clamp(line->hasSelectedText() ? line->selectionStart() : line->cursorPosition(), 0, 8);
    int caret = pos;
    if (c == u':') {
        if (loneDigitAt >= 0 && pos == loneDigitAt + 1) {
            text[loneDigitAt + 1] = text[loneDigitAt];
            text[loneDigitAt] = u'0';
            caret = loneDigitAt + 3;
        } else {
            caret = pos <= 2 ? 3 : pos <= 5 ? 6 : 8;
        }
    } else {
        if (pos == 2 || pos == 5)
            ++pos; // over the colon
        if (pos >= 8)
            return true; // the mask is full
        const int part = pos / 3;
        const bool first = pos % 3 == 0;
        const int max = part == 0 ? 23 : 59;
        text[pos] = c;
        caret = pos + 1;
        if (text.mid(part * 3, 2).toInt() > max) {
            if (!first) {
                QApplication::beep();
                return true;
            }
            if (c.digitValue() * 10 > max) {
                text[pos] = u'0'; // "7" for hours is 07
                text[pos + 1] = c;
                caret = pos + 2;
            } else {
                text[pos + 1] = u'0'; // "2" over 19 is 20 until the next digit
            }
        }
        if (first && caret == pos + 1)
            loneDigitAt_ = pos;
        if (typed)
            *typed = true;
    }
    editor->setTime(QTime::fromString(text, format));
    line->deselect();
    line->setCursorPosition(std::min(caret, 8));
    return true;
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
    keys_.Reset();
    QTimeEdit::focusInEvent(event);
    update();
}

void TdxTimeEdit::focusOutEvent(QFocusEvent *event)
{
    QTimeEdit::focusOutEvent(event); // takes the typed text as the time
    update();
    // Only a move to another control of the window counts; switching windows checks nothing, nor
    // does the window closing under the editor (whoever closes it reads the time as it stands).
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    const QWidget *to = QApplication::focusWidget();
    if (!to || to->window() != window())
        return;
    validate();
}

void TdxTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (!keys_.Key(this, event))
        QTimeEdit::keyPressEvent(event);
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
    // Only days that a date-time value holds. Digits typed into the month are refused: the
    // calendar's own typing box reads some of them as no date at all and jumps to its first day.
    setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    setDateEditEnabled(false);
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
