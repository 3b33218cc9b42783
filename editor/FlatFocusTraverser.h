#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The framework's keyboard focus order (explicit order, then top to bottom and left to right
// among siblings), with the children of the given groups ordered as if they were children of
// the group's parent. Grouping controls into components of their own then leaves Tab going
// where it went: from the cabinet switch to the clean switch beside it, not through the rest
// of the cabinet panel first.
class FlatFocusTraverser : public juce::ComponentTraverser
{
public:
    explicit FlatFocusTraverser (std::vector<const juce::Component*> groupsToFlatten);

    juce::Component* getDefaultComponent (juce::Component* parentComponent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parentComponent) override;

private:
    void collectChildren (const juce::Component& parent, juce::Point<int> origin,
                          std::vector<std::pair<juce::Component*, juce::Point<int>>>& into) const;
    void findAllComponents (const juce::Component& parent, std::vector<juce::Component*>& into) const;
    juce::Component* step (juce::Component* current, bool forwards) const;

    std::vector<const juce::Component*> groups;
};
