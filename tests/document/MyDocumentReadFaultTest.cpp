// Files that are not what their names say, opened as a user would: data with a zero
// byte is refused as a binary file; UTF-16 text without a byte-order mark opens as
// UTF-16 (also when the open default is an 8-bit encoding, which reads the zeros
// too); bytes that are no UTF-8 and fit no guess open in ISO Latin 1, which reads
// any byte, with a word on how they were read, and save back byte for byte.
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Alert.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/text/TextStorage.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

class MyDocumentReadFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + QLatin1Char('|') + alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
    }
    void TearDown() override
    {
        kit::Alert::setResponderForTesting({});
        for (kit::Document* document : controller->documents())
            document->close();
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    QStringList alerts;
};

TEST_F(MyDocumentReadFaultTest, EachFileIsReadAsWhatItIsOrRefusedSaying)
{
    const QString page = QStringLiteral("<p>caf\u00e9 \u20ac na\u00efve</p>\n");
    // A UTF-8 page with one stray byte: UTF-8 with a fault, not a page in a code page
    // that reads every byte.
    const QByteArray stray("<p>\xe2\x82\xac 5 and \xff end</p>\n");
    const struct Case {
        const char* name;
        QByteArray bytes;
        kit::StringEncoding openDefault;
        kit::StringEncoding encoding; // NoEncoding: refused
        QString text;
        const char* says; // in the error or in the word after opening
    } cases[] = {
        {"zero.html", QByteArray("<p>a\0b</p>\n", 11), kit::NoEncoding, kit::NoEncoding, {}, "not a text file"},
        {"le.html", utf16(page, false), kit::NoEncoding, kit::UTF16LittleEndianStringEncoding, page, nullptr},
        {"be.html", utf16(page, true), kit::NoEncoding, kit::UTF16BigEndianStringEncoding, page, nullptr},
        {"le-latin.html", utf16(page, false), kit::ISOLatin1StringEncoding, kit::UTF16LittleEndianStringEncoding, page,
         nullptr},
        {"stray.html", stray, kit::NoEncoding, kit::UTF8StringEncoding, QString::fromUtf8(stray),
         "has bytes that are not valid Unicode (UTF-8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        if (c.openDefault != kit::NoEncoding)
            kit::UserDefaults::standard().setValue(KELDefaultEncodingForOpen, qlonglong(c.openDefault));
        else
            kit::UserDefaults::standard().removeValue(KELDefaultEncodingForOpen);
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(
            controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
        if (c.encoding == kit::NoEncoding) {
            EXPECT_EQ(document, nullptr);
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.says))) << error.localizedDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(document) << error.localizedDescription().toStdString() << " "
                              << error.localizedRecoverySuggestion().toStdString();
        EXPECT_EQ(document->documentEncoding(), c.encoding);
        EXPECT_EQ(document->textStorage()->string(), c.text);
        if (c.says) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 10000));
            EXPECT_TRUE(alerts.first().contains(QLatin1String(c.says))) << alerts.first().toStdString();
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        }
        // Saved untouched, every byte comes back as it was.
        document->kit::Document::updateChangeCount(kit::ChangeType::Done);
        bool saved = false;
        document->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_TRUE(saved);
        EXPECT_EQ(fileBytes(path), c.bytes);
        document->close();
    }
}

} // namespace
