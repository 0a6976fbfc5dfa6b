// Every text of the window fits its control with a given set of fonts installed. Run through
// with_fonts.sh, which limits fontconfig to the font files of some Debian packages; the
// environment says which faces the window must then get and which controls are expected to cut
// their text (none for the fonts the package depends on).

#include "gui_harness.h"

#include "app/string_grid.h"
#include "app/widgets.h"

#include <QAction>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextLayout>

namespace {

constexpr int wrappedLineHeight = 13; // TWrappedLabel's line pitch, as in the window's layout

QStringList environmentList(const char* name)
{
    return qEnvironmentVariable(name).split(',', Qt::SkipEmptyParts);
}

// Where the text's ink lies as drawn, relative to its origin on the baseline: the pixels at least
// half dark. (QFontMetrics::tightBoundingRect is coarser: it puts asterisks down to the baseline.)
QRect inkOf(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    const int margin = metrics.height();
    QImage image(metrics.horizontalAdvance(text) + 2 * margin, 3 * margin, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(margin, 2 * margin, text);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x - margin, y - 2 * margin, 1, 1);
    return ink;
}

// Why a line of text does not fit: wider than the room, or its ink higher than the room (text
// centred in it, baseline < 0) or reaching below it (text at the top, its baseline given).
QString lineMisfit(const QFont& font, const QString& text, QSize room, int baseline)
{
    const int advance = QFontMetrics(font).horizontalAdvance(text.trimmed());
    if (advance > room.width())
        return QString("\"%1\" is %2 pixels wide in %3").arg(text).arg(advance).arg(room.width());
    const QRect ink = inkOf(font, text.trimmed());
    const int bottom = baseline < 0 ? ink.height() : baseline + ink.bottom() + 1;
    if (bottom > room.height())
        return QString("\"%1\" reaches down to %2 pixels in %3").arg(text).arg(bottom).arg(room.height());
    return {};
}

// A word-wrapped label: no word is wider than the label (it would be broken inside), and the ink
// of the last line, the lines 13 pixels apart, ends inside the part of the label that shows.
QString wrappedMisfit(const QLabel& label, int visibleHeight)
{
    const QFontMetrics metrics(label.font());
    for (const QString& word : label.text().split(' ', Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > label.width())
            return QString("the word \"%1\" is %2 pixels wide in %3")
                .arg(word)
                .arg(metrics.horizontalAdvance(word))
                .arg(label.width());
    }
    QTextLayout layout(label.text(), label.font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QString lastLine;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++lines) {
        line.setLineWidth(label.width());
        lastLine = label.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const int bottom = (lines - 1) * wrappedLineHeight + metrics.ascent() + inkOf(label.font(), lastLine).bottom() + 1;
    if (bottom > visibleHeight)
        return QString("%1 lines, the last \"%2\", reach down to %3 pixels in %4")
            .arg(lines)
            .arg(lastLine.trimmed())
            .arg(bottom)
            .arg(visibleHeight);
    return {};
}

QString buttonMisfit(QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return lineMisfit(button.font(), button.text(), room.size(), -1);
}

// How much of a label shows: a label lower in the stacking order is hidden where a later opaque
// one of the same help panel covers it.
int visibleHeightOf(const TForm1& form, const QLabel& label)
{
    const std::pair<const QLabel*, const QLabel*> covered[] = {
        {form.LabelInst3a, form.LabelInst3b},
        {form.LabelDBInst1a, form.LabelDBInst1b},
    };
    for (const auto& [lower, upper] : covered)
        if (&label == lower)
            return upper->y() - lower->y();
    return label.height();
}

// Every control that shows text, with the reason it does not fit, keyed by its name.
QMap<QString, QString> misfits(TForm1& form)
{
    QMap<QString, QString> found;
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        QString why;
        if (qobject_cast<TWrappedLabel*>(label))
            why = wrappedMisfit(*label, visibleHeightOf(form, *label));
        else if (label == form.Label5)
            // The title word runs into Label7 over its own trailing space, as laid out.
            why = lineMisfit(label->font(), "Quorvane", {form.Label7->x() + 2 - label->x(), label->height()},
                             label->fontMetrics().ascent());
        else
            // The layout's labels are one 13-pixel line high, the narrow face's line 14: the
            // lowest pixel row of a descender (g, p, y) may fall outside.
            why = lineMisfit(label->font(), label->text(), label->size() + QSize(0, 1), label->fontMetrics().ascent());
        if (!why.isEmpty())
            found.insert(label->objectName(), why);
    }
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        if (button->text().isEmpty())
            continue;
        const QString why = buttonMisfit(*button);
        if (!why.isEmpty())
            found.insert(button->objectName(), why);
    }
    // TGroupBox sets its caption 8 pixels from the left, with a pixel of room each side.
    const QFontMetrics box(form.GroupBox1->font());
    if (const QString why = lineMisfit(form.GroupBox1->font(), form.GroupBox1->title(),
                                       {form.GroupBox1->width() - 8 - 2, box.height()}, -1);
        !why.isEmpty())
        found.insert(form.GroupBox1->objectName(), why);
    QHeaderView* titles = form.StringGrid1->horizontalHeader();
    const int margin = titles->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles);
    for (int column = 1; column <= form.StringGrid1->columnCount(); ++column) {
        const QString why = lineMisfit(titles->font(), form.StringGrid1->cell(column, 0),
                                       {titles->sectionSize(column - 1) - 2 * margin, titles->height()}, -1);
        if (!why.isEmpty())
            found.insert(QString("StringGrid1 title %1").arg(column), why);
    }
    return found;
}

} // namespace

class WindowFontsTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowDrawsWithTheExpectedFaces()
    {
        const QStringList faces = environmentList("QUORVANE_EXPECTED_FACES");
        if (faces.size() != 2)
            QSKIP("QUORVANE_EXPECTED_FACES names no window and title face; run through with_fonts.sh");
        GuiHarness h;
        TForm1& form = h.start();
        QCOMPARE(QFontInfo(form.centralWidget()->font()).family(), faces[0]);
        QCOMPARE(QFontInfo(form.Label2->font()).family(), faces[0]);
        QCOMPARE(QFontInfo(form.Label5->font()).family(), faces[1]);
        QCOMPARE(QFontInfo(form.Label7->font()).family(), faces[1]);
    }

    // Every control's text is measured, shown or hidden; the grabs show each help panel and the
    // legacy address editor as a person sees them.
    void everyTextFitsItsControl()
    {
        GuiHarness h;
        TForm1& form = h.start();
        const QString set = qEnvironmentVariable("QUORVANE_FONT_SET", "system");
        const std::pair<const char*, QAction*> panels[] = {
            {"about", form.About},
            {"instructions", form.General},
            {"legacy", form.General2},
            {"database", form.DatabaseInstructions},
        };
        for (const auto& [name, item] : panels) {
            item->trigger();
            h.grab(QString("fonts-%1-%2").arg(set, name));
        }
        form.ButtonPre108->click();
        h.grab(QString("fonts-%1-legacy-editor").arg(set));

        const QMap<QString, QString> found = misfits(form);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            qInfo("%s: %s", qPrintable(it.key()), qPrintable(it.value()));
        // The fonts the package depends on cut nothing; others at least what users reported.
        const QStringList expected = environmentList("QUORVANE_EXPECTED_CUT");
        if (expected.isEmpty())
            QCOMPARE(found.keys(), QStringList());
        for (const QString& name : expected)
            QVERIFY2(found.contains(name), qPrintable(name + " fits, expected cut"));
    }
};

QTEST_MAIN(WindowFontsTest)
#include "test_window_fonts.moc"
