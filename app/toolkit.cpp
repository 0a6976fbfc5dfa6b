/*
 * Adapts a few Qt controls, mostly by setting them up in the constructor and overriding one event
 * handler. The combo box has the most state: typing and picking both end in changed(), and
 * changeWasPick_ is set before the signal so that a slot can ask which it was.
 */
#include "app/toolkit.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

TButton::TButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    // Without this, a button in a dialog becomes auto-default and may answer an Enter pressed
    // elsewhere. keyPressEvent then has to provide Enter for the focused button.
    setAutoDefault(false);
    setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // A click places the caret; every other way of arriving selects the whole text.
    if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason)
        selectAll();
}

TComboBox::TComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(12);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        changeWasPick_ = false;
        emit changed();
    });
    connect(this, &QComboBox::textActivated, this, [this] {
        changeWasPick_ = true;
        emit changed();
    });
}

void TComboBox::setItems(const QStringList& items)
{
    // The text is saved first because clear empties the edit part, and adding items to an empty
    // list makes the first one current. None of these calls emits changed().
    const QString text = currentText();
    clear();
    addItems(items);
    setCurrentIndex(-1);
    setEditText(text);
}

void TComboBox::showPopup()
{
    // Emitted before the list opens, so a directly connected slot can still fill it through
    // setItems.
    emit dropDown();
    QComboBox::showPopup();
}

TWrappedLabel::TWrappedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TWrappedLabel::paintEvent(QPaintEvent*)
{
    constexpr int lineHeight = 13;
    QTextLayout layout(text(), font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines start at 0, 13, 26 and so on, whatever the font's own height, until createLine has no
    // text left.
    for (int top = 0;; top += lineHeight) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        line.setPosition(QPointF(0, top));
    }
    layout.endLayout();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}

TPanel::TPanel(QWidget* parent, const QColor& colour)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    // The Window colour set above is painted only with the background filled automatically.
    setAutoFillBackground(true);
}

QLabel* makeLabel(QWidget* parent, const QString& text, QRect geometry, bool opaque)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(opaque);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}
