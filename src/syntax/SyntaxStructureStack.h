#pragma once
// The names of the structures open at a piece of text, outermost first. Its
// string form (names joined by ".") is the parse state kept in the text.
//
// A stack is one small id into a table of nodes (parent id, name id) shared by
// the whole process: pushing finds or adds one node, popping follows the parent,
// and equal stacks have equal ids. A stack therefore costs the same whatever its
// depth: deep nesting grows the table by one node per new level, never by the
// square of the depth. The string form is made only when asked for.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class SyntaxStructureStack
{
public:
    SyntaxStructureStack() = default;
    /// Splits at every "."; a null or empty string gives an empty stack.
    explicit SyntaxStructureStack(const QString& string);

    static SyntaxStructureStack stack() { return SyntaxStructureStack(); }
    static SyntaxStructureStack stackWithString(const QString& string) { return SyntaxStructureStack(string); }
    /// The stack of an id that id() gave; an unknown id gives the empty stack.
    static SyntaxStructureStack stackWithId(int id);

    /// The names joined by "."; a null string for an empty stack.
    QString stackString() const;
    QString description() const { return stackString(); }

    void pushStructureName(const QString& name);
    /// Pushes a name by its id (nameId()).
    void pushNameId(int nameId);
    /// The removed name; null when the stack was empty.
    QString popStructureName();
    /// Drops the innermost name (nothing when empty).
    void pop();
    /// The innermost name; null when empty.
    QString currentStructureName() const;
    /// The id of the innermost name; 0 when empty.
    int currentNameId() const;
    void clearStack() { m_id = 0; }
    /// The names, outermost first (made on each call: O(depth)).
    QStringList structures() const;
    bool isEmpty() const { return m_id == 0; }
    /// The number of names.
    int depth() const;
    /// Whether the name is on the stack at any depth.
    bool contains(const QString& name) const;
    /// Whether this stack holds `prefix`'s names at its bottom (equal stacks included).
    bool startsWith(const SyntaxStructureStack& prefix) const;
    /// The id of this stack: equal stacks have equal ids; 0 is the empty stack.
    int id() const { return m_id; }

    bool operator==(const SyntaxStructureStack& other) const { return m_id == other.m_id; }
    bool operator!=(const SyntaxStructureStack& other) const { return m_id != other.m_id; }
    bool isEqual(const SyntaxStructureStack& other) const { return *this == other; }

    /// The id of a structure name, the same for the whole process (never 0).
    static int nameId(const QString& name);
    static QString nameForId(int nameId);
    /// The number of distinct stacks made so far in the process.
    static qsizetype stackCount();
    /// Whether a stack one level deeper than this one may still be made (the table
    /// has a bound, so that no input can grow it without end).
    bool canPush() const;

    /// Registers the stack as a value type (string conversion, equality) once.
    static void registerMetaType();

private:
    int m_id = 0;
};

Q_DECLARE_METATYPE(SyntaxStructureStack)
