#include "gui_harness.h"

#include "app/string_grid.h"
#include "app/toolkit.h"

#include <QLabel>
#include <QTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithDefaults()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QCOMPARE(form.StringGrid1->cell(1, 1), QString("Aus-1"));
        QCOMPARE(form.centralWidget()->size(), QSize(481, 343));
        h.grab("main-window");
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
