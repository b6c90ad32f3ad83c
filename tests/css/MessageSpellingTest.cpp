// The program's messages are spelt right: no text in quotes in the sources holds a
// word from the list of those most often misspelt (as "supressed" once did).

#include "KelpPaths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

// Walks every .cpp and .h file under the src folder beside the test resources, pulls out each
// double-quoted literal, lowercases it and checks it for any fragment in the list, collecting file
// and literal for each hit so the failure message lists them all.
TEST(MessageSpelling, NoMessageHoldsACommonlyMisspeltWord)
{
    // Entries are lowercase fragments matched as substrings, so "seperat" catches both "seperate"
    // and "seperator"; the spaces in "wich " and " teh " tie them to word ends.
    static const char* const misspelt[] = { "supress", "suppresed", "occured", "occurence", "recieve", "seperat",
        "accomodat", "untill", "neccessar", "sucessful", "succesful", "existant", "enviroment", "paramter", "lenght",
        "charachter", "begining", "beleive", "commited", "definately", "explicitely", "independant", "recomend",
        "refered", "relevent", "retreive", "similiar", "truely", "visable", "writting", "adress", "wich ", " teh ",
        "allready", "availble", "cancelation", "dissapear", "embarass", "foward", "garantee", "immediatly",
        "noticable", "occassion", "posession", "prefered", "proccess", "reciept", "sucess", "tommorow",
        "unknwon", "unsuported", "wierd" };
    const QString sources = QStringLiteral(KELP_SOURCE_RESOURCES "/../src");
    // Between quotes it takes runs of characters that are neither quote, backslash nor newline, or
    // a backslash with any character, so escaped quotes stay inside and no match crosses a line.
    const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    int files = 0;
    QStringList found;
    for (QDirIterator it(sources, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
             QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = quoted.globalMatch(text); m.hasNext();) {
            // Lowercasing lets "Recieve" match as "recieve" does.
            const QString literal = m.next().captured(1).toLower();
            for (const char* word : misspelt)
                if (literal.contains(QLatin1String(word)))
                    found.append(QStringLiteral("%1: \"%2\"").arg(f.fileName(), literal));
        }
    }
    // A wrong path would find no files and pass vacuously.
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
