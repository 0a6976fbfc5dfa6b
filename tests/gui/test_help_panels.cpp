/*
 * Checks the help panels of TForm1, pairs of labels brought up by actions, for their wording,
 * their state at start and the rule that one pair shows at a time. The panels table ties each
 * action to its two labels, and visibleLabels reports what is on screen as object names, so a test
 * can trigger an action and compare the result with the table. Each test starts its own GuiHarness
 * and form, so no form is shared between tests. The last test also grabs a picture of each panel.
 */
#include "gui_harness.h"

#include "app/widgets.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QTest>

namespace {

QString stars(int n)
{
    return QString(n, '*');
}

// The pointers to members let the table exist before any form does; a test applies them to its own
// form with form.*item. The name also goes into the picture's file name in grabEveryPanel.
struct Panel {
    const char* name;
    QAction* TForm1::*item;
    QLabel* TForm1::*first;
    QLabel* TForm1::*second;
};

const Panel panels[] = {
    {"gateway slots", &TForm1::General, &TForm1::LabelInst1a, &TForm1::LabelInst1b},
    {"legacy address", &TForm1::General2, &TForm1::LabelInst3a, &TForm1::LabelInst3b},
    {"database", &TForm1::DatabaseInstructions, &TForm1::LabelDBInst1a, &TForm1::LabelDBInst1b},
    {"about", &TForm1::About, &TForm1::LabelAb1, &TForm1::LabelAb2},
};

// The order matters: visibleLabels lists names in this order and QStringList comparison is
// sensitive to it, so the first label of a panel must stand before its second here. A label
// missing from this list could stay visible without any test noticing.
QLabel* const TForm1::*const allLabels[] = {&TForm1::LabelInst1a,   &TForm1::LabelInst1b,  &TForm1::LabelInst3a,
                                            &TForm1::LabelInst3b,   &TForm1::LabelAb1,     &TForm1::LabelAb2,
                                            &TForm1::LabelDBInst1a, &TForm1::LabelDBInst1b};

// isVisible() is true only if the parents are shown as well, so the form must be started before
// this is called; otherwise the list is empty.
QStringList visibleLabels(TForm1& form)
{
    QStringList names;
    for (QLabel* const TForm1::*label : allLabels)
        if ((form.*label)->isVisible())
            names << (form.*label)->objectName();
    return names;
}

} // namespace

class HelpPanelsTest : public QObject {
    Q_OBJECT
private slots:
    void labelsHoldTheirTexts()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The comparison is exact, so the doubled, leading and trailing spaces and the number of
        // asterisks in each run all count.
        const std::pair<QLabel*, QString> texts[] = {
            {form.LabelInst1a,
             stars(9) + " Instructions " + stars(9)
                 + "   To modify sc1.08 gateways; (1) - Click on the "
                   "field that you wish to change. (2) Select the desired server from the database. (3) - "
                   "Click the 'Add' button. ~If more"},
            {form.LabelInst1b, "then 1 field is selected then the first one will be changed. " + stars(33)
                                   + " All of the used fields will be added as a gateway along with the battle.net "
                                     "servers. "
                                   + stars(33)},
            {form.LabelInst3a,
             stars(9) + " Instructions " + stars(9)
                 + "  For sc1.00 -> sc1.07, IP modification. Click "
                   "on the 'SC 1.00 - 1.07 Users' button below. Then enter in required Server IP, finally "
                   "click 'Done'. "
                 + stars(33)},
            {form.LabelDBInst1a, stars(9) + " Database " + stars(10)
                                     + "    To add a new gateway to the dbase, just fill "
                                       "in the details (top right) and click 'Enter'. "
                                     + stars(30) + " "},
            {form.LabelDBInst1b, "To Delete a server from the Dbase, select the server from the pop down menu, then "
                                 "click the 'Delete' button. "
                                     + stars(30)
                                     + " The Dbase will not accept 2 servers of "
                                       "the same name, even if the IP is different "
                                     + stars(32)},
        };
        for (const auto& [label, text] : texts)
            QCOMPARE(label->text(), text);

        // The texts with parts of our own: their fixed frame.
        const QString inst3b = form.LabelInst3b->text();
        QVERIFY(inst3b.startsWith("To upgrade your version go to www."));
        QVERIFY(inst3b.endsWith(", then follow the links. Else just connect to a battle.net server where it will "
                                "begin download automatically. "
                                + stars(33)));
        const QString ab1 = form.LabelAb1->text();
        QVERIFY(ab1.startsWith(stars(12) + " About " + stars(12) + " "));
        QVERIFY(ab1.endsWith(". " + stars(33) + " Please email me about errors and any other server details "
                             + stars(33) + "   "));
        const QString ab2 = form.LabelAb2->text();
        QVERIFY(ab2.startsWith("Contact me:   "));
        QVERIFY(ab2.contains("@example."));
        QVERIFY(ab2.endsWith(" " + stars(33) + " Last modified         16/08/01 " + stars(33) + " "));
    }

    void theAboutPanelShowsAtStart()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // Nothing has been triggered yet, so this is the state that the form sets up by itself.
        QCOMPARE(visibleLabels(form), QStringList({"LabelAb1", "LabelAb2"}));
        QVERIFY(!form.LabelAb1->autoFillBackground());
        QVERIFY(form.LabelAb2->autoFillBackground());
    }

    void exactlyTheLastChosenPanelShows()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The fixed seed gives the same sequence of panels on each run, so a failure can be
        // repeated.
        QRandomGenerator random(2026);
        for (int i = 0; i < 40; ++i) {
            // bounded(4) yields 0 to 3, so the 4 must follow the size of the panels table. The
            // same panel may be drawn twice in a row, and it must then stay shown rather than
            // toggle off.
            const Panel& panel = panels[random.bounded(4)];
            (form.*panel.item)->trigger();
            QCOMPARE(visibleLabels(form),
                     QStringList({(form.*panel.first)->objectName(), (form.*panel.second)->objectName()}));
        }
    }

    void grabEveryPanel()
    {
        GuiHarness h;
        TForm1& form = h.start();
        for (const Panel& panel : panels) {
            (form.*panel.item)->trigger();
            // The spaces become hyphens, so "gateway slots" is grabbed as "help-gateway-slots".
            const QImage picture(h.grab(QString("help-%1").arg(QString(panel.name).replace(' ', '-'))));
            // The picture is measured in device pixels and the form in logical ones: at a ratio of
            // 2 the picture is twice as wide and high.
            QCOMPARE(picture.size(), form.size() * form.devicePixelRatio());
        }
        // The legacy address field lies over the lowest lines of the panel.
        form.General->trigger();
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QVERIFY(form.FieldPre108->isVisible());
        h.grab("help-gateway-slots-with-legacy-field");
    }
};

QTEST_MAIN(HelpPanelsTest)
#include "test_help_panels.moc"
