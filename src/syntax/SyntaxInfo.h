#pragma once
// The range and options of one colouring pass.

#include "kit/Types.h"

class SyntaxStructureObserver;

class SyntaxInfo
{
public:
    explicit SyntaxInfo(kit::Range colorRange);
    static SyntaxInfo syntaxInfoWithColorRange(kit::Range colorRange) { return SyntaxInfo(colorRange); }

    /// How much one pass colours before it may hand the rest to later passes,
    /// fixed once per process from the processor's speed.
    static qint64 defaultColoringLength();
    /// The table behind defaultColoringLength(), by clock speed in MHz.
    static qint64 defaultColoringLengthForClockSpeed(qint64 mhz);
    /// The processor's maximum clock speed in MHz; 2000 when it cannot be read.
    static qint64 processorClockSpeedInMHz();

    qsizetype cursorIndex() const { return m_cursorIndex; }
    void setCursorIndex(qsizetype i) { m_cursorIndex = i; }
    kit::Range colorRange() const { return m_colorRange; }
    qsizetype switchIndex() const { return m_switchIndex; }
    void setSwitchIndex(qsizetype i) { m_switchIndex = i; }
    quint64 maxColoringLength() const { return m_maxColoringLength; }
    void setMaxColoringLength(quint64 v) { m_maxColoringLength = v; }
    quint64 finalColoringIndex() const { return m_finalColoringIndex; }
    void setFinalColoringIndex(quint64 v) { m_finalColoringIndex = v; }
    bool brokeEarly() const { return m_brokeEarly; }
    void setBrokeEarly(bool v) { m_brokeEarly = v; }
    /// Whether the pass ended with no structure open (after finalColoringIndex()).
    bool endedOutsideStructures() const { return m_endedOutside; }
    void setEndedOutsideStructures(bool v) { m_endedOutside = v; }
    /// Whether the outline is told nothing of a structure the pass stops inside for its
    /// length: a pass that moves no coloured prefix is not resumed, so what it cleared
    /// there would never be found again.
    bool leavesUnfinishedStructures() const { return m_leavesUnfinished; }
    void setLeavesUnfinishedStructures(bool v) { m_leavesUnfinished = v; }
    /// Not owned: the caller keeps the observer alive for the pass.
    SyntaxStructureObserver* observer() const { return m_observer; }
    void setObserver(SyntaxStructureObserver* o) { m_observer = o; }

private:
    qsizetype m_cursorIndex = kit::NotFound;
    kit::Range m_colorRange;
    qsizetype m_switchIndex = 0;
    quint64 m_maxColoringLength = 300000;
    quint64 m_finalColoringIndex = 0;
    bool m_brokeEarly = false;
    bool m_endedOutside = false;
    bool m_leavesUnfinished = false;
    SyntaxStructureObserver* m_observer = nullptr;
};
