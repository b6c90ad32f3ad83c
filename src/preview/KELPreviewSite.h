#pragma once
// Where a previewed page's site lies, and which files a preview may read for it.
//
// A path from a page or a request is never cleaned as text: "link/../x" names
// what the system would open, which lies beside the link's target when the link
// points elsewhere. Paths are resolved as the system resolves them (links
// first), checked, and then exactly the resolved path is opened.

#include <QString>
#include <QStringList>

class KELPreviewSite
{
public:
    /// The path as the system would resolve it: every existing component with its
    /// links followed, "." dropped, ".." taken from the folder reached so far. A tail
    /// that does not exist is kept as written; empty when the path cannot name a
    /// file (relative, a dangling link, or ".." below a missing folder).
    static QString realPath(const QString& path);

    /// Whether the path, resolved, is one of the folders or lies inside one.
    static bool isPathInsideFolders(const QString& path, const QStringList& folders);

    /// The folders a page may read from: its own folder and the folder of the open
    /// project that holds it, else of its site found by markers. A page whose own
    /// folder can be no site (see whyFolderIsNoSite) is its site alone: the list
    /// holds the page's path only.
    static QStringList siteFoldersForPage(const QString& page);

    /// Why a folder cannot be a site, or empty when it can: the home folder or one
    /// that holds it, the root or a folder directly under it, the temporary folder,
    /// a folder every user may write to (sticky or not), a folder of another user,
    /// or a hidden folder (or one inside a hidden folder). Each holds files of
    /// the user's or of others that no page should read.
    static QString whyFolderIsNoSite(const QString& folder);
    /// Why a page is its own site alone, or empty when it has a folder to read.
    static QString whyPageIsAlone(const QString& page);

    /// Whether a component of the path starts with '.' (a hidden file or folder:
    /// ".ssh", ".config", ".git", ".env"); "." and ".." are not names.
    static bool hasHiddenComponent(const QString& path);
    /// The same for the part of the path below the folder of the list that holds
    /// it (a folder the program itself grants may lie in a hidden one); the whole
    /// path when none holds it.
    static bool hasHiddenComponentBelow(const QString& path, const QStringList& folders);

    /// The site of a page outside any project: the nearest enclosing folder with
    /// a version-control folder or a package file; else the outermost of the
    /// enclosing folders that hold an index page, one above the other without a
    /// gap. Never the home folder or above it, a folder directly under the root,
    /// nor a hidden folder or anything above one. Empty when none.
    static QString siteRootForPage(const QString& page);

    /// The name the user's answers about a site are kept by (whether its PHP pages
    /// run without their sandbox, whether its preview loads files from the web):
    /// the outermost of its folders, resolved; the page itself when it is its site
    /// alone; empty for an untitled page.
    static QString siteName(const QStringList& folders, const QString& page);

    /// Names whose presence marks a folder as a site's root.
    static QStringList siteMarkers();
};
