#pragma once
// What the layout keeps for every paragraph of a text: where it starts, whether it begins
// at a cut of a longer paragraph, its height and its widest line. A page has hundreds of
// thousands of paragraphs, so each costs two bytes until it is laid out.
//
// Paragraphs are kept in blocks of at most MaxBlock. A block holds its paragraphs' lengths
// in 15 bits each (the rare longer one keeps its length aside) and the cut flag in the
// 16th; a height is the estimate for the paragraph's length until the paragraph is laid
// out with another one, and widths (whole pixels in 16 bits, the rare wider one aside)
// are kept only in blocks where something was laid out. Each block knows the sums of its lengths and heights; the start, top and first
// paragraph of a block are sums over the blocks before it, brought up to date when next
// asked for after an edit, so an edit rebuilds only the blocks it touches.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kit {

/// The height a paragraph is taken to have until it is laid out.
struct HeightEstimate {
    bool wraps = false;
    double lineHeight = 16;
    double charWidth = 8;
    double available = 1; // width of a line, without padding
    double operator()(qsizetype length) const;
};

class ParagraphIndex {
public:
    struct Entry {
        qsizetype length = 0;
        bool cut = false;
        double height = 0;
        double width = 0; // widest line, in whole pixels rounded up; 0: not laid out
    };
    static constexpr int MaxBlock = 256;

    ParagraphIndex() = default;
    ParagraphIndex(ParagraphIndex&&) = default;
    ParagraphIndex& operator=(ParagraphIndex&&) = default;
    ~ParagraphIndex();

    /// Empties the index for a bulk build: append each paragraph, then finish().
    void clear();
    void append(qsizetype length, bool cut);
    void finish();

    /// Every height back to the estimate (a new font, width or wrap mode), every width gone.
    void setEstimate(const HeightEstimate& estimate);
    const HeightEstimate& estimate() const { return m_estimate; }

    int count() const { return m_count; }
    qsizetype start(int i) const;
    qsizetype length(int i) const;
    qsizetype end(int i) const { return start(i) + length(i); }
    bool cut(int i) const;
    /// Top of paragraph i; top(count()) is the total height.
    double top(int i) const;
    double height(int i) const;
    double totalHeight() const;
    double width(int i) const;
    /// Widest line laid out so far (whole pixels, rounded up: it sizes the scrolled area).
    double maxWidth() const;
    void setHeight(int i, double height);
    void setWidth(int i, double width);

    /// The paragraph holding pos: the last one starting at or before it (0 for none).
    int indexForCharacter(qsizetype pos) const;
    /// The first paragraph starting at or after pos (count() for none).
    int firstStartingAtOrAfter(qsizetype pos) const;
    /// The paragraph whose band holds y, clamped to the paragraphs.
    int indexForY(double y) const;
    /// The first piece of the paragraph that piece i belongs to.
    int firstPiece(int i) const;
    /// The first paragraph after i that does not go on from a cut (count() for none).
    int nextWhole(int i) const;

    /// Paragraphs first .. first + n - 1, whole.
    std::vector<Entry> entries(int first, int n) const;
    /// Replaces paragraphs first .. first + oldCount - 1 by fresh; those after keep their
    /// lengths (and so move with the edit). A height equal to its estimate is kept implicit.
    void replace(int first, int oldCount, const std::vector<Entry>& fresh);

    /// Gives paragraphs first .. first + n - 1 the lengths and cut flags next() hands out, in
    /// order; their heights (an estimated one too) and widths stay as they are. A whole-page
    /// edit that keeps the page's lines rewrites the lengths in place, entry by entry.
    void setLengths(int first, int n, const std::function<std::pair<qsizetype, bool>()>& next);

    /// Bytes held, for measuring.
    qsizetype bytes() const;

private:
    static constexpr quint16 CutBit = 0x8000;
    static constexpr quint16 LongLength = 0x7fff; // the length is kept in `longer`
    static constexpr quint16 WideWidth = 0xffff;  // the width is kept in `wider`
    struct Block {
        int count = 0;
        std::unique_ptr<quint16[]> lengths;
        std::vector<std::pair<int, qsizetype>> longer; // local index, length; by index
        std::unique_ptr<float[]> heights;              // null: every height is its estimate
        std::unique_ptr<quint16[]> widths;             // null: none laid out
        std::vector<std::pair<int, float>> wider;      // local index, width; by index
        qsizetype characters = 0;                      // sum of the lengths
        double height = 0;                             // sum of the heights
        float maxWidth = 0;
        // Sums over the blocks before, valid below m_staleFrom.
        qsizetype start = 0;
        double top = 0;
        int first = 0;

        qsizetype lengthAt(int k) const;
        float widthAt(int k) const;
        void setWidthAt(int k, float width);
        double heightAt(int k, const HeightEstimate& e) const;
        /// Sum of the lengths (heights) of paragraphs 0 .. k - 1.
        qsizetype lengthBefore(int k) const;
        double heightBefore(int k, const HeightEstimate& e) const;
        void sum(const HeightEstimate& e);
        qsizetype bytes() const;
    };

    void updateSums() const;
    void markStale(int block) const;
    /// Block of paragraph i, and i's place in it.
    int blockOf(int i, int* local) const;
    std::unique_ptr<Block> makeBlock(const Entry* entries, int n) const;

    std::vector<std::unique_ptr<Block>> m_blocks;
    int m_count = 0;
    HeightEstimate m_estimate;
    mutable int m_staleFrom = 0;
    mutable double m_maxWidth = 0;
    mutable bool m_maxWidthStale = false;
    // The block being filled by append(), unpacked.
    std::vector<Entry> m_pending;
};

} // namespace kit
