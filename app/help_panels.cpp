#include "app/main_window.h"

#include <QLabel>

namespace {

// Shows the two labels of one panel and hides the other six, always in the same order.
void showPanel(TForm1& form, const QLabel* first, const QLabel* second)
{
    QLabel* const labels[] = {form.LabelInst1a, form.LabelInst1b, form.LabelInst3a,   form.LabelInst3b,
                              form.LabelAb1,    form.LabelAb2,    form.LabelDBInst1a, form.LabelDBInst1b};
    for (QLabel* label : labels)
        label->setVisible(label == first || label == second);
}

} // namespace

void TForm1::GeneralClick(QObject*)
{
    showPanel(*this, LabelInst1a, LabelInst1b);
}

void TForm1::General2Click(QObject*)
{
    showPanel(*this, LabelInst3a, LabelInst3b);
}

void TForm1::DatabaseInstructionsClick(QObject*)
{
    showPanel(*this, LabelDBInst1a, LabelDBInst1b);
}

void TForm1::AboutClick(QObject*)
{
    showPanel(*this, LabelAb1, LabelAb2);
}
