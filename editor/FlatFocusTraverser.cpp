/*
 * Builds a keyboard focus order for a container from its visible, enabled children, descending
 * into the listed groups so that their children take the group's place. Entries are sorted by
 * explicit order, then always-on-top, then top and left edges measured in the container's
 * coordinates. Each entry that is not itself a focus container is followed by its own descendants,
 * ordered the same way. Tab and Shift-Tab rebuild this list and step to the nearest focusable
 * entry, and the default is the first one.
 */
#include "editor/FlatFocusTraverser.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace
{
// isParentOf looks at any depth but is false for the container itself, so the container never
// counts as one of its own focusable entries.
bool isKeyboardFocusable (const juce::Component* c, const juce::Component* container)
{
    return c->getWantsKeyboardFocus() && container->isParentOf (c);
}
} // namespace

FlatFocusTraverser::FlatFocusTraverser (std::vector<const juce::Component*> groupsToFlatten)
    : groups (std::move (groupsToFlatten))
{
}

void FlatFocusTraverser::collectChildren (const juce::Component& parent, juce::Point<int> origin,
                                          std::vector<std::pair<juce::Component*, juce::Point<int>>>& into) const
{
    for (auto* c : parent.getChildren())
    {
        // A hidden or disabled child drops out together with all of its descendants, even inside a
        // group.
        if (! c->isVisible() || ! c->isEnabled())
            continue;

        // Origins add up through groups, so a group's children are compared in the coordinates of
        // the group's parent: a group at (40, 100) holding a switch at (0, 20) sorts the switch at
        // (40, 120).
        const auto position = origin + c->getPosition();

        // A listed group is never an entry itself; only its children are.
        if (std::find (groups.begin(), groups.end(), c) != groups.end())
            collectChildren (*c, position, into);
        else
            into.emplace_back (c, position);
    }
}

void FlatFocusTraverser::findAllComponents (const juce::Component& parent, std::vector<juce::Component*>& into) const
{
    std::vector<std::pair<juce::Component*, juce::Point<int>>> children;
    collectChildren (parent, {}, children);

    const auto orderOf = [] (const std::pair<juce::Component*, juce::Point<int>>& child)
    {
        const auto explicitOrder = child.first->getExplicitFocusOrder();
        // An explicit order of zero or less counts as none and sorts after every explicit one, and
        // always-on-top children come before the others.
        return std::make_tuple (explicitOrder > 0 ? explicitOrder : std::numeric_limits<int>::max(),
                                child.first->isAlwaysOnTop() ? 0 : 1, child.second.y, child.second.x);
    };

    // The stable sort keeps the children's own order among ties, such as two controls at the same
    // position.
    std::stable_sort (children.begin(), children.end(), [&] (const auto& a, const auto& b) { return orderOf (a) < orderOf (b); });

    for (const auto& child : children)
    {
        into.push_back (child.first);

        // Descendants come right after their parent, but a focus container's insides are left out
        // of this list.
        if (! child.first->isKeyboardFocusContainer())
            findAllComponents (*child.first, into);
    }
}

juce::Component* FlatFocusTraverser::step (juce::Component* current, bool forwards) const
{
    auto* container = current != nullptr ? current->findKeyboardFocusContainer() : nullptr;

    // Without a focus container above current, there is no list to step through.
    if (container == nullptr)
        return nullptr;

    std::vector<juce::Component*> all;
    // The list is rebuilt on every step, so it follows controls that were shown, hidden or moved
    // since the last key press.
    findAllComponents (*container, all);

    const auto here = std::find (all.begin(), all.end(), current);

    // If current is not in the list, for example because it is hidden or disabled, it has no
    // neighbour.
    if (here == all.end())
        return nullptr;

    const auto focusable = [container] (const juce::Component* c) { return isKeyboardFocusable (c, container); };

    if (forwards)
    {
        // There is no wrap-around: past the last focusable entry the result is null.
        const auto next = std::find_if (std::next (here), all.end(), focusable);
        return next != all.end() ? *next : nullptr;
    }

    // A reverse iterator made from here starts at the entry before current, so the backward search
    // skips current itself.
    const auto previous = std::find_if (std::make_reverse_iterator (here), all.rend(), focusable);
    return previous != all.rend() ? *previous : nullptr;
}

juce::Component* FlatFocusTraverser::getNextComponent (juce::Component* current)
{
    return step (current, true);
}

juce::Component* FlatFocusTraverser::getPreviousComponent (juce::Component* current)
{
    return step (current, false);
}

juce::Component* FlatFocusTraverser::getDefaultComponent (juce::Component* parentComponent)
{
    const auto all = getAllComponents (parentComponent);
    // This is the first focusable entry in the order that Tab follows, or null when there is none.
    return all.empty() ? nullptr : all.front();
}

std::vector<juce::Component*> FlatFocusTraverser::getAllComponents (juce::Component* parentComponent)
{
    std::vector<juce::Component*> all;

    if (parentComponent == nullptr)
        return all;

    findAllComponents (*parentComponent, all);
    // Entries that do not want focus stay in the list until now, so their focusable descendants
    // are still reached; only then are they removed.
    all.erase (std::remove_if (all.begin(), all.end(),
                               [parentComponent] (const juce::Component* c) { return ! isKeyboardFocusable (c, parentComponent); }),
               all.end());
    return all;
}
