#pragma once
// A large page saved to a temporary folder and opened as File > Open does, for
// the benchmarks of what saving and crash recovery cost on it. Input:
// KELP_BENCH_INPUT when set, else a generated page of about 19 MB.
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace benchsupport {

inline QByteArray largePageBytes()
{
    const QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    QByteArray s;
    s.reserve(20 * 1000 * 1000);
    s += "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; i < 360000; ++i)
        s += "  <div class=\"row-" + QByteArray::number(i) + "\"><p>Row " + QByteArray::number(i) + " of the table</p></div>\n";
    s += "</body>\n</html>\n";
    return s;
}

struct OpenedLargePage {
    QTemporaryDir dir;
    QString page;
    MyDocumentController* controller = nullptr;
    MyDocument* document = nullptr;
};

// Writes the page and opens it; false (with the benchmark skipped) when either fails.
inline bool openLargePage(OpenedLargePage& opened, benchmark::State& state)
{
    opened.page = opened.dir.filePath(QStringLiteral("large.html"));
    {
        QFile f(opened.page);
        if (!f.open(QIODevice::WriteOnly) || f.write(largePageBytes()) < 0) {
            state.SkipWithError("cannot write the input page");
            return false;
        }
    }
    kit::UserDefaults::standard().resetForTesting();
    opened.controller = new MyDocumentController(qApp);
    kit::Error error;
    opened.document = qobject_cast<MyDocument*>(
        opened.controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(opened.page), false, &error));
    if (!opened.document) {
        state.SkipWithError("cannot open the input page");
        return false;
    }
    return true;
}

} // namespace benchsupport
