#pragma once

#include <juce_core/juce_core.h>

// The words of the parameter state's tree: a root of type "parameters" with
// one "PARAM" child per parameter holding its identifier ("id") and its value
// ("value"). The framework's parameter state writes its children in the same
// words, kept private to it; saved projects and preset files are written in
// them, so none may change.
namespace KVParameterTree
{
    inline const juce::Identifier type { "parameters" };
    inline const juce::Identifier childType { "PARAM" };
    inline const juce::Identifier idProperty { "id" };
    inline const juce::Identifier valueProperty { "value" };
}
