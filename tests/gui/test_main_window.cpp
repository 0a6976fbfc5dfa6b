/*
 * Checks the main window as the user first meets it: places and captions of the controls, menus,
 * tab order, stacking, grid measures and a few painted pixels. The layout table is the reference
 * for two tests, which find each control by its object name and read its caption through
 * captionOf. Each test starts a fresh GuiHarness and form, so focus moves or an opened legacy
 * editor in one test do not reach another.
 */
#include "gui_harness.h"

#include "app/string_grid.h"
#include "app/widgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

namespace {

// The name is the object name given to findChild, and the rectangle is x, y, width, height. A null
// caption means that the text is not checked, while "" demands an empty one: FieldDN must start
// empty, but StringGrid1 has no caption to compare.
struct Placement {
    const char* name;
    QRect geometry;
    const char* caption;
};

// Every control's place, size and caption, relative to its parent's client area.
const Placement layout[] = {
    {"ButtonSave", {5, 147, 78, 50}, "Save"},
    {"ButtonRun", {5, 213, 78, 50}, "Run"},
    {"ButtonExit", {5, 276, 78, 50}, "Exit"},
    {"ImageUlmar", {1, 1, 131, 113}, nullptr},
    {"Label8", {153, 64, 70, 26}, nullptr},
    {"Label5", {144, -8, 279, 57}, "Quorvane "},
    {"Label7", {392, 24, 70, 27}, "v1.02"},
    {"Panel1", {238, 48, 235, 73}, nullptr},
    {"Label1", {15, 5, 198, 13}, "Enter or Delete servers from the Database"},
    {"Label2", {5, 23, 28, 13}, "Name"},
    {"Label3", {5, 45, 44, 13}, "Server IP"},
    {"FieldDN", {60, 20, 125, 21}, ""},
    {"FieldDIP", {60, 42, 125, 21}, ""},
    {"ButtonAccept", {190, 20, 40, 19}, "Enter"},
    {"ButtonDelete", {190, 42, 40, 21}, "Delete"},
    {"GroupBox1", {90, 121, 135, 24}, "Custom Gateways "},
    {"StringGrid1", {90, 136, 250, 145}, nullptr},
    {"Panel2", {90, 285, 250, 55}, nullptr},
    {"Label4", {10, 2, 234, 13}, "'Add' From Dbase To Selected 'Custom Gateway'."},
    {"Label6", {14, 15, 224, 13}, "'Remove' sets selected 'Custom Gateway' to nil."},
    {"ComboBox1", {3, 31, 134, 21}, ""},
    {"ButtonAdd", {143, 32, 50, 20}, "Add"},
    {"ButtonRemove", {197, 31, 50, 21}, "Remove"},
    {"FieldPre108", {344, 304, 137, 21}, ""},
    {"ButtonPre108", {357, 312, 110, 25}, "SC 1.00 - 1.07 Users"},
    {"ButtonPre108Done", {435, 326, 45, 16}, "Save"},
    {"LabelPre108", {352, 328, 72, 13}, "Enter Server IP"},
};

// Tries the widget classes in turn, since QWidget has no common text property. Any other class,
// and also a null widget, falls through to an empty string, because qobject_cast of null gives
// null.
QString captionOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    return {};
}

// The ampersands that mark shortcut letters are taken from a copy of the text, so the action
// itself is unchanged. A separator without text would add an empty entry and so fail a comparison.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text().remove('&');
    return texts;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsStandWhereTheLayoutPutsThem()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The leading space is part of the expected title.
        QCOMPARE(form.windowTitle(), QString(" Quorvane v1.02"));
        QCOMPARE(form.centralWidget()->size(), QSize(481, 343));
        // QRect::bottom() is top + height - 1, the last row inside the rectangle, so the + 1 asks
        // for the client area to begin directly below the menu bar.
        QCOMPARE(form.centralWidget()->geometry().top(), form.menuBar()->geometry().bottom() + 1);
        for (const Placement& p : layout) {
            auto* widget = form.findChild<QWidget*>(p.name);
            // A failed check returns from the test, so the lines below never use a null widget,
            // and the message names the missing control.
            QVERIFY2(widget, p.name);
            QCOMPARE(widget->geometry(), p.geometry);
            if (p.caption)
                QCOMPARE(captionOf(widget), QString(p.caption));
        }
        // The same size as the ImageUlmar entry in the table, so the picture and its place match
        // one to one.
        QCOMPARE(form.ImageUlmar->pixmap().size(), QSize(131, 113));
    }

    void textsFitTheirControls()
    {
        GuiHarness h;
        TForm1& form = h.start();
        for (const Placement& p : layout) {
            auto* widget = form.findChild<QWidget*>(p.name);
            const QString caption = captionOf(widget);
            // The check below measures text as a single line, which does not suit wrapped labels.
            // Label5 has its own check after the loop. A control that is not found has an empty
            // caption and is passed over here; the layout test reports it.
            if (caption.isEmpty() || qobject_cast<TWrappedLabel*>(widget) || widget == form.Label5)
                continue;
            // Buttons give up 4 pixels to their frame: ButtonAdd is 50 wide, so its caption may
            // take 46.
            const int room = qobject_cast<QAbstractButton*>(widget) ? widget->width() - 4 : widget->width();
            QVERIFY2(widget->fontMetrics().horizontalAdvance(caption) <= room, p.name);
            // One pixel of excess is allowed, so a label 13 high accepts a font 14 high.
            QVERIFY2(widget->fontMetrics().height() <= widget->height() + 1, p.name);
        }
        // The title word ends where the version begins.
        QVERIFY(form.Label5->x() + form.Label5->fontMetrics().horizontalAdvance("Quorvane") <= form.Label7->x() + 2);
    }

    void theWindowHasAFixedSizeAndNoMaximise()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(QApplication::focusWidget(), form.ButtonSave);
    }

    void theMenusHoldTheirItems()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QCOMPARE(menuTexts(form.File1), QStringList({"Save", "Run", "Exit"}));
        QCOMPARE(menuTexts(form.Help1), QStringList({"1.08 Gateway Modification", "Pre - sc1.08 Modification",
                                                     "Database Instructions", "About"}));
        QCOMPARE(form.File1->title(), QString("&File"));
        QCOMPARE(form.Help1->title(), QString("&Help"));
    }

    void tabVisitsTheVisibleControlsInOrder()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The list begins after ButtonSave, which has the focus at start, and ends with it, so the
        // twelve steps close the circle.
        QWidget* const forward[] = {form.ButtonRun,    form.ButtonExit,   form.FieldDN,     form.FieldDIP,
                                    form.ButtonAccept, form.ButtonDelete, form.ComboBox1,   form.ButtonAdd,
                                    form.ButtonRemove, form.ButtonPre108, form.StringGrid1, form.ButtonSave};
        for (QWidget* next : forward) {
            // The key goes to whichever widget has the focus now, so each step depends on the one
            // before it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Going back from ButtonSave must wrap round to the grid, the last stop before it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form.StringGrid1);

        // With the legacy editor open its controls take their turns.
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), form.FieldPre108);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.ButtonSave);
        // Sets the focus by hand to reach the place in the order where ButtonPre108 came before;
        // ButtonPre108Done now has that turn.
        form.ButtonRemove->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.ButtonPre108Done);
    }

    void labelsLieBeneathTheWindowedControls()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The start values lie outside any index, so the first label and the first other widget
        // found replace them. The order of children is the stacking order, later ones on top, so
        // the last label must come before the first other widget. Only direct children are looked
        // at, not those inside the panels.
        int lastLabel = -1, firstWindowed = INT_MAX;
        const QObjectList children = form.centralWidget()->children();
        for (int i = 0; i < children.size(); ++i) {
            if (qobject_cast<QLabel*>(children[i]))
                lastLabel = i;
            else if (qobject_cast<QWidget*>(children[i]))
                firstWindowed = std::min(firstWindowed, i);
        }
        QVERIFY(lastLabel < firstWindowed);
        // The grid hides the group box but for its caption; the legacy field lies over its button.
        QVERIFY(children.indexOf(form.GroupBox1) < children.indexOf(form.StringGrid1));
        QVERIFY(children.indexOf(form.FieldPre108) < children.indexOf(form.ButtonPre108));
    }

    void theGridShowsTheTitleRowAndSixSlots()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // The column width includes the grid line, hence the - 1: a width of 89 leaves 88 for the
        // cell.
        QCOMPARE(grid.columnWidth(0) - 1, 88);
        QCOMPARE(grid.columnWidth(1) - 1, 129);
        // Six rows of 19 pixels and their grid lines, then the line below the sixth.
        QCOMPARE(grid.rowHeight(1), 20);
        QCOMPARE(grid.viewport()->height(), 6 * 20 + 1);
        // The viewport is 121 high, so this asks about y = 119, the last pixel of the sixth row,
        // which spans 100 to 119 and has index 5.
        QCOMPARE(grid.rowAt(grid.viewport()->height() - 2), 5);
        QVERIFY(grid.verticalScrollBar()->isVisible());
        QVERIFY(!grid.horizontalScrollBar()->isVisible());
    }

    void aGrabShowsTheWindowAsLaidOut()
    {
        GuiHarness h;
        TForm1& form = h.start();
        const QImage picture = QImage(h.grab("main-window")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), form.size() * form.devicePixelRatio());
        // The picture starts at the form's corner, so the menu bar's height must be added to reach
        // client coordinates.
        const QPoint client = form.centralWidget()->pos();
        // Inside the two panels' bevels: their gray.
        QCOMPARE(QColor(picture.pixel(client + QPoint(238 + 3, 48 + 70))), QColor(128, 128, 128));
        QCOMPARE(QColor(picture.pixel(client + QPoint(90 + 3, 285 + 52))), QColor(128, 128, 128));
        // The logo from its top-left corner.
        QCOMPARE(QColor(picture.pixel(client + QPoint(1, 1))), form.ImageUlmar->pixmap().toImage().pixelColor(0, 0));
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
