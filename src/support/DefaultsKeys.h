/*
 * Names every stored user setting as a shared string constant, grouped by how start-up treats it:
 * keys given a registered default, older names whose values are moved onto current keys, stale
 * web-view keys that are deleted, and keys read and written with no default. Each constant is an
 * inline variable, so every file that includes the header refers to the same object. Settings code
 * compares keys by exact string, as the file-type preferences pane does when it reacts only to a
 * change of the default-file-type key.
 */
#pragma once
// The keys of the user settings. Their spelling is the stored format: never
// "correct" one (the typing slip in "Selected Prieview Browser" is in users' files).

#include <QString>

// Registered at start-up (app/RegisteredDefaults.cpp), in registration order.
inline const QString KELBackgroundColorKey = QStringLiteral("Background Color");
// Two naming styles sit side by side: spelled-out phrases such as this one, and identifier-like
// values such as KELLineNumbers whose text repeats the constant's own name. Neither style may be
// rewritten into the other without losing what users already have stored.
inline const QString KELTextColorKey = QStringLiteral("Text Color");
inline const QString KELSelectionColorKey = QStringLiteral("Selection Color");
// The constant's name is spelled correctly while its value is not, so code must always go through
// the constant rather than retyping either spelling.
inline const QString KELSelectedPreviewBrowserKey = QStringLiteral("Selected Prieview Browser");
inline const QString KELDefaultBrowserKey = QStringLiteral("Default Browser");
inline const QString KELCustomUserBrowserKey = QStringLiteral("Custom User Browser");
inline const QString KELPHPLocationKey = QStringLiteral("PHP Location");
// The value equals the identifier, unlike the phrase-style keys registered before it.
inline const QString KELLineNumbers = QStringLiteral("KELLineNumbers");
inline const QString KELShowCodeFoldingInGutter = QStringLiteral("KELShowCodeFoldingInGutter");
inline const QString KELShowPreviewErrorsInGutter = QStringLiteral("KELShowPreviewErrorsInGutter");
inline const QString KELOrganizeTagsSpacer = QStringLiteral("KELOrganizeTagsSpacer");
inline const QString KELOrganizeTagsNumSpaces = QStringLiteral("KELOrganizeTagsNumSpaces");
inline const QString KELAutoIndentAfterNewlineKey = QStringLiteral("Auto Indent After Newline");
inline const QString KELWordWrap = QStringLiteral("KELWordWrap");
inline const QString KELWordWrapMode = QStringLiteral("KELWordWrapMode");
inline const QString KELIndentWrappedLines = QStringLiteral("KELIndentWrappedLines");
inline const QString KELFontKey = QStringLiteral("Font");
inline const QString KELCreateNewDocumentKey = QStringLiteral("Create New Document");
inline const QString KELShouldGetNewDocCodeFromAFileKey = QStringLiteral("Should Get New Doc Code from a File");
inline const QString KELCodeForNewDocumentsKey = QStringLiteral("Code For New Documents");
inline const QString KELDefaultFileExtensionKey = QStringLiteral("Default File Extension");
// Open and save each keep their own default encoding under separate keys, so changing one never
// changes the other.
inline const QString KELDefaultEncodingForOpen = QStringLiteral("KELDefaultEncodingForOpen");
inline const QString KELDefaultEncodingForSave = QStringLiteral("KELDefaultEncodingForSave");
/// An integer, not a boolean.
inline const QString KELShouldWrapInsertedTagsAroundSelectedTextKey =
    QStringLiteral("Should Wrap Inserted Tags Around Selected Text");
inline const QString KELShouldCapitalizeTagsKey = QStringLiteral("Should Capitalize Tags");
inline const QString KELUserAgreesToTheUserAgreementKey = QStringLiteral("User Agrees to the User Agreement");
inline const QString KELQuickInsertItemsKey = QStringLiteral("Quick Insert Items");
inline const QString KELUseVerticalDividerInLivePreviewKey = QStringLiteral("Use Vertical Divider in Live Preview");
inline const QString KELDisplayImagesInLivePreviewKey = QStringLiteral("Display Images in Live Preview");
inline const QString KELDownloadInternetFilesInLivePreviewKey =
    QStringLiteral("Download Internet Files in Live Preview");
inline const QString KELLivePreviewShowAlerts = QStringLiteral("KELLivePreviewShowAlerts");
/// Set once a live preview has shown: from then on the web views are brought up
/// ahead of need while the user pauses, so the first preview of a run shows at once.
inline const QString KELLivePreviewWasShownKey = QStringLiteral("KELLivePreviewWasShown");
// Each of these three regex-type keys stores its own value, so changing one leaves the other two
// as they were.
inline const QString KELFindRegexTypeKey = QStringLiteral("Find Regex Type");
inline const QString KELBatchFindRegexTypeKey = QStringLiteral("Batch Find Regex Type");
inline const QString KELBatchFindRegexTypeForFilesKey = QStringLiteral("Batch Find Regex Type for Files");
// Projects and standalone documents each keep a separate tabbed-interface value, under this key
// and the next.
inline const QString KELUseTabbedInterfaceInProjectsKey = QStringLiteral("Use Tabbed Interface in Projects");
inline const QString KELUseTabbedInterfaceInStandaloneDocumentsKey =
    QStringLiteral("Use Tabbed Interface in Standalone Documents");
inline const QString KELOpenQuicklyLocalKey = QStringLiteral("Open Quickly Local");
inline const QString KELCheckSpellingAsYouType = QStringLiteral("KELCheckSpellingAsYouType");
inline const QString KELAutomaticallyCorrectSpelling = QStringLiteral("KELAutomaticallyCorrectSpelling");
inline const QString KELAutomaticTextReplacement = QStringLiteral("KELAutomaticTextReplacement");
inline const QString KELSmartDashes = QStringLiteral("KELSmartDashes");
inline const QString KELDataDetectors = QStringLiteral("KELDataDetectors");
inline const QString KELLinkDetectors = QStringLiteral("KELLinkDetectors");
inline const QString KELSmartQuotes = QStringLiteral("KELSmartQuotes");
inline const QString KELSmartInsertDelete = QStringLiteral("KELSmartInsertDelete");
// Printing keeps its own coloring and numbering switches, stored apart from the editor's
// KELLineNumbers value.
inline const QString KELPrintDocumentEnableTextColoring = QStringLiteral("KELPrintDocumentEnableTextColoring");
inline const QString KELPrintDocumentEnableLineNumbering = QStringLiteral("KELPrintDocumentEnableLineNumbering");
inline const QString KELNavigatorSelectedViewOption = QStringLiteral("KELNavigatorSelectedViewOption");
inline const QString KELShowHTML5Completions = QStringLiteral("KELShowHTML5Completions");
inline const QString KELShowCSS3Completions = QStringLiteral("KELShowCSS3Completions");
inline const QString KELErrorCheckerShowWarnings = QStringLiteral("KELErrorCheckerShowWarnings");
// The constant's name ends in Key, but its stored value carries neither the KEL prefix nor that
// suffix; it must be used exactly as written.
inline const QString KELComponentLibrarySelectedViewKey = QStringLiteral("ComponentLibrarySelectedView");
/// Registered only when the syntax manager has a default type.
inline const QString KELDefaultFileTypeKey = QStringLiteral("KELDefaultFileTypeKey");
/// The most recent documents kept (the document controller's limit).
inline const QString KELRecentDocumentsLimitKey = QStringLiteral("NSRecentDocumentsLimit");

// Older names, moved to the keys above at start-up.
inline const QString KELLegacyOrganizeTagsWithSpaceOrTabKey = QStringLiteral("Organize Tags with Space or Tab");
// These phrase-style names stay defined so the start-up move can still find values saved under
// them.
inline const QString KELLegacyLineNumbersKey = QStringLiteral("Line Numbers");
inline const QString KELLegacyWordWrapKey = QStringLiteral("Word Wrap");
// The parenthesised part is part of the stored name and must stay as written.
inline const QString KELLegacyWordWrapModeKey = QStringLiteral("Word Wrap Mode (Updated)");

// Stale web-view settings removed at every start-up.
inline const QString KELWebKitStandardFontKey = QStringLiteral("WebKitStandardFont");
inline const QString KELWebKitDefaultFontSizeKey = QStringLiteral("WebKitDefaultFontSize");

// Settings kept without a registered default.
/// The enabled text encodings (array of numbers).
inline const QString KELDefaultEncodingsKey = QStringLiteral("KELDefaultEncodingsKey");
// No default is registered for these, so a read before the first write finds no default value to
// fall back on.
inline const QString KELRecentProjectsKey = QStringLiteral("Recent Projects");
inline const QString KELLastCrashCheckKey = QStringLiteral("Last Crash Check");
inline const QString KELBatchFindHistoryKey = QStringLiteral("Batch Find History");
// Like KELDefaultEncodingsKey, the stored value includes the Key suffix itself.
inline const QString KELFileExtensionTypesKey = QStringLiteral("KELFileExtensionTypesKey");
