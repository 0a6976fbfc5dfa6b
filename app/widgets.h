#pragma once

// The controls of the window, as thin Qt widgets that behave the way the window needs where Qt's
// own behaviour differs: buttons clicked by Enter, edits that select their text on focus, a combo
// box that announces its drop-down and tells a pick from typing, panels and labels.

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A single-line edit as Windows has it: no length limit, and pasted, dropped or composed text
// keeps only its first line, so a line break, CR or NUL never gets in from the user. Text that
// the program sets is kept whole.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent);

    // Inserts the clipboard's text up to its first line break, as Ctrl+V, Shift+Insert and the
    // context menu do.
    void pasteFirstLine();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void insertFirstLine(const QString& text);
};

// The text up to its first CR, LF or NUL.
QString firstLineOf(const QString& text);

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent);

    // Whether the latest change of the text came from picking an item of the list (by mouse or
    // arrow key) rather than from typing.
    bool changeWasPick() const { return changeWasPick_; }

    // Replaces the list; the text of the edit part stays as it was.
    void setItems(const QStringList& items);

    // Empties the text and forgets the position in the list, so that Down starts again at the
    // first item.
    void clearText();

    void showPopup() override;

protected:
    // Only a combo box that has the focus takes the wheel; otherwise the wheel does nothing.
    void wheelEvent(QWheelEvent* event) override;

signals:
    void dropDown(); // the list is about to open
    void changed();  // the user changed the text, by typing or by picking an item

private:
    bool changeWasPick_ = false;
};

// A word-wrapped label with its lines centred, 13 pixels apart as in the window's layout; a word
// longer than the label's width is broken where it must.
class TWrappedLabel : public QLabel {
    Q_OBJECT
public:
    TWrappedLabel(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A group box as Windows draws it: an etched frame with the caption set into its top edge.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TPanel : public QFrame {
    Q_OBJECT
public:
    TPanel(QWidget* parent, const QColor& colour);
};

// A label; opaque ones paint their parent's colour behind the text.
QLabel* makeLabel(QWidget* parent, const QString& text, QRect geometry, bool opaque);
