#pragma once
// Turns a component definition and the values of its variables into HTML and puts
// it into a page: a preview page, a trial page that lists the files an insert would
// write, or an open document (as one undoable edit). It copies the included files,
// links scripts and style sheets in the head, and is the resolver the templates
// read their values from.

#include "components/KELComponentDefinition.h"
#include "components/KELComponentInclude.h"
#include "components/KELComponentResolver.h"
#include "components/KELComponentSelection.h"
#include "kit/KeyValueObject.h"
#include "kit/Types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <functional>
#include <optional>
#include <variant>

class KELHTMLView;
class MyDocument;
class QObject;

class KELComponentCodeGeneratorResourcePaths {
public:
    KELComponentCodeGeneratorResourcePaths() = default;
    explicit KELComponentCodeGeneratorResourcePaths(QString scriptsPath) : m_scriptsPath(std::move(scriptsPath)) { }
    const QString& scriptsPath() const { return m_scriptsPath; }
    void setScriptsPath(const QString& path) { m_scriptsPath = path; }
    /// Every kind of included file goes to the one folder.
    const QString& pathForType(KELComponentInclude::Type) const { return m_scriptsPath; }

private:
    QString m_scriptsPath;
};

/// One resource file a generation wrote.
class KELCodeGeneratorFile {
public:
    KELCodeGeneratorFile(QString insertedResourceName, const KELComponentInclude* include)
        : m_insertedResourceName(std::move(insertedResourceName)), m_include(include) { }
    /// The path relative to the destination folder.
    const QString& insertedResourceName() const { return m_insertedResourceName; }
    void setInsertedResourceName(const QString& name) { m_insertedResourceName = name; }
    QString insertedResourceDisplayName() const;
    const KELComponentInclude* include() const { return m_include; }
    const std::optional<QString>& insertWarning() const { return m_insertWarning; }
    void setInsertWarning(const std::optional<QString>& warning) { m_insertWarning = warning; }
    /// Files with a warning first, then by display name regardless of case.
    bool compareWithWarningsFirst(const KELCodeGeneratorFile& other) const;

private:
    QString m_insertedResourceName;
    const KELComponentInclude* m_include = nullptr;
    std::optional<QString> m_insertWarning;
};

class KELCodeGeneratorResult {
public:
    QList<KELCodeGeneratorFile>& includes() { return m_includes; }
    const QList<KELCodeGeneratorFile>& includes() const { return m_includes; }
    void addInclude(const KELCodeGeneratorFile& file) { m_includes.append(file); }
    bool hasIncludedFiles() const { return !m_includes.isEmpty(); }
    const KELComponentCodeGeneratorResourcePaths& paths() const { return m_paths; }
    void setPaths(const KELComponentCodeGeneratorResourcePaths& paths) { m_paths = paths; }
    QString pathForInclude(const KELCodeGeneratorFile& file) const;
    /// What went wrong that the user should hear of (files not written, open documents
    /// left with their unsaved edits); empty when all went well.
    QStringList& problems() { return m_problems; }
    const QStringList& problems() const { return m_problems; }

private:
    QList<KELCodeGeneratorFile> m_includes;
    KELComponentCodeGeneratorResourcePaths m_paths;
    QStringList m_problems;
};

/// What an insert needs of the page it goes into, read in one pass over its text: the
/// contents of its body, where its head closes, the scripts and style sheets its head
/// links already, and the ids it uses. Reading touches nothing but the text, so a large
/// page is read on a worker.
struct KELComponentPageFacts {
    /// From the end of the first body's opening tag to the start of its closing tag.
    std::optional<kit::Range> body;
    /// Where the first head's closing tag starts; NotFound without one.
    qsizetype headClose = kit::NotFound;
    QStringList headScripts;
    QStringList headStyles;
    QSet<QString> ids;
    /// The elements open where the insert goes (at the start of the selection it was read
    /// for), so the insert reads the page from there on only.
    KELComponentSelection::OpenElements openAtSelection;

    static KELComponentPageFacts read(const QString& text);
    /// The same, with the elements open at the start of `selection` (a document's).
    static KELComponentPageFacts read(const QString& text, kit::Range selection);
    /// Text inserted at a place moves what lies at or after it.
    void textWasInserted(qsizetype location, qsizetype length);
};

/// The page an insert is meant for, as the trial before the insert and the insert itself
/// see it: where it lies, the folder of its site, and its facts at a version of its text.
struct KELComponentInsertTarget {
    /// The page's file; empty for an untitled page.
    QString location;
    /// Files the component links that lie outside this folder are copied with its
    /// included files, so the page reaches them where it is published. Empty: none are.
    QString siteFolder;
    /// The folder the insert will write its files into: a trial numbers its unique files
    /// past the files there, as the insert will.
    QString insertFolder;
    KELComponentPageFacts facts;
    /// The version of the text the facts were read from.
    quint64 textVersion = 0;
};

class KELComponentCodeGenerator : public KELComponentResolver {
public:
    /// The root controller answers each variable's name with its editor, whose
    /// properties ("value", "count" ...) the templates read by key path.
    KELComponentCodeGenerator(kit::KeyValueObjectPtr rootController, std::shared_ptr<KELComponentDefinition> definition);
    ~KELComponentCodeGenerator() override;

    /// Generates into a whole page (which has a body element) located at htmlLocation,
    /// in place of its body's contents, or of the selection when one is given. For a
    /// trial before an insert, the target's ids count as used and its site's folder
    /// decides which linked files are copied, so the trial writes what the insert will.
    /// The page is read anew before each step (it is small).
    KELCodeGeneratorResult generateCodeWithHtmlTemplate(QString& page, const QString& htmlLocation,
        const KELComponentCodeGeneratorResourcePaths& resourcesDirectory, KELInsertType insertType,
        const KELComponentInsertTarget* target = nullptr, std::optional<kit::Range> selection = std::nullopt);
    /// Generates into an open document at its selection, as one undoable edit named
    /// "Insert Component", reading the document's facts first.
    KELCodeGeneratorResult generateCodeInDocument(MyDocument& document, const KELComponentCodeGeneratorResourcePaths& resourcesDirectory,
        KELInsertType insertType);
    /// The same with facts read before (on a worker): nothing reads the whole text
    /// again. Facts of an older version of the text are read anew first.
    KELCodeGeneratorResult generateCodeInDocument(MyDocument& document, const KELComponentCodeGeneratorResourcePaths& resourcesDirectory,
        KELInsertType insertType, const KELComponentInsertTarget& target);

    /// The document as an insert target, its facts read now; siteFolder empty: the
    /// document's own folder.
    static KELComponentInsertTarget insertTargetForDocument(MyDocument& document, const QString& siteFolder = QString());
    /// The same read away from the window: done gets it on the main thread (at once for a
    /// small page), unless context is gone by then. Answers false when the document has no text.
    static bool readInsertTarget(MyDocument& document, const QString& siteFolder, QObject* context,
        std::function<void(const KELComponentInsertTarget&)> done);
    /// Pages of at least this many characters are read on a worker (tests lower it).
    static void setWorkerReadLengthForTesting(qsizetype length);
    static qsizetype workerReadLength();
    /// Marks the files of a trial generation that would overwrite a different file
    /// in the folder of an insert.
    void populateWarningsOnResult(KELCodeGeneratorResult& result, const KELComponentCodeGeneratorResourcePaths& insertPaths) const;
    bool requiresIncludedFiles() const;

    // --- The resolver
    QVariant evaluateVariable(const QString& keyPath) override;
    /// Stores only among the generator's own variables: a template never writes
    /// into the editors it reads.
    void setValueForVariable(const QVariant& value, const QString& keyPath) override;
    std::optional<QString> uniqueIdForVariable(const QString& keyPath) override;
    /// A file of the component's folder or the shared folder (a stock picture) is
    /// copied, as included files are, into the folder of the run's included files.
    std::optional<QString> copyOfLinkedFile(const QString& path) override;
    /// Copies the file through the run's include for it (by its resource name, or by its
    /// own path for a file of the user's outside the site).
    std::optional<QString> copyThroughInclude(const QString& file, const QString& key, bool isResource);
    QString folderOfExistingFiles(const QString& destinationDirectory, bool inserting) const override;

    /// The text the window's fields started from (the page's selection, its markup; empty
    /// when they started from their own defaults). SELECTION reads it in every run, the
    /// preview's and the insert's alike, so the fields' text goes in as markup exactly when
    /// it came from the page's markup, whatever the page's selection when Insert is pressed.
    /// Not set: SELECTION is the text the insert replaces.
    void setFieldsStartedFrom(std::optional<QString> text) { m_fieldsStartedFrom = std::move(text); }

    /// A variable of this run, else the root controller's value for the key.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void resetCustomVariables();

    const kit::KeyValueObjectPtr& rootController() const { return m_rootController; }
    const std::shared_ptr<KELComponentDefinition>& componentDefinition() const { return m_compDef; }

    /// Contents of the first element of that name (case-insensitive): from the end of its
    /// opening tag to the start of its closing tag; none without both.
    static std::optional<kit::Range> findRangeOfTagContents(const QString& name, const QString& html);
    /// The document insertion range from its body's contents and its selection.
    static kit::Range insertionRange(std::optional<kit::Range> body, kit::Range selection, qsizetype textLength);

    static inline const QString OverwriteWarning = QStringLiteral(
        "This file will overwrite an existing file with the same name. This file differs from the existing one, so any changes "
        "that have been made to the existing file will be lost. To avoid replacing the existing file, select a different folder.");

private:
    using HtmlObject = std::variant<QString*, KELHTMLView*>;
    /// tracked: the facts of a document, kept current through the run's own insertions;
    /// null for a page, which is read anew where the facts are needed.
    KELCodeGeneratorResult generate(HtmlObject html, const QString& location, const KELComponentCodeGeneratorResourcePaths& paths,
        KELInsertType insertType, kit::Range bodyRange, std::optional<kit::Range> body, const KELComponentInsertTarget* target,
        KELComponentPageFacts* tracked);
    KELComponentPageFacts factsOf(HtmlObject html) const;
    QList<KELCodeGeneratorFile> processIncludes(HtmlObject html, const QString& location,
        const KELComponentCodeGeneratorResourcePaths& paths, kit::Range& bodyRange, KELInsertType insertType, QStringList* problems);
    void addScriptTags(const QStringList& scripts, const QStringList& styles, HtmlObject html, kit::Range& bodyRange);
    void insertHeadContent(const QString& content, HtmlObject html, kit::Range& bodyRange);
    kit::Range insertHTMLText(const QString& text, HtmlObject html, kit::Range range, const QString& kept = QString());
    static QString htmlText(HtmlObject html);
    static QString htmlText(HtmlObject html, kit::Range range);
    static qsizetype htmlLength(HtmlObject html);
    /// The indentation level of the line at the index, reading only that line.
    static qsizetype baseIndentLevel(HtmlObject html, qsizetype index);

    kit::KeyValueObjectPtr m_rootController;
    std::shared_ptr<KELComponentDefinition> m_compDef;
    /// The run under way, for files copied while the templates render.
    struct Run {
        KELComponentCodeGeneratorResourcePaths paths;
        KELInsertType insertType = KELInsertType::Preview;
        QStringList* problems = nullptr;
        /// Linked file → its copy, once per run.
        QHash<QString, QString> copies;
        QList<KELCodeGeneratorFile> files;
        /// Linked files outside it are copied (empty: none are).
        QString siteFolder;
        /// The folder of the insert a trial is for (empty: none).
        QString insertFolder;
        /// The facts of the document written into, kept current (null for a page).
        KELComponentPageFacts* tracked = nullptr;
    };
    std::optional<Run> m_run;
    /// The includes that stand for linked files, by resource name (kept: the result's files point to them).
    QHash<QString, std::shared_ptr<KELComponentInclude>> m_linkedFileIncludes;
    QHash<QString, QVariant> m_customVariables;
    QSet<QString> m_htmlIds;
    qint64 m_previewId = 0;
    std::optional<QString> m_fieldsStartedFrom;
};
