// The CSS check beside a second, independent validator, on real style sheets of widely
// used frameworks (trimmed, with their source and licence named at their top) and on a
// sheet of planted faults: every line the other validator reports, we report too; we
// report nothing on a line it finds valid. Where the two differ on purpose, the table
// below says why. The other validator's verdicts are kept as data
// (tests/fixtures/css/peer-verdicts.tsv, written by tools/checker/peer_css_verdicts.py),
// so the comparison needs neither the network nor Node.
#include "CSSTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include "KelpPaths.h"

namespace {

// One report of the other validator, read from a row of the verdict file: the lines it covers,
// from firstLine to lastLine inclusive, are walked one by one by the test, and the message is only
// shown when we say nothing on any of them.
struct Verdict {
    int firstLine = 0;
    int lastLine = 0;
    QString message;
};

// A row of the tables of known disagreements. A row is matched by the exact fixture file name and
// one line; `why` is never read by the test and only explains the row to whoever keeps the table.
struct Difference {
    const char* sheet;
    int line;
    const char* why;
};

// Lines the other validator reports and we do not.
const Difference onlyThePeerReports[] = {
    { "bootstrap-5.3.css", 156, "-webkit-match-parent is a vendor value browsers accept; we warn about its prefix once per check" },
    { "bootstrap-reboot.css", 430, "-webkit-match-parent is a vendor value browsers accept; we warn about its prefix once per check" },
    { "bootstrap-5.3.css", 199, "color-adjust is the older name of print-color-adjust, still read by browsers" },
    { "bootstrap-planted.css", 170, "the other validator reads the attribute selector left open on line 26 up to here; we report it on line 26" },
    { "modern-site.css", 840, "margin is a descriptor of @page in the platform's definitions" },
    { "modern-site.css", 844, "margin-top is a descriptor of @page in the platform's definitions" },
    { "planted-faults.css", 37, "calc-size(auto, size) is valid in the platform's definitions and ships in a browser; the other validator rejects it" },
};

// Lines we report and the other validator does not.
const Difference onlyWeReport[] = {
    { "planted-faults.css", 15, "the other validator does not look into media queries: min-widht is no media feature" },
    { "planted-faults.css", 19, "the other validator does not look into media queries: orientation is portrait or landscape" },
    { "planted-faults.css", 23, "the other validator does not look into media queries: qq is no unit" },
    { "planted-faults.css", 27, "the other validator does not look into media queries: widht is no media feature" },
    { "foundation-6.9.css", 5, "the other validator does not look into media queries: 0\\0 is an old browser hack, no length" },
    { "bootstrap-planted.css", 26, "an attribute selector left open: the other validator reports it where its reading ends, on line 170" },
    { "bootstrap-planted.css", 60, "inside the rules the other validator skips while it reads the selector left open on line 26" },
    { "bootstrap-planted.css", 100, "inside the rules the other validator skips while it reads the selector left open on line 26" },
    { "bootstrap-planted.css", 107, "inside the rules the other validator skips while it reads the selector left open on line 26" },
    { "known-errors.css", 20, "the other validator does not check pseudo-class names (hoover)" },
    { "known-errors.css", 22, "the other validator does not check where a pseudo-element stands in a selector" },
    { "known-errors.css", 26, "the other validator does not check the argument of :nth-child()" },
    { "known-errors.css", 31, "the other validator does not check that @import comes before the rules" },
};

// Parses the tab-separated verdict file into reports grouped by sheet, and fills `sheets` with
// each sheet name once, in the order first met. Rows starting with '#' and rows without exactly
// four fields are skipped. If the file cannot be opened, both come back empty, and the size
// assertion in the test then fails with the hint to regenerate it.
QMap<QString, QList<Verdict>> readVerdicts(QStringList* sheets)
{
    QMap<QString, QList<Verdict>> verdicts;
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/css/peer-verdicts.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return verdicts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 4)
            continue;
        // A sheet is named here even when its row carries no report, so that a sheet the other
        // validator finds wholly valid is still checked, and then every error we give on it must
        // be listed in onlyWeReport.
        if (!sheets->contains(fields[0]))
            sheets->append(fields[0]);
        // "-" in the line field marks such a sheet with nothing reported: it adds no verdict.
        if (fields[1] != QLatin1String("-"))
            verdicts[fields[0]].append({ fields[1].toInt(), fields[2].toInt(), fields[3] });
    }
    return verdicts;
}

// An empty string stands for both a missing file and an empty one; the test asserts on it, so a
// sheet named in the verdicts without its fixture fails there.
QString sheetText(const QString& name)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/css/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Linear search over a table. For the other validator's reports the caller passes firstLine, so a
// report spanning several lines is listed by the line where it starts.
bool listed(const Difference* table, size_t count, const QString& sheet, int line)
{
    for (size_t i = 0; i < count; ++i)
        if (sheet == QLatin1String(table[i].sheet) && line == table[i].line)
            return true;
    return false;
}

} // namespace

TEST(KELCSSPeerComparisonTest, WeReportWhatTheOtherValidatorReportsAndNothingItCallsValid)
{
    QStringList sheets;
    const QMap<QString, QList<Verdict>> verdicts = readVerdicts(&sheets);
    // Fewer than ten sheets means the verdict file is missing or cut short, and comparing against
    // it would prove nothing.
    ASSERT_GE(sheets.size(), 10) << "the verdicts are missing: run tools/checker/peer_css_verdicts.py";
    // Every sheet of the fixtures is compared; a new one needs its verdicts.
    const QStringList fixtures = QDir(QStringLiteral(KELP_TEST_FIXTURES "/css")).entryList({ QStringLiteral("*.css") }, QDir::Files);
    // The reverse direction: a fixture added without regenerating the verdicts fails here instead
    // of being skipped silently.
    for (const QString& fixture : fixtures)
        EXPECT_TRUE(sheets.contains(fixture)) << fixture.toStdString() << " has no verdicts: run tools/checker/peer_css_verdicts.py";

    for (const QString& sheet : std::as_const(sheets)) {
        SCOPED_TRACE(sheet.toStdString());
        const QString text = sheetText(sheet);
        ASSERT_FALSE(text.isEmpty());
        // The lines our errors start on (warnings are advice, which the other validator does not give).
        QMap<int, QStringList> ours;
        // Only level Error counts; every other level is dropped before the comparison.
        for (const KELSyntaxCheckError& e : csstest::checkSheet(text)) {
            if (e.level() != KELSyntaxCheckError::Error)
                continue;
            const int line = int(text.left(e.textRange().location).count(QLatin1Char('\n'))) + 1;
            // Title and first description line only, to keep the failure output short when we
            // report a line the other validator finds valid.
            ours[line].append(e.title() + QStringLiteral(" / ") + e.description().section(QLatin1Char('\n'), 0, 0));
        }
        QSet<int> peerLines;
        for (const Verdict& v : verdicts.value(sheet)) {
            bool found = false;
            // Every line of the report's range goes into peerLines, so an error of ours anywhere
            // inside it is both the match for this report and not counted as ours alone.
            for (int line = v.firstLine; line <= v.lastLine; ++line) {
                peerLines.insert(line);
                found = found || ours.contains(line);
            }
            const bool explained = listed(onlyThePeerReports, std::size(onlyThePeerReports), sheet, v.firstLine);
            EXPECT_TRUE(found || explained) << "line " << v.firstLine << ": the other validator says " << v.message.toStdString()
                                            << "; we say nothing";
            // A listed difference that we now report too fails, so the table cannot keep rows that
            // are no longer true.
            EXPECT_FALSE(found && explained) << "line " << v.firstLine << " is listed as a difference but we report it too";
        }
        for (auto it = ours.constBegin(); it != ours.constEnd(); ++it) {
            const bool explained = listed(onlyWeReport, std::size(onlyWeReport), sheet, it.key());
            EXPECT_TRUE(peerLines.contains(it.key()) || explained)
                << "line " << it.key() << ": we say " << it->join(QStringLiteral("; ")).toStdString() << "; the other validator finds it valid";
            // The same staleness check for rows of onlyWeReport.
            EXPECT_FALSE(peerLines.contains(it.key()) && explained) << "line " << it.key() << " is listed as ours alone but the other validator reports it too";
        }
    }
}
