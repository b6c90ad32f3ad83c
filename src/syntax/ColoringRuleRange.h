#pragma once
// A rule's working state during one colouring: the range it covers and whether
// its path matched. Each style keeps one per rule that has structure paths.

#include "kit/Types.h"

#include <vector>

class SyntaxColoringRule;

class ColoringRuleRange
{
public:
    explicit ColoringRuleRange(const SyntaxColoringRule* r);
    const SyntaxColoringRule* rule = nullptr;
    kit::Range range { 0, 0 };
    bool valid = false;
    /// The name ids of the rule's path (its apply elements, then its match elements),
    /// read at every structure the pass meets without going through the elements.
    std::vector<int> pathNameIds;
    int applyLength = 0;
};
