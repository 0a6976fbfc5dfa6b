/*
 * Puts together the panel texts from literals, shared constants and runs of asterisks, anew at
 * each call. The texts hold no line breaks: the runs alone set their parts off from one another.
 */
#include "app/help_texts.h"

namespace help_texts {

namespace {
// These constants are filled while the program starts, so inst3b(), ab1() and ab2(), which use
// them, must not be called from the initialiser of a global in another source file.
const QString gameMakerSite = QStringLiteral("www.blizzard.com");
const QString creditSentence =
    QStringLiteral("Quorvane was written by the Quorvane project of Exampleton in C++ with Qt 6.");
const QString contactDetails = QStringLiteral("ICQ 000000000     Quorvane     quorvane@example.org");
} // namespace

QString stars(int count)
{
    return QString(count, QLatin1Char('*'));
}

// Ends in the middle of a sentence, "~If more", which inst1b() finishes with "then 1 field is
// selected". The two must be changed together and shown as a pair.
QString inst1a()
{
    return stars(9) + " Instructions " + stars(9)
           + "   To modify sc1.08 gateways; (1) - Click on the field that you wish to change. (2) Select the "
             "desired server from the database. (3) - Click the 'Add' button. ~If more";
}

QString inst1b()
{
    return "then 1 field is selected then the first one will be changed. " + stars(33)
           + " All of the used fields will be added as a gateway along with the battle.net servers. " + stars(33);
}

QString inst3a()
{
    return stars(9) + " Instructions " + stars(9)
           + "  For sc1.00 -> sc1.07, IP modification. Click on the 'SC 1.00 - 1.07 Users' button below. Then "
             "enter in required Server IP, finally click 'Done'. "
           + stars(33);
}

QString inst3b()
{
    return "To upgrade your version go to " + gameMakerSite
           + ", then follow the links. Else just connect to a battle.net server where it will begin download "
             "automatically. "
           + stars(33);
}

QString ab1()
{
    return stars(12) + " About " + stars(12) + " " + creditSentence + " " + stars(33)
           + " Please email me about errors and any other server details " + stars(33) + "   ";
}

// The modification date is plain text, so it stays as it is until someone edits it here.
QString ab2()
{
    return "Contact me:   " + contactDetails + " " + stars(33) + " Last modified         16/08/01 " + stars(33) + " ";
}

// The heading has 9 asterisks before the word and 10 after it, unlike the even 9 and 9 of the
// instructions.
QString dbInst1a()
{
    return stars(9) + " Database " + stars(10)
           + "    To add a new gateway to the dbase, just fill in the details (top right) and click 'Enter'. "
           + stars(30) + " ";
}

QString dbInst1b()
{
    return "To Delete a server from the Dbase, select the server from the pop down menu, then click the "
           "'Delete' button. "
           + stars(30) + " The Dbase will not accept 2 servers of the same name, even if the IP is different "
           + stars(32);
}

} // namespace help_texts
