/*
 * Adapts Qt's controls to the window. In the edit, the ways a user can bring in text from outside
 * (paste key, middle click, context menu, input method) are each caught and cut by firstLineOf
 * before the base class stores anything. The combo box uses that edit as its text part and reports
 * typing and picking through one changed() signal, setting changeWasPick_ first so that a slot can
 * tell them apart. The labels and the group box paint themselves with fixed spacing.
 */
#include "app/widgets.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>
#include <QWheelEvent>

#include <limits>

TButton::TButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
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
    // QLineEdit otherwise stops at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
    // A Windows edit takes no dropped text.
    setAcceptDrops(false);
}

// "ab\r\ncd" gives "ab", a text without a break comes back whole, and one that starts with a break
// gives an empty string.
QString firstLineOf(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')
           && text[end] != QChar(0))
        ++end;
    return text.left(end);
}

void TEdit::insertFirstLine(const QString& text)
{
    // An empty text still goes on when something is selected, because inserting it deletes the
    // selection, as pasting over it would.
    if (isReadOnly() || (text.isEmpty() && !hasSelectedText()))
        return;
    insert(firstLineOf(text));
}

void TEdit::pasteFirstLine()
{
    insertFirstLine(QGuiApplication::clipboard()->text());
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFirstLine();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // Only platforms with a separate mouse selection, such as X11, take this path; elsewhere the
    // base class handles the button.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // Dropping the selection first makes the text go in at the caret instead of replacing what
        // was selected.
        deselect();
        insertFirstLine(QGuiApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // popup returns at once and the menu belongs to the caller, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            // Qt's own paste must be disconnected, or one click would paste twice, once uncut.
            disconnect(action, &QAction::triggered, this, &QLineEdit::paste);
            connect(action, &QAction::triggered, this, &TEdit::pasteFirstLine);
        }
    }
    menu->popup(event->globalPos());
}

void TEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = firstLineOf(event->commitString());
    if (commit.size() == event->commitString().size()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The event is rebuilt with the shortened commit text; the text still being composed, its
    // attributes and the replaced range carry over unchanged.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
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
    // This replaces the edit that setEditable made, so it has to come before the connection to
    // lineEdit() below, which would otherwise be lost with the old edit.
    setLineEdit(new TEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(12);
    // A wheel turned over the box does not take the focus to it.
    setFocusPolicy(Qt::StrongFocus);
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
    // Refilling the list changes the edit part, so the text is saved before and put back last,
    // with no item current.
    const QString text = currentText();
    clear();
    addItems(items);
    setCurrentIndex(-1);
    setEditText(text);
}

void TComboBox::clearText()
{
    setCurrentIndex(-1);
    setEditText(QString());
}

void TComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        // Accepting the event keeps it from passing on to the parent, so the wheel has no effect
        // there either.
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TComboBox::showPopup()
{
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
    // Each pass lays out one line as wide as the label and places it 13 pixels below the one
    // before; an invalid line means the text is used up.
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

TGroupBox::TGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The frame starts at half the text height, so that its top edge runs through the middle of
    // the caption: with a height of 16 it starts at 8.
    const int top = metrics.height() / 2;
    const QRect frame(0, top, width() - 1, height() - top - 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    // The light rectangle lies one pixel right of and below the dark one, which gives the etched
    // look. The frame was made a pixel smaller to leave room for it.
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    const QRect caption(8, 0, metrics.horizontalAdvance(title()) + 2, metrics.height());
    // Filled after the frame is drawn, to clear the line behind the caption before the text goes
    // on.
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, title());
}

TPanel::TPanel(QWidget* parent, const QColor& colour)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // The colour goes into a copy of the palette, which takes effect only through setPalette.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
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
